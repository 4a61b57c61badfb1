// What the rasteriser draws with AVX-512: the glow sixteen pixels at a time, and the erasing of
// narrow boxes. Entered only where simd::active() is avx512.
//
// The glow.
//
// Most of a glow lands on cleared pixels, where the three blends of a pixel depend on its three
// alphas alone. Inside a disc's rim its alpha is the disc's full A; beyond the rim it is 0; and
// the rims of the three discs lie apart. So over a cleared pixel, the discs fully covering it
// give a colour worked out once per glow (the pixel after their full blends over nothing), and
// the one disc whose rim it lies in, if any, adds the only blend left to do: one blend per pixel
// instead of three. Sixteen pixels that are not all cleared, whose rims meet, or whose alpha is
// in doubt in single precision are drawn disc by disc, as the narrower paths draw them.
//
// In a frame, a glow whose box nothing of the frame has touched yet claims it (fresh): its
// pixels are then known to be 0 and are not read, every pixel of the box is written, and two
// rows are drawn side by side.

#include "draw/glow.h"
#include "draw/simd.h"

#if defined(NIVALO_X86_LANES)

// GCC's AVX-512 header functions start some results from a deliberately undefined register,
// which its flow analysis reports as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/blend.h"

namespace nivalo::glow {

namespace {

// A cleared pixel after the first discs of the glow blended in at their full alphas, worked out
// with the scalar blend once per glow: the colours a lane's one blend may lie over. (After all
// three, a lane takes the inner disc at its full alpha over after[2].)
struct prefixColours {
    uint32_t after[3] = {}; // after[k]: a cleared pixel once the first k discs blended in fully
};

prefixColours prefixesOf(const disc (&discs)[3], uint64_t colour) {
    prefixColours p;
    for (int k = 0; k < 2; ++k) p.after[k + 1] = blended(blenderAt(colour, discs[k].alpha), p.after[k]);
    return p;
}

} // namespace

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")

namespace {

using floats = __m512;
using ints = __m512i;
using lanes = __mmask16;

constexpr int64_t step = 16;

// The lanes of a step with `left` pixels of the row still to go: all sixteen, or the first left.
lanes liveLanes(int64_t left) {
    return left >= step ? static_cast<lanes>(0xFFFF) : static_cast<lanes>((1u << left) - 1);
}

// One disc's quantities in every lane. A disc that draws nothing counts as fully covering every
// pixel and as certainly absent from every pixel: it neither picks nor spoils a lane.
struct discLanes {
    floats centre;
    floats error; // slack * scale: the bound of the coverage's error, in alpha steps
    floats scale;
    floats none;
    floats cutAt;      // where the alpha may be hidden at 1.2 r, or infinity
    floats band;       // how near to cutAt the hiding is in doubt
    floats hiddenFrom; // from here the alpha is certainly hidden, or infinity
};

discLanes lanesOf(const disc& d) {
    const float infinity = __builtin_inff();
    discLanes l;
    const bool drawn = d.alpha != 0;
    l.centre = _mm512_set1_ps(d.centre);
    // Rounded up a little: the product itself may round down.
    l.error = _mm512_set1_ps(drawn ? d.slack * d.scale * (1 + 4 * unit) : 0);
    l.scale = _mm512_set1_ps(drawn ? d.scale : 0);
    l.none = _mm512_set1_ps(drawn ? d.none : infinity);
    l.cutAt = _mm512_set1_ps(drawn && d.cut ? d.cutAt : infinity);
    l.band = _mm512_set1_ps(drawn && d.cut ? d.cutSlack : 0);
    l.hiddenFrom = _mm512_set1_ps(drawn && d.cut ? d.cutAt + d.cutSlack : infinity);
    return l;
}

// The alphas trunc(clamp(u) * scale) of sixteen lanes, and in doubt the lanes where the
// single-precision coverage u (or the cut at D >= cutAt) could lie on either side of a step:
// u * scale -+ error, each with one rounding, clamped to [0, scale], bound the exact alpha.
struct alphaLanes {
    ints alpha;
    lanes doubt;
};

// (The clamp is applied after the truncation, in integers: the same alphas, since scale is a
// whole number, and a shorter chain of dependent operations.)
[[gnu::always_inline]] inline alphaLanes alphasOf(floats u, floats error, floats scale) {
    const ints zero = _mm512_setzero_si512();
    const ints top = _mm512_cvttps_epi32(scale);
    const auto clamped = [&](floats v) {
        return _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(v), zero), top);
    };
    const ints lowest = clamped(_mm512_fmsub_ps(u, scale, error));
    const ints highest = clamped(_mm512_fmadd_ps(u, scale, error));
    return {lowest, _mm512_cmpneq_epi32_mask(lowest, highest)};
}

