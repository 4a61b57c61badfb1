// The glow of `light`: three concentric discs drawn in one pass over each row instead of three
// passes over the canvas. Every pixel gets the three blends in the order three separate ovals
// would give them, with the same alphas, so the result is the same byte for byte.
//
// For a disc of radius r the oval's coverage 0.55 + (1 - d) * r, with d the distance normalised
// by r, is 0.55 + r - D for the pixel distance D: one square root per pixel serves all three
// discs. Rows are split into columns certainly painted at the disc's full alpha, which need no
// arithmetic, and a thin rim, worked out four pixels at a time in single precision. Where the
// rounding of that could tip the result across a whole alpha step, the pixel is worked out
// exactly as the plain oval does.

#include <cstring>

#include "draw/blend.h"
#include "draw/raster.h"
#include "scene/helpers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nivalo {

#if defined(__SSE2__)

namespace {

constexpr int64_t widest = 256;  // columns of a glow drawn in one pass; wider ones go the plain way
constexpr float unit = 0x1p-24f; // relative rounding of one single-precision operation

// One of the three discs.
struct disc {
    double r = 0;
    uint32_t alpha = 0; // A, the alpha where fully covered; 0: the disc draws nothing
    span rows;          // its box, clipped to the canvas
    span cols;
    float centre = 0; // 0.55 + r: the coverage at pixel distance D is centre - D
    float slack = 0;  // a bound of the single-precision error of the coverage, widened
    float solid = 0;  // coverage from which the alpha is certainly A
    float none = 0;   // coverage below which the alpha is certainly 0
    float scale = 0;  // A
    bool cut = false; // hiding pixels at d >= 1.2 can remove a visible alpha
    float cutAt = 0;  // 1.2 r, the pixel distance of that cut
    float cutSlack = 0;
};

disc discFor(const canvas& cv, double x, double y, double r, uint32_t alpha) {
    disc d;
    d.r = r;
    d.alpha = alpha;
    if (alpha == 0 || !(r > 0)) {
        d.alpha = 0;
        return d;
    }
    d.rows = clipped(truncated(y - r - 1), truncated(y + r + 2), cv.h);
    d.cols = clipped(truncated(x - r - 1), truncated(x + r + 2), cv.w);
    const double centre = 0.55 + r;
    d.centre = static_cast<float>(centre);
    d.slack = 2 * unit * static_cast<float>(4 * centre + 4);
    d.scale = static_cast<float>(alpha);
    d.solid = 1 + d.slack;
    d.none = static_cast<float>(1.0 / alpha) * (1 - 8 * unit) - d.slack;
    d.cut = alpha * (0.55 - 0.2 * r) + 1e-3 >= 1;
    d.cutAt = static_cast<float>(1.2 * r);
    d.cutSlack = 16 * unit * d.cutAt;
    return d;
}

// The alpha the plain oval gives one pixel, dx and dy its offsets from the centre.
uint32_t exactAlpha(const disc& d, double dx, double dy) {
    const double n = distance(0, 0, dx / d.r, dy / d.r);
    if (n >= 1.2) return 0;
    const double k = clamp(0.55 + (1 - n) * d.r, 0, 1);
    return static_cast<uint32_t>(d.alpha * k);
}

// A row of the glow under way: where it lies and each column's distance from the centre.
struct glowRowState {
    double cx = 0;
    double dy = 0;     // y + 0.5 - cy
    int64_t left = 0;  // first column of the row's buffers
    const float* dist; // pixel distance of each column from left on, single precision
};

// Alphas of the disc for columns [from, to) of the row, written to out[0 .. to - from); up to
// three bytes after them may be overwritten.
void discAlphas(const disc& d, const glowRowState& row, int64_t from, int64_t to, uint8_t* out) {
    const __m128 centre = _mm_set1_ps(d.centre);
    const __m128 slack = _mm_set1_ps(d.slack);
    const __m128 scale = _mm_set1_ps(d.scale);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1);
    const __m128 at = _mm_set1_ps(d.cutAt);
    const __m128 band = _mm_set1_ps(d.cutSlack);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 solid = _mm_set1_ps(d.solid);
    const __m128 none = _mm_set1_ps(d.none);
    const int32_t filled = static_cast<int32_t>(d.alpha * 0x01010101u);
    for (int64_t x = from; x < to; x += 4) {
        const __m128 dist = _mm_loadu_ps(row.dist + (x - row.left));
        const __m128 u = _mm_sub_ps(centre, dist);
        uint8_t* o = out + (x - from);
        // Most groups lie wholly inside the disc or wholly outside its rim.
        if (_mm_movemask_ps(_mm_cmpge_ps(u, solid)) == 0xF) {
            std::memcpy(o, &filled, 4);
            continue;
        }
        if (_mm_movemask_ps(_mm_cmplt_ps(u, none)) == 0xF) {
            std::memset(o, 0, 4);
            continue;
        }
        const __m128 low = _mm_min_ps(_mm_max_ps(_mm_sub_ps(u, slack), zero), one);
        const __m128 high = _mm_min_ps(_mm_max_ps(_mm_add_ps(u, slack), zero), one);
        const __m128i least = _mm_cvttps_epi32(_mm_mul_ps(low, scale));
        const __m128i most = _mm_cvttps_epi32(_mm_mul_ps(high, scale));
        int unsure = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(least, most))) ^ 0xF;
        __m128i alpha = least;
        if (d.cut) {
            const __m128 hidden = _mm_cmpge_ps(dist, _mm_add_ps(at, band));
            const __m128 near = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(dist, at), magnitude), band);
            alpha = _mm_andnot_si128(_mm_castps_si128(hidden), alpha);
            unsure |= _mm_movemask_ps(near);
        }
        alpha = _mm_packs_epi32(alpha, alpha);
        alpha = _mm_packus_epi16(alpha, alpha);
        const int32_t four = _mm_cvtsi128_si32(alpha);
        std::memcpy(o, &four, 4);
        for (int i = 0; unsure != 0; ++i, unsure >>= 1) {
            if ((unsure & 1) != 0 && x + i < to)
                o[i] = static_cast<uint8_t>(exactAlpha(d, static_cast<double>(x + i) + 0.5 - row.cx, row.dy));
        }
    }
}