// Hides the alphas of the lanes `where` that lie beyond the disc's cut at 1.2 r, and puts
// those near the cut in doubt.
[[gnu::always_inline]] inline void hideBeyondCut(alphaLanes& a, const discLanes& l, floats dist,
                                                 lanes where) {
    const floats off = _mm512_abs_ps(_mm512_sub_ps(dist, l.cutAt));
    a.doubt = static_cast<lanes>(a.doubt | (where & _mm512_cmp_ps_mask(off, l.band, _CMP_LT_OQ)));
    a.alpha = _mm512_maskz_mov_epi32(~(where & _mm512_cmp_ps_mask(dist, l.hiddenFrom, _CMP_GE_OQ)), a.alpha);
}

// The same for one disc, with its rim hidden from D >= 1.2 r where that matters.
alphaLanes discAlphas(const discLanes& l, floats dist) {
    alphaLanes a = alphasOf(_mm512_sub_ps(l.centre, dist), l.error, l.scale);
    hideBeyondCut(a, l, dist, 0xFFFF);
    return a;
}

// The colour blended over sixteen pixels, each at its own alpha (0..255 in each 32-bit lane).
ints blendLanes(ints px, ints alpha, ints tint) {
    const ints zero = _mm512_setzero_si512();
    const ints full = _mm512_set1_epi16(255);
    const ints bias = _mm512_set1_epi16(127);
    const ints one = _mm512_set1_epi16(1);
    // Each pixel's alpha in its four bytes.
    const ints spread = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000);
    const ints a = _mm512_shuffle_epi8(alpha, spread);
    const ints aLo = _mm512_unpacklo_epi8(a, zero);
    const ints aHi = _mm512_unpackhi_epi8(a, zero);
    ints lo = _mm512_mullo_epi16(_mm512_unpacklo_epi8(px, zero), _mm512_sub_epi16(full, aLo));
    ints hi = _mm512_mullo_epi16(_mm512_unpackhi_epi8(px, zero), _mm512_sub_epi16(full, aHi));
    lo = _mm512_add_epi16(lo, _mm512_add_epi16(_mm512_mullo_epi16(tint, aLo), bias));
    hi = _mm512_add_epi16(hi, _mm512_add_epi16(_mm512_mullo_epi16(tint, aHi), bias));
    lo = _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(lo, one), _mm512_srli_epi16(lo, 8)), 8);
    hi = _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(hi, one), _mm512_srli_epi16(hi, 8)), 8);
    return _mm512_packus_epi16(lo, hi);
}

// The quick path's blend over a cleared pixel: the colour B_k the first k discs leave, blended
// with the tint T at the lane's alpha a. Per channel (255 - a) * B + a * T + 127 is
// C + a * D with C = 255 * B + 127 and D = T - B: one multiplication, whose 16-bit wrap-around
// cancels out since the sum is below 65536 (at most 65152). Channel pairs share a 32-bit lane,
// blue and red in one register, green and alpha in the other, so the pixels need no unpacking;
// each lane's C and D are looked up by its k.
struct rimTables {
    ints cEven; // entry k: C of blue and red, in the halves of a 32-bit lane
    ints cOdd;  // green and alpha
    ints dEven;
    ints dOdd;
};

rimTables rimTablesOf(const prefixColours& p, uint32_t tint) {
    alignas(64) uint32_t t[4][16] = {};
    const auto channel = [](uint32_t px, int c) { return (px >> (8 * c)) & 0xFF; };
    const auto pair = [](uint32_t low, uint32_t high) { return (low & 0xFFFF) | (high << 16); };
    for (int k = 0; k < 3; ++k) {
        const uint32_t b = p.after[k];
        const auto c = [&](int ch) { return 255 * channel(b, ch) + 127; };
        const auto d = [&](int ch) { return channel(tint, ch) - channel(b, ch); };
        t[0][k] = pair(c(0), c(2));
        t[1][k] = pair(c(1), c(3));
        t[2][k] = pair(d(0), d(2));
        t[3][k] = pair(d(1), d(3));
    }
    return {_mm512_load_si512(t[0]), _mm512_load_si512(t[1]), _mm512_load_si512(t[2]),
            _mm512_load_si512(t[3])};
}

// Sixteen cleared pixels, each lane blended at its alpha (0..255) over the colour of its k.
[[gnu::always_inline]] inline ints rimBlend(const rimTables& t, ints k, ints alpha) {
    // Each lane's alpha in both of its 16-bit halves.
    const ints a = _mm512_shuffle_epi8(
        alpha, _mm512_set4_epi32(static_cast<int>(0x800C800C), static_cast<int>(0x80088008),
                                 static_cast<int>(0x80048004), static_cast<int>(0x80008000)));
    const ints magic = _mm512_set1_epi16(static_cast<short>(0x8081)); // floor(x / 255) = x * 0x8081 >> 23
    const ints even =
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_permutexvar_epi32(k, t.cEven),
                                            _mm512_mullo_epi16(a, _mm512_permutexvar_epi32(k, t.dEven))),
                           magic);
    const ints odd =
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_permutexvar_epi32(k, t.cOdd),
                                            _mm512_mullo_epi16(a, _mm512_permutexvar_epi32(k, t.dOdd))),
                           magic);
    // even >> 7 holds blue and red in the low bytes of its halves; green and alpha belong a byte
    // up, where (odd << 1) & 0xFF00 puts odd >> 7.
    return _mm512_ternarylogic_epi32(_mm512_srli_epi16(even, 7), _mm512_slli_epi16(odd, 1),
                                     _mm512_set1_epi32(static_cast<int>(0xFF00FF00)), 0xF8);
}

// The largest float S whose rounded square root is at most w: a lane's float sum of squares s
// then has a distance sqrt(s) of at most w exactly when s <= S, the square root being
// correctly rounded and monotonic. Telling the discs apart by s needs no wait for the root.
float squaredWithin(float w) {
    if (!(w >= 0)) return -__builtin_inff();
    if (w == __builtin_inff()) return w;
    const auto next = [](float v, int32_t by) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        bits = static_cast<uint32_t>(static_cast<int64_t>(bits) + by);
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    // w * w lies within an ulp of S.
    float s = w * w;
    while (s > 0 && std::sqrt(s) > w) s = next(s, -1);
    while (std::sqrt(next(s, 1)) <= w) s = next(s, 1);
    return s;
}