// Blends each of four pixels with the colour (tint: its channels with alpha 255, widened to
// 16-bit lanes) at its own alpha; alpha 0 leaves a pixel as it is.
inline __m128i blendFour(__m128i px, uint32_t four, __m128i tint) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i bias = _mm_set1_epi16(127);
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(four));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a); // each alpha four times, pixel by pixel
    const __m128i aLo = _mm_unpacklo_epi8(a, zero);
    const __m128i aHi = _mm_unpackhi_epi8(a, zero);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), _mm_sub_epi16(full, aLo));
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), _mm_sub_epi16(full, aHi));
    lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_mullo_epi16(tint, aLo), bias));
    hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_mullo_epi16(tint, aHi), bias));
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
    return _mm_packus_epi16(lo, hi);
}

// Blends n pixels from p with the colour at their alphas (0 leaves a pixel as it is). The
// alphas are read in groups of four: up to three after the n-th must be 0, and as many pixels
// after p's n-th must exist where room (the pixels from p to the end of the row) allows.
void blendAlphaRun(uint8_t* p, const uint8_t* alphas, int64_t n, int64_t room, uint64_t colour,
                   __m128i tint) {
    const int64_t groups = std::min(n + 3, room) & ~int64_t{3};
    int64_t i = 0;
    for (; i < groups; i += 4) {
        uint32_t four;
        std::memcpy(&four, alphas + i, 4);
        if (four == 0) continue;
        __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), blendFour(px, four, tint));
    }
    for (; i < n; ++i) {
        if (alphas[i] != 0) blendPixel(blenderAt(colour, alphas[i]), p + 4 * i);
    }
}

// Draws one row of the glow, disc by disc: each pixel still gets the discs in order.
void glowRow(canvas& cv, const disc (&discs)[3], glowRowState& row, const float* across, int64_t y, span cols,
             uint64_t colour) {
    alignas(16) float dist[widest + 4];
    alignas(16) uint8_t alphas[widest + 8];
    const int64_t n = cols.last - cols.first;
    const __m128 dy2 = _mm_set1_ps(static_cast<float>(row.dy) * static_cast<float>(row.dy));
    // Lanes a disc's last group reads past the row are worked out too, then dropped.
    for (int64_t i = 0; i < n + 3; i += 4)
        _mm_store_ps(dist + i, _mm_sqrt_ps(_mm_add_ps(_mm_load_ps(across + i), dy2)));
    row.dist = dist;
    const __m128i tint =
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(narrow(colour))), _mm_setzero_si128());
    for (const disc& d : discs) {
        if (d.alpha == 0 || y < d.rows.first || y >= d.rows.last) continue;
        const int64_t count = d.cols.last - d.cols.first;
        discAlphas(d, row, d.cols.first, d.cols.last, alphas);
        std::memset(alphas + count, 0, 4);
        blendAlphaRun(at(cv, d.cols.first, y), alphas, count, cv.w - d.cols.first, colour, tint);
    }
}

} // namespace

bool drawGlow(canvas& cv, shade c, double x, double y, double r, double g) {
    if (!(std::abs(x) < 0x1p30 && std::abs(y) < 0x1p30 && r > 0 && r < widest / 2 - 4)) return false;
    const disc discs[3] = {discFor(cv, x, y, r, c.alpha(0.09 * g).a),
                           discFor(cv, x, y, 0.63 * r, c.alpha(0.16 * g).a),
                           discFor(cv, x, y, 0.25 * r, c.alpha(g).a)};
    span rows{cv.h, 0};
    span cols{cv.w, 0};
    for (const disc& d : discs) {
        if (d.alpha == 0 || d.rows.empty() || d.cols.empty()) continue;
        touch(cv, d.rows, d.cols);
        rows = {std::min(rows.first, d.rows.first), std::max(rows.last, d.rows.last)};
        cols = {std::min(cols.first, d.cols.first), std::max(cols.last, d.cols.last)};
    }
    if (rows.empty() || cols.empty()) return true;
    // Each column's squared horizontal distance, shared by every row.
    alignas(16) float across[widest + 4];
    for (int64_t i = 0; i < cols.last - cols.first; ++i) {
        const auto dx = static_cast<float>(static_cast<double>(cols.first + i) + 0.5 - x);
        across[i] = dx * dx;
    }
    for (int64_t i = cols.last - cols.first; i < widest + 4; ++i) across[i] = 0;
    glowRowState row;
    row.cx = x;
    row.left = cols.first;
    const uint64_t colour = colourLanes(c);
    for (int64_t y0 = rows.first; y0 < rows.last; ++y0) {
        row.dy = static_cast<double>(y0) + 0.5 - y;
        glowRow(cv, discs, row, across, y0, cols, colour);
    }
    return true;
}

#else

bool drawGlow(canvas&, shade, double, double, double, double) {
    return false;
}

#endif

} // namespace nivalo