// The largest distance D whose single-precision coverage centre - D certainly reaches the
// disc's solid, from which its alpha is certainly full: centre - solid, rounded down. (For
// any float D up to it, the rounded centre - D is at least solid, itself a float.) Infinity for
// a disc that draws nothing.
float fullWithin(const disc& d) {
    if (d.alpha == 0) return __builtin_inff();
    const double exact = static_cast<double>(d.centre) - static_cast<double>(d.solid);
    return _mm_cvtss_f32(
        _mm_cvt_roundsd_ss(_mm_setzero_ps(), _mm_set_sd(exact), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// What every step of the glow reads.
struct glowLanes {
    const disc* discs;
    discLanes of[3];
    rimTables rims;
    ints tint; // the colour's channels with alpha 255, each in a 16-bit lane
    const glowArea* area;
    bool quick;    // stepOverCleared applies
    bool fresh;    // the pixels are known to be 0 (see drawSixteen)
    int lead;      // the largest disc drawn
    bool innerCut; // the inner disc hides its rim from 1.2 r
    // For the quick path: a lane whose sum of squares is at most squaresWithin[k] is
    // certainly fully covered by disc k (one that draws nothing covers everything), and lane k
    // of centres, errors and scales holds disc k's quantities.
    floats squaresWithin[2];
    floats centres;
    floats errors;
    floats scales;
};

// Sixteen pixels (the live lanes) from column x of row y drawn disc by disc, any pixel under them.
void stepByDisc(canvas& cv, const glowLanes& g, int64_t x, int64_t y, double dy, floats dist, lanes live) {
    uint8_t* p = at(cv, x, y);
    ints px = g.fresh ? _mm512_setzero_si512() : _mm512_maskz_loadu_epi32(live, p);
    for (int k = 0; k < 3; ++k) {
        const disc& d = g.discs[k];
        const discLanes& l = g.of[k];
        if (d.alpha == 0 || y < d.rows.first || y >= d.rows.last) continue;
        alphaLanes a = discAlphas(l, dist);
        a.doubt &= live;
        if (a.doubt != 0) {
            alignas(64) uint32_t exact[step];
            _mm512_store_si512(exact, a.alpha);
            for (int i = 0; i < step; ++i) {
                if ((a.doubt >> i) & 1)
                    exact[i] = exactAlpha(d, static_cast<double>(x + i) + 0.5 - g.area->cx, dy);
            }
            a.alpha = _mm512_load_si512(exact);
        }
        if (_mm512_mask_test_epi32_mask(live, a.alpha, a.alpha) == 0) continue;
        px = blendLanes(px, a.alpha, g.tint);
    }
    _mm512_mask_storeu_epi32(p, live, px);
}

// The colours of sixteen cleared pixels at distances dist from the centre of a glow whose rims
// lie apart (g.quick), the first `reach` discs counted, and the lanes whose alpha single
// precision leaves in doubt. A lane gets one blend: over the colour the discs certainly fully
// covering it leave (told by its distance alone), the next disc, at its alpha. At its full
// alpha that disc gives the next colour, so a lane just short of a distance that tells, or all
// discs cover, needs no case of its own; the rims lying apart, the discs after it give nothing
// there. It and what it calls are always inlined: steps drawn side by side (drawFreshRows)
// interleave only once inlined.
struct quickLanes {
    ints colours;
    lanes doubt;
};

template <int reach>
[[gnu::always_inline]] inline quickLanes quickColours(const glowLanes& g, floats squares, floats dist) {
    ints k = _mm512_setzero_si512(); // the disc whose rim the lane may lie in
    lanes fom = 0;
    floats centre = g.of[0].centre;
    floats error = g.of[0].error;
    floats scale = g.of[0].scale;
    if constexpr (reach >= 2) {
        const lanes fo = _mm512_cmp_ps_mask(squares, g.squaresWithin[0], _CMP_LE_OQ);
        k = _mm512_maskz_mov_epi32(fo, _mm512_set1_epi32(1));
        if constexpr (reach == 3) {
            fom = _mm512_mask_cmp_ps_mask(fo, squares, g.squaresWithin[1], _CMP_LE_OQ);
            k = _mm512_mask_mov_epi32(k, fom, _mm512_set1_epi32(2));
        }
        centre = _mm512_permutexvar_ps(k, g.centres);
        error = _mm512_permutexvar_ps(k, g.errors);
        scale = _mm512_permutexvar_ps(k, g.scales);
    }
    alphaLanes a = alphasOf(_mm512_sub_ps(centre, dist), error, scale);
    if (reach == 3 && g.innerCut) hideBeyondCut(a, g.of[2], dist, fom);
    return {rimBlend(g.rims, k, a.alpha), a.doubt};
}

// Sixteen pixels from column x of row y, which the first `reach` discs reach, of a glow whose
// rims lie apart (g.quick); false when they must be drawn disc by disc.
// (Fresh glows whose rims lie apart go by drawFreshRows instead: they need neither the reach
// test nor the look at the pixels under them.)
template <int reach>
bool stepOverCleared(canvas& cv, const glowLanes& g, int64_t x, int64_t y, floats squares, floats dist,
                     lanes live) {
    // Beyond the reach of the largest disc drawn the others, a pixel and more inside it, draw
    // nothing either.
    const discLanes& lead = g.of[g.lead];
    if ((_mm512_cmp_ps_mask(_mm512_sub_ps(lead.centre, dist), lead.none, _CMP_LT_OQ) & live) == live)
        return true;
    const quickLanes q = quickColours<reach>(g, squares, dist);
    if ((q.doubt & live) != 0) return false;
    uint8_t* p = at(cv, x, y);
    const ints under = _mm512_maskz_loadu_epi32(live, p);
    if (_mm512_test_epi32_mask(under, under) != 0) return false;
    _mm512_mask_storeu_epi32(p, live, q.colours);
    return true;
}

// The last `n - from` (at most half a step) pixels of rows y and y + 1 of a fresh glow whose
// rims lie apart, in one step: the first row in the low half of the lanes, the second in the
// high half.
template <int reach>
[[gnu::always_inline]] inline void drawPairedEnd(canvas& cv, const glowLanes& g, const float* across,
                                                 int64_t y, const double* dy, const floats* dy2,
                                                 uint8_t* const* rows, int64_t from) {
    const int64_t n = g.area->cols.last - g.area->cols.first;
    const lanes low = liveLanes(n - from);
    const lanes both = static_cast<lanes>(low | (low << 8));
    const floats cols = _mm512_castpd_ps(
        _mm512_broadcast_f64x4(_mm256_loadu_pd(reinterpret_cast<const double*>(across + from))));
    const floats squares = _mm512_add_ps(cols, _mm512_mask_blend_ps(0xFF00, dy2[0], dy2[1]));
    const quickLanes q = quickColours<reach>(g, squares, _mm512_sqrt_ps(squares));
    if ((q.doubt & both) == 0) {
        _mm512_mask_storeu_epi32(rows[0] + 4 * from, low, q.colours);
        _mm256_mask_storeu_epi32(rows[1] + 4 * from, static_cast<__mmask8>(low),
                                 _mm512_extracti64x4_epi64(q.colours, 1));
        return;
    }
    const int64_t x = g.area->cols.first + from;
    for (int r = 0; r < 2; ++r) {
        const floats own = _mm512_sqrt_ps(_mm512_add_ps(_mm512_maskz_loadu_ps(low, across + from), dy2[r]));
        stepByDisc(cv, g, x, y + r, dy[r], own, low);
    }
}

// `count` rows of a fresh glow whose rims lie apart from row y on, the first `reach` discs
// counted: a step of each row at once. A step is one long chain of dependent operations; a few
// side by side keep the processor busy where one would leave it waiting. Empty steps are worked
// out too: the sums give 0 there, cheaper than a branch the processor cannot foresee.
template <int reach, int count>
void drawFreshRows(canvas& cv, const glowLanes& g, const float* across, int64_t y) {
    const glowArea& area = *g.area;
    double dy[count];
    floats dy2[count];
    uint8_t* rows[count]; // each row's first pixel of the area, worked out once: the stores
                          // could alias the canvas's fields, which would be read again each step
    for (int r = 0; r < count; ++r) {
        dy[r] = static_cast<double>(y + r) + 0.5 - area.cy;
        const auto f = static_cast<float>(dy[r]);
        dy2[r] = _mm512_set1_ps(f * f);
        rows[r] = at(cv, area.cols.first, y + r);
    }
    const int64_t n = area.cols.last - area.cols.first;
    // With two rows, a last stretch of at most half a step of each goes in one step together.
    const int64_t tail = (n - 1) % step + 1;
    const int64_t whole = count == 2 && tail <= step / 2 ? n - tail : n;
    if constexpr (count == 2) {
        if (whole < n) drawPairedEnd<reach>(cv, g, across, y, dy, dy2, rows, whole);
    }
    for (int64_t i = 0; i < whole; i += step) {
        const lanes live = liveLanes(whole - i);
        const floats cols = _mm512_maskz_loadu_ps(live, across + i);
        floats squares[count];
        floats dist[count];
        quickLanes q[count];
        for (int r = 0; r < count; ++r) squares[r] = _mm512_add_ps(cols, dy2[r]);
        for (int r = 0; r < count; ++r) dist[r] = _mm512_sqrt_ps(squares[r]);
        for (int r = 0; r < count; ++r) q[r] = quickColours<reach>(g, squares[r], dist[r]);
        const int64_t x = area.cols.first + i;
        for (int r = 0; r < count; ++r) {
            if ((q[r].doubt & live) == 0) {
                _mm512_mask_storeu_epi32(rows[r] + 4 * i, live, q[r].colours);
            } else {
                stepByDisc(cv, g, x, y + r, dy[r], dist[r], live);
            }
        }
    }
}

template <int reach> void drawRow(canvas& cv, const glowLanes& g, const float* across, int64_t y, double dy) {
    const glowArea& area = *g.area;
    const auto dyf = static_cast<float>(dy);
    const floats dy2 = _mm512_set1_ps(dyf * dyf);
    const int64_t n = area.cols.last - area.cols.first;
    for (int64_t i = 0; i < n; i += step) {
        const lanes live = liveLanes(n - i);
        const floats squares = _mm512_add_ps(_mm512_maskz_loadu_ps(live, across + i), dy2);
        const floats dist = _mm512_sqrt_ps(squares);
        const int64_t x = area.cols.first + i;
        if (!g.quick || !stepOverCleared<reach>(cv, g, x, y, squares, dist, live))
            stepByDisc(cv, g, x, y, dy, dist, live);
    }
}

// How many discs count on rows [y, y + count): up to the last that reaches any of them, the
// discs' rows lying one within another (one of alpha 0 reaches none).
int reachOf(const glowLanes& g, int64_t y, int64_t count = 1) {
    const auto reaches = [y, count](const disc& d) {
        return d.alpha != 0 && y + count > d.rows.first && y < d.rows.last;
    };
    return reaches(g.discs[2]) ? 3 : reaches(g.discs[1]) ? 2 : 1;
}

// Draws row y with as many discs as reach it.
void drawRow(canvas& cv, const glowLanes& g, const float* across, int64_t y) {
    const double dy = static_cast<double>(y) + 0.5 - g.area->cy;
    switch (reachOf(g, y)) {
    case 3:
        return drawRow<3>(cv, g, across, y, dy);
    case 2:
        return drawRow<2>(cv, g, across, y, dy);
    default:
        return drawRow<1>(cv, g, across, y, dy);
    }
}

// `count` rows of a fresh glow whose rims lie apart from row y on, with as many discs counted
// as reach any of them. A disc counted on a row it does not reach changes nothing there: its
// coverage, and so its alpha, is 0 beyond its rows.
template <int count> void drawFreshGroup(canvas& cv, const glowLanes& g, const float* across, int64_t y) {
    switch (reachOf(g, y, count)) {
    case 3:
        return drawFreshRows<3, count>(cv, g, across, y);
    case 2:
        return drawFreshRows<2, count>(cv, g, across, y);
    default:
        return drawFreshRows<1, count>(cv, g, across, y);
    }
}

// The rows of a fresh glow whose rims lie apart, two at a time (more side by side gain nothing
// more here).
void drawFreshRows(canvas& cv, const glowLanes& g, const float* across) {
    const interval rows = g.area->rows;
    int64_t y = rows.first;
    for (; y + 2 <= rows.last; y += 2) drawFreshGroup<2>(cv, g, across, y);
    if (y < rows.last) drawFreshGroup<1>(cv, g, across, y);
}

// Each of the area's columns' squared horizontal distance from the centre, in single precision
// as the narrower paths work it out: (x + 0.5 - cx) in double precision, then rounded and squared.
void columnsAcross(const glowArea& area, float* across) {
    const __m512d steps = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d centre = _mm512_set1_pd(area.cx);
    const int64_t n = area.cols.last - area.cols.first;
    for (int64_t i = 0; i < n; i += 8) {
        const __m512d column = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(area.cols.first + i)), steps);
        const __m256 dx = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_add_pd(column, half), centre));
        _mm256_storeu_ps(across + i, _mm256_mul_ps(dx, dx));
    }
}

} // namespace

void drawSixteen(canvas& cv, const disc (&discs)[3], const glowArea& area, bool fresh) {
    alignas(64) float across[widest + 32];
    columnsAcross(area, across);
    glowLanes g;
    g.discs = discs;
    g.area = &area;
    g.fresh = fresh;
    const prefixColours prefix = prefixesOf(discs, area.colour);
    for (int k = 0; k < 3; ++k) g.of[k] = lanesOf(discs[k]);
    // The one disc whose rim a lane may lie in is the first not fully covering it when the rims
    // of the discs drawn, where the coverage is between 0 and 1 (D between r - 0.45 and
    // r + 0.55), lie more than a pixel apart, and only the inner disc may hide its rim from
    // 1.2 r (that lies inside the middle disc). Other glows, small and faint, go disc by disc.
    const auto cut = [](const disc& d) { return d.alpha != 0 && d.cut; };
    const auto apart = [&discs](int k, int j) {
        return discs[k].alpha == 0 || discs[j].alpha == 0 || discs[k].r - discs[j].r > 1.01;
    };
    g.quick = !cut(discs[0]) && !cut(discs[1]) && apart(0, 1) && apart(1, 2) && apart(0, 2);
    g.innerCut = cut(discs[2]);
    g.lead = discs[0].alpha != 0 ? 0 : discs[1].alpha != 0 ? 1 : 2;
    for (int k = 0; k < 2; ++k) g.squaresWithin[k] = _mm512_set1_ps(squaredWithin(fullWithin(discs[k])));
    const auto table = [&g](floats discLanes::*field) {
        return _mm512_mask_blend_ps(4, _mm512_mask_blend_ps(2, g.of[0].*field, g.of[1].*field),
                                    g.of[2].*field);
    };
    g.centres = table(&discLanes::centre);
    g.errors = table(&discLanes::error);
    g.scales = table(&discLanes::scale);
    g.rims = rimTablesOf(prefix, narrow(area.colour));
    g.tint = _mm512_unpacklo_epi8(_mm512_set1_epi32(static_cast<int>(narrow(area.colour))),
                                  _mm512_setzero_si512());
    if (fresh && g.quick) {
        drawFreshRows(cv, g, across);
        return;
    }
    for (int64_t y = area.rows.first; y < area.rows.last; ++y) drawRow(cv, g, across, y);
}

} // namespace nivalo::glow

namespace nivalo::simd {

namespace {

// `steps` 64-byte stores a row, masked to the width.
template <int steps> void eraseSteps(uint8_t* p, int64_t rows, int64_t stride, int64_t width) {
    const auto maskFor = [width](int64_t step) {
        const int64_t lanes = std::clamp<int64_t>(width - 16 * step, 0, 16);
        return static_cast<__mmask16>((uint32_t{1} << lanes) - 1);
    };
    const __mmask16 first = maskFor(0);
    const __mmask16 second = maskFor(1);
    const __m512i zero = _mm512_setzero_si512();
    for (int64_t y = 0; y < rows; ++y, p += stride) {
        _mm512_mask_storeu_epi32(p, first, zero);
        if constexpr (steps == 2) _mm512_mask_storeu_epi32(p + 64, second, zero);
    }
}

} // namespace

void eraseNarrow(uint8_t* p, int64_t rows, int64_t stride, int64_t width) {
    if (width <= 16) {
        eraseSteps<1>(p, rows, stride, width);
    } else {
        eraseSteps<2>(p, rows, stride, width);
    }
}

} // namespace nivalo::simd

#pragma GCC pop_options

#endif
