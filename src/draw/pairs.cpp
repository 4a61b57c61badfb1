// Pairs of ovals, one over the other, as every bin of a snow pile draws them: kept as one image
// of both, and equal neighbouring pairs drawn as one row.

#include "draw/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "draw/blend.h"
#include "draw/kept.h"
#include "draw/oval.h"
#include "draw/raster.h"
#include "draw/simd.h"

#if defined(NIVALO_SSE2)
#include <emmintrin.h>
#endif

namespace nivalo {

namespace {

// Two ovals drawn one over the other again and again at other whole-pixel positions (the bins
// of a pile) are kept as one image of both ovals, so that each pixel is loaded once, blended
// with the lower oval and then the upper one in registers and stored once, and where the upper
// oval is opaque simply set. Each oval's alphas are taken relative to its own centre's
// whole-pixel part, as in its single kept image, so the pixels are those of two oval calls.

constexpr int64_t pairRows = 72;
constexpr int64_t pairPixels = 1024;

struct pairKey {
    ovalKey under;
    ovalKey over;
    shade lower; // the colours, which the image holds blended in
    shade upper;
    int64_t dx = 0; // floor of the upper centre minus floor of the lower one, per axis
    int64_t dy = 0;
    bool operator==(const pairKey&) const = default;
};

// How columns [from, to) of a row are drawn: blended over [from, split), set to the opaque upper
// colour over [split, fillEnd), blended over [fillEnd, last). The blended parts are widened to
// whole groups of four up to column limit (alpha 0 leaves a pixel as it was, and a group
// reaching into the opaque run blends to the same opaque colour there).
struct rowPlan {
    int64_t split = 0;
    int64_t fillEnd = 0;
    int64_t last = 0;
};

rowPlan planRow(interval solid, int64_t from, int64_t to, int64_t limit) {
    const auto upTo = [limit](int64_t x, int64_t end) {
        return std::min(limit, x + ((end - x + 3) & ~int64_t{3}));
    };
    const int64_t solidFirst = std::clamp(solid.first, from, to);
    const int64_t solidLast = std::clamp(solid.last, solidFirst, to);
    rowPlan plan;
    plan.split = solidFirst > from ? upTo(from, solidFirst) : from;
    plan.fillEnd = std::max(plan.split, solidLast);
    plan.last = to > plan.fillEnd ? upTo(plan.fillEnd, to) : plan.fillEnd;
    return plan;
}

// One row of a pair image, in its columns.
struct pairRow {
    interval ink;       // where either alpha is > 0
    interval solid;     // a run where the upper alpha is 255 (possibly empty)
    bool under = false; // some lower alpha in the row is > 0
    bool over = false;  // likewise the upper
    rowPlan whole;      // the plan for the whole row, when the image lies on the canvas
    bool even = false;  // its blended parts are whole groups of four
};

// One oval of a pair, per pixel and channel (blue, green, red, alpha): the share 255 - a of the
// old value that stays and the colour's part c * a + 127 (alpha: 255 * a + 127) for the pixel's
// alpha a, so that the channel blends to (old * keep + part) / 255 as blended does.
struct pairLayer {
    uint16_t keep[4 * pairPixels];
    uint16_t part[4 * pairPixels];
};

struct pairImage {
    pairKey key;     // the pair kept
    int64_t top = 0; // first row and column, relative to the lower centre's whole-pixel part
    int64_t left = 0;
    int64_t width = 0;
    int64_t height = 0;
    region underInk; // where each oval's alpha is > 0, in the image's columns and rows
    region overInk;
    uint32_t opaque = 0;   // the upper colour at alpha 255, as a pixel
    int64_t inkPixels = 0; // pixels either oval paints
    int64_t setPixels = 0; // of those, the ones the upper oval paints opaque
    pairRow rows[pairRows];
    pairLayer under;
    pairLayer over;
};

inline uint64_t hashOf(const pairKey& k) {
    uint64_t h = mixHash(static_cast<uint64_t>(k.dx), static_cast<uint64_t>(k.dy));
    for (const shade c : {k.lower, k.upper})
        h = mixHash(h, uint64_t{c.b} | (uint64_t{c.g} << 8) | (uint64_t{c.r} << 16) | (uint64_t{c.a} << 24));
    return mixHash(mixHash(h, hashOf(k.under)), hashOf(k.over));
}

// Few places of two images each: a screen has few piles, and two piles whose pairs meet in a
// place take turns without rebuilding.
using pairCache = imageCache<pairKey, pairImage, cachePolicy<8, 2, 1>>;

// Shared by all canvases (the images do not depend on one).
pairCache& pairs() {
    static pairCache cache;
    return cache;
}

// Grows an ink region by pixel (x, y).
void addInk(region& ink, int64_t x, int64_t y) {
    ink = unite(ink, {x, y, x + 1, y + 1});
}

void setLanes(pairLayer& layer, int64_t index, shade c, uint32_t a) {
    const uint32_t channels[4] = {c.b, c.g, c.r, 255};
    for (int64_t k = 0; k < 4; ++k) {
        layer.keep[4 * index + k] = static_cast<uint16_t>(255 - a);
        layer.part[4 * index + k] = static_cast<uint16_t>(channels[k] * a + 127);
    }
}

void buildRow(pairImage& st, const ovalShape& u, const ovalShape& o, int64_t i) {
    const int64_t y = st.top + i;
    const double nu = (static_cast<double>(y) + 0.5 - u.cy) / u.ry;
    const double no = (static_cast<double>(y - st.key.dy) + 0.5 - o.cy) / o.ry;
    pairRow row;
    row.ink = {st.width, 0};
    for (int64_t j = 0; j < st.width; ++j) {
        const int64_t x = st.left + j;
        const uint32_t a = ovalAlpha(u, static_cast<double>(x) + 0.5 - u.cx, nu);
        const uint32_t b = ovalAlpha(o, static_cast<double>(x - st.key.dx) + 0.5 - o.cx, no);
        setLanes(st.under, i * st.width + j, st.key.lower, a);
        setLanes(st.over, i * st.width + j, st.key.upper, b);
        if (a != 0) {
            addInk(st.underInk, j, i);
            row.under = true;
        }
        if (b != 0) {
            addInk(st.overInk, j, i);
            row.over = true;
        }
        if (a != 0 || b != 0) row.ink = {std::min(row.ink.first, j), j + 1};
        st.inkPixels += a != 0 || b != 0 ? 1 : 0;
        st.setPixels += b == 255 ? 1 : 0;
        if (b == 255 && row.solid.empty()) row.solid = {j, j + 1};
        if (b == 255 && row.solid.last == j) row.solid.last = j + 1;
    }
    if (row.ink.empty()) row.ink = {0, 0};
    row.whole = planRow(row.solid, row.ink.first, row.ink.last, st.width);
    row.even = (row.whole.split - row.ink.first) % 4 == 0 && (row.whole.last - row.whole.fillEnd) % 4 == 0;
    st.rows[i] = row;
}

void buildPair(pairImage& st) {
    const ovalKey& a = st.key.under;
    const ovalKey& b = st.key.over;
    const ovalShape u = ovalFor(st.key.lower, a.fx, a.fy, a.rx, a.ry);
    const ovalShape o = ovalFor(st.key.upper, b.fx, b.fy, b.rx, b.ry);
    st.underInk = st.overInk = {};
    st.inkPixels = st.setPixels = 0;
    st.opaque = narrow(colourLanes(st.key.upper));
    for (int64_t i = 0; i < st.height; ++i) buildRow(st, u, o, i);
}

// The kept image of this pair if it has one (building it on the second meeting), else null.
const pairImage* pairFor(shade under, const ellipse& u, shade over, const ellipse& o) {
    for (const ellipse* e : {&u, &o}) {
        if (!(e->cx >= 0 && e->cy >= 0 && e->cx < 0x1p40 && e->cy < 0x1p40)) return nullptr;
    }
    const double ux = floorOf(u.cx), uy = floorOf(u.cy), dx = floorOf(o.cx) - ux, dy = floorOf(o.cy) - uy;
    const ovalKey a{u.rx, u.ry, u.cx - ux, u.cy - uy, under.a};
    const ovalKey b{o.rx, o.ry, o.cx - (ux + dx), o.cy - (uy + dy), over.a};
    // Both single images' boxes, the upper one moved by the offset between the centres.
    const double left = std::min(floorOf(a.fx - a.rx - 1), dx + floorOf(b.fx - b.rx - 1)) - 1;
    const double top = std::min(floorOf(a.fy - a.ry - 1), dy + floorOf(b.fy - b.ry - 1)) - 1;
    const double right = std::max(floorOf(a.fx + a.rx + 2), dx + floorOf(b.fx + b.rx + 2)) + 2;
    const double bottom = std::max(floorOf(a.fy + a.ry + 2), dy + floorOf(b.fy + b.ry + 2)) + 2;
    const double width = right - left;
    const double height = bottom - top;
    if (!(height <= pairRows && width * height <= pairPixels)) return nullptr;
    const pairKey key{a, b, under, over, static_cast<int64_t>(dx), static_cast<int64_t>(dy)};
    return pairs().find(key, [&](pairImage& st) {
        st.left = static_cast<int64_t>(left);
        st.top = static_cast<int64_t>(top);
        st.width = static_cast<int64_t>(width);
        st.height = static_cast<int64_t>(height);
        buildPair(st);
    });
}

// Whether an oval drawn over rows x cols (its box clipped to the canvas) gets exactly its part
// of the image placed at (x0, y0): the image covers the box, and none of the oval's alphas that
// land on the canvas lie outside the box (which a plain oval would not draw).
bool fits(const canvas& cv, const pairImage& st, region ink, interval rows, interval cols, int64_t x0,
          int64_t y0) {
    if (!rows.empty() && !cols.empty() &&
        (rows.first < y0 || rows.last > y0 + st.height || cols.first < x0 || cols.last > x0 + st.width))
        return false;
    const int64_t top = std::max<int64_t>(y0 + ink.top, 0);
    const int64_t bottom = std::min(y0 + ink.bottom, cv.h);
    const int64_t left = std::max<int64_t>(x0 + ink.left, 0);
    const int64_t right = std::min(x0 + ink.right, cv.w);
    if (ink.empty() || top >= bottom || left >= right) return true;
    return top >= rows.first && bottom <= rows.last && left >= cols.first && right <= cols.last;
}

#if defined(NIVALO_SSE2)
// The blend of two pixels' channels in 16-bit lanes, (x * keep + part) / 255; the quotient
// (s * 0x8081) >> 23 is exact for every 16-bit s.
inline __m128i mixLanes(__m128i x, const uint16_t* keep, const uint16_t* part) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep));
    const __m128i s =
        _mm_add_epi16(_mm_mullo_epi16(x, k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(part)));
    return _mm_srli_epi16(_mm_mulhi_epu16(s, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}
#endif

// Blends n pixels from p (image pixel index at p): with the lower oval when under, then with
// the upper one when over.
inline void blendSpan(const pairImage& st, bool under, bool over, int64_t index, uint8_t* p, int64_t n) {
    const uint16_t* uk = st.under.keep + 4 * index;
    const uint16_t* up = st.under.part + 4 * index;
    const uint16_t* ok = st.over.keep + 4 * index;
    const uint16_t* op = st.over.part + 4 * index;
    int64_t i = 0;
#if defined(NIVALO_SSE2)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        __m128i lo = _mm_unpacklo_epi8(px, zero);
        __m128i hi = _mm_unpackhi_epi8(px, zero);
        if (under) {
            lo = mixLanes(lo, uk + 4 * i, up + 4 * i);
            hi = mixLanes(hi, uk + 4 * i + 8, up + 4 * i + 8);
        }
        if (over) {
            lo = mixLanes(lo, ok + 4 * i, op + 4 * i);
            hi = mixLanes(hi, ok + 4 * i + 8, op + 4 * i + 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (int64_t k = 4 * i; k < 4 * n; ++k) {
        uint32_t v = p[k];
        if (under) v = div255(v * uk[k] + up[k]);
        if (over) v = div255(v * ok[k] + op[k]);
        p[k] = static_cast<uint8_t>(v);
    }
}

// Sets n pixels from p to px.
inline void fillSpan(uint32_t px, uint8_t* p, int64_t n) {
#if defined(NIVALO_SSE2)
    if (n >= 4) {
        // The last four end the run, overlapping the ones before if need be.
        const __m128i four = _mm_set1_epi32(static_cast<int>(px));
        for (int64_t i = 0; i + 4 < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * (n - 4)), four);
        return;
    }
#endif
    for (int64_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &px, 4);
}

// Draws columns [from, to) of image row i at p (column from); columns up to limit lie on the
// canvas.
void pairRun(const pairImage& st, int64_t i, uint8_t* p, int64_t from, int64_t to, int64_t limit) {
    const pairRow& row = st.rows[i];
    const int64_t index = i * st.width + from;
    const rowPlan plan = planRow(row.solid, from, to, limit);
    blendSpan(st, row.under, row.over, index, p, plan.split - from);
    fillSpan(st.opaque, p + 4 * (plan.split - from), plan.fillEnd - plan.split);
    const int64_t k = plan.fillEnd - from;
    blendSpan(st, row.under, row.over, index + k, p + 4 * k, plan.last - plan.fillEnd);
}

// Blends four pixels at p with image pixels index.. of both ovals.
inline void blendLayersFour(const pairImage& st, int64_t index, uint8_t* p) {
#if defined(NIVALO_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int64_t k = 4 * index;
    __m128i lo = mixLanes(_mm_unpacklo_epi8(px, zero), st.under.keep + k, st.under.part + k);
    __m128i hi = mixLanes(_mm_unpackhi_epi8(px, zero), st.under.keep + k + 8, st.under.part + k + 8);
    lo = mixLanes(lo, st.over.keep + k, st.over.part + k);
    hi = mixLanes(hi, st.over.keep + k + 8, st.over.part + k + 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
#else
    blendSpan(st, true, true, index, p, 4);
#endif
}

// Draws image row i by its plan at p (the row's column 0), the whole row lying on the canvas.
inline void plannedRow(const pairImage& st, int64_t i, uint8_t* p) {
    const pairRow& row = st.rows[i];
    const int64_t index = i * st.width;
    for (int64_t j = row.ink.first; j < row.whole.split; j += 4) blendLayersFour(st, index + j, p + 4 * j);
    fillSpan(st.opaque, p + 4 * row.whole.split, row.whole.fillEnd - row.whole.split);
    for (int64_t j = row.whole.fillEnd; j < row.whole.last; j += 4) blendLayersFour(st, index + j, p + 4 * j);
}

// Counts n pairs drawn from st (pathsTaken).
void countPairs(const pairImage& st, int64_t n) {
    pathCounts& paths = pathsTaken;
    paths.pilePixels += n * st.inkPixels;
    paths.pilePixelsSet += n * st.setPixels;
}

// Draws the pair from its kept image; false when it must be drawn as two ovals.
bool drawPair(canvas& cv, shade under, const ellipse& u, shade over, const ellipse& o) {
    if (!(u.rx > 0 && u.ry > 0 && o.rx > 0 && o.ry > 0) || under.a == 0 || over.a == 0) return false;
    const interval uRows = ovalSpan(u.cy, u.ry, cv.h);
    const interval uCols = ovalSpan(u.cx, u.rx, cv.w);
    const interval oRows = ovalSpan(o.cy, o.ry, cv.h);
    const interval oCols = ovalSpan(o.cx, o.rx, cv.w);
    const bool uOff = uRows.empty() || uCols.empty();
    const bool oOff = oRows.empty() || oCols.empty();
    if (uOff && oOff) return true; // neither would draw a pixel
    const pairImage* st = pairFor(under, u, over, o);
    if (st == nullptr) return false;
    countPairs(*st, 1);
    const int64_t x0 = static_cast<int64_t>(u.cx) + st->left;
    const int64_t y0 = static_cast<int64_t>(u.cy) + st->top;
    if (!fits(cv, *st, st->underInk, uRows, uCols, x0, y0) ||
        !fits(cv, *st, st->overInk, oRows, oCols, x0, y0))
        return false;
    if (!uOff) touch(cv, uRows, uCols);
    if (!oOff) touch(cv, oRows, oCols);
    // Every alpha that lands on the canvas lies in a box the plain ovals draw: only the canvas
    // clips the image.
    const region ink = unite(st->underInk, st->overInk);
    const interval rows{std::max<int64_t>(y0 + ink.top, 0), std::min(y0 + ink.bottom, cv.h)};
    const int64_t first = std::max<int64_t>(-x0, 0); // image columns on the canvas
    const int64_t limit = std::min(st->width, cv.w - x0);
    const interval cols{x0 + std::max(first, ink.left), x0 + std::min(limit, ink.right)};
    if (rows.empty() || cols.empty()) return true;
    warm(cv, rows, cols);
    if (first == 0 && limit == st->width) {
        for (int64_t y = rows.first; y < rows.last; ++y) {
            const int64_t i = y - y0;
            if (st->rows[i].even) {
                plannedRow(*st, i, at(cv, x0, y));
            } else if (!st->rows[i].ink.empty()) {
                pairRun(*st, i, at(cv, x0 + st->rows[i].ink.first, y), st->rows[i].ink.first,
                        st->rows[i].ink.last, limit);
            }
        }
        return true;
    }
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const int64_t i = y - y0;
        const int64_t from = std::max(st->rows[i].ink.first, first);
        const int64_t to = std::min(st->rows[i].ink.last, limit);
        if (from < to) pairRun(*st, i, at(cv, x0 + from, y), from, to, limit);
    }
    return true;
}

// ---- rows of oval pairs ----
//
// The same pair again and again a whole number of pixels further right (the equal bins of a
// deep pile) overlaps itself: each pixel is blended by several pairs in turn. For one pair and
// step, each pixel's blends in order are worked out once as a short chain, and where an opaque
// blend comes late in it the pixel's value is known outright: most of a deep pile is then
// simply set, and every pixel is loaded and stored once. A row's columns repeat with the step
// between its ends, so each row is kept as its first columns, one period of the middle and its
// last columns (in four placements, as the middle is walked four columns at a time).

constexpr int64_t runSlots = 4;
constexpr int64_t runRows = 32;
constexpr int64_t runWidest = 32; // widest pair image
constexpr int64_t runStepMin = pairRowStepMin;
constexpr int64_t runStepMax = pairRowStepMax;
constexpr int64_t runGroups = 8 + 16 + 4 * 10; // per row: first columns, period, last columns
constexpr int64_t runOpCap = 1024;
constexpr int64_t chainMost = 2 * (runWidest / runStepMin + 1); // blends of one pixel

// Blend lanes for four pixels, (old * keep + part) / 255 per channel as in pairLayer; pixels
// 0 and 1 in lanes 0 to 7.
struct laneOp {
    uint16_t keep[16];
    uint16_t part[16];
};

enum class groupKind : uint8_t { skip, known, blend };

// Four columns of a row: left as they are, set to known pixels, or blended by count lane
// operations from first.
struct runGroup {
    groupKind kind = groupKind::skip;
    uint8_t count = 0;
    uint16_t first = 0;
    uint32_t known[4] = {};
};

struct runKey {
    pairKey pair;
    int64_t step = 0;
    bool operator==(const runKey&) const = default;
};

struct runImage {
    runKey key;          // the row kept
    bool usable = false; // within the limits above
    int64_t width = 0;   // the pair image's
    int64_t height = 0;
    int64_t top = 0;
    int64_t left = 0;
    interval inkRows;     // image rows with any alpha
    int64_t edge = 0;     // first columns [0, edge) of the first pair's image, a multiple of 4
    int64_t period = 0;   // a multiple of both 4 and the step
    int64_t ends[4] = {}; // groups of the last columns, for each placement
    runGroup groups[runRows][runGroups];
    runGroup overZero[runRows][runGroups]; // groups as they leave pixels that were 0: set or skipped
    laneOp ops[runOpCap];
    int64_t opCount = 0;
};

// One place of a few rows, remembering as many met without one.
using runCache = imageCache<runKey, runImage, cachePolicy<1, runSlots, runSlots>>;

runCache& runs() {
    static runCache cache;
    return cache;
}

// One blend of one pixel: the old value's share and the colour's part per channel.
struct pixelOp {
    uint16_t keep = 255;
    uint16_t part[4] = {127, 127, 127, 127};
};

// The blends of one pixel in order, those before an opaque one dropped: when known, the pixel
// ends up as value whatever it was, else it gets ops[0 .. count).
struct pixelChain {
    int64_t count = 0;
    pixelOp ops[chainMost];
    bool known = false;
    uint32_t value = 0;

    void add(const pairLayer& layer, int64_t index) {
        pixelOp op;
        op.keep = layer.keep[4 * index];
        bool idle = op.keep == 255;
        for (int64_t k = 0; k < 4; ++k) {
            op.part[k] = layer.part[4 * index + k];
            idle = idle && op.part[k] == 127;
        }
        if (idle) return; // alpha 0 leaves the pixel as it is
        if (op.keep == 0) {
            known = true;
            value = 0;
            count = 0;
        }
        if (known) {
            uint32_t next = 0;
            for (int64_t k = 0; k < 4; ++k) {
                const uint32_t old = (value >> (8 * k)) & 0xFF;
                next |= div255(old * op.keep + op.part[k]) << (8 * k);
            }
            value = next;
            return;
        }
        ops[count++] = op;
    }
};

// Image row i's blends for the pairs whose image columns are m[0 .. n), in the pairs' order.
pixelChain chainOf(const pairImage& st, int64_t i, const int64_t* m, int64_t n) {
    pixelChain chain;
    for (int64_t t = 0; t < n; ++t) {
        chain.add(st.under, i * st.width + m[t]);
        chain.add(st.over, i * st.width + m[t]);
    }
    return chain;
}

// Turns four pixels' chains into a group; false when the operations do not fit.
bool groupOf(runImage& im, const pixelChain (&chains)[4], runGroup& g) {
    int64_t longest = 0;
    bool allKnown = true;
    for (const pixelChain& c : chains) {
        longest = std::max(longest, c.known ? 1 : c.count);
        allKnown = allKnown && c.known;
    }
    g = {};
    if (allKnown) {
        g.kind = groupKind::known;
        for (int64_t q = 0; q < 4; ++q) g.known[q] = chains[q].value;
        return true;
    }
    if (longest == 0) return true;
    if (im.opCount + longest > runOpCap) return false;
    g.kind = groupKind::blend;
    g.first = static_cast<uint16_t>(im.opCount);
    g.count = static_cast<uint8_t>(longest);
    for (int64_t t = 0; t < longest; ++t) {
        laneOp& op = im.ops[im.opCount++];
        for (int64_t q = 0; q < 4; ++q) {
            pixelOp p; // idle unless the pixel has a t-th blend
            if (chains[q].known && t == 0) {
                // Setting a known value is a blend that keeps nothing of the old one.
                p.keep = 0;
                for (int64_t k = 0; k < 4; ++k)
                    p.part[k] = static_cast<uint16_t>(255 * ((chains[q].value >> (8 * k)) & 0xFF) + 127);
            } else if (!chains[q].known && t < chains[q].count) {
                p = chains[q].ops[t];
            }
            for (int64_t k = 0; k < 4; ++k) {
                op.keep[4 * q + k] = p.keep;
                op.part[4 * q + k] = p.part[k];
            }
        }
    }
    return true;
}

// The pairs' image columns at column c of the first pair's image, in their order: the pairs
// j = jFirst.. jLast, with m = c - j * step within the image.
int64_t columnsAt(const runImage& im, int64_t c, int64_t jFirst, int64_t jLast, int64_t* m) {
    int64_t n = 0;
    for (int64_t j = jFirst; j <= jLast; ++j) {
        const int64_t col = c - j * im.key.step;
        if (col >= 0 && col < im.width) m[n++] = col;
    }
    return n;
}

// The group of four columns from c (of the first pair's image) in row i, for pairs from
// jFirst to jLast (those that reach no column of the group add nothing); false when it does not
// fit.
bool buildGroup(runImage& im, const pairImage& st, int64_t i, int64_t c, int64_t jFirst, int64_t jLast,
                runGroup& g) {
    pixelChain chains[4];
    int64_t m[runWidest];
    for (int64_t q = 0; q < 4; ++q) {
        const int64_t n = columnsAt(im, c + q, jFirst, jLast, m);
        chains[q] = chainOf(st, i, m, n);
    }
    return groupOf(im, chains, g);
}

// Works out every row. Pairs are numbered from the first; the first columns see pairs from
// 0 on, the middle and the last columns pairs on both sides (relative to the last pair for
// those: column c = last pair's image column d, pairs -spread..0).
bool buildRun(runImage& im, const pairImage& st) {
    const int64_t s = im.key.step;
    const int64_t spread = im.width / s + 1; // pairs either side that can reach a column
    im.opCount = 0;
    for (int64_t i = 0; i < im.height; ++i) {
        runGroup* row = im.groups[i];
        int64_t g = 0;
        for (int64_t c = 0; c < im.edge; c += 4) {
            if (!buildGroup(im, st, i, c, 0, (c + 3) / s, row[g++])) return false;
        }
        for (int64_t c = im.edge; c < im.edge + im.period; c += 4) {
            if (!buildGroup(im, st, i, c, c / s - spread, (c + 3) / s, row[g++])) return false;
        }
        for (int64_t placement = 0; placement < 4; ++placement) {
            for (int64_t d = placement - 2; d < im.width; d += 4) {
                if (!buildGroup(im, st, i, d, -spread, 0, row[g++])) return false;
            }
        }
    }
    return true;
}

// Sets up the image of a row of pairs and its layout; false when it lies beyond the limits.
bool layRun(runImage& im, const pairImage& st) {
    const int64_t s = im.key.step;
    im.width = st.width;
    im.height = st.height;
    im.top = st.top;
    im.left = st.left;
    const region ink = unite(st.underInk, st.overInk);
    im.inkRows = {ink.top, ink.bottom};
    im.edge = (st.width - 1 + 3) & ~int64_t{3};
    im.period = s % 4 == 0 ? s : s % 2 == 0 ? 2 * s : 4 * s;
    int64_t groups = im.edge / 4 + im.period / 4;
    for (int64_t placement = 0; placement < 4; ++placement) {
        im.ends[placement] = (st.width - (placement - 2) + 3) / 4;
        groups += im.ends[placement];
    }
    return st.width <= runWidest && st.height <= runRows && groups <= runGroups;
}

inline void drawGroup(const runImage& im, const runGroup& g, uint8_t* p) {
    if (g.kind == groupKind::known) {
        std::memcpy(p, g.known, 16);
        return;
    }
    if (g.kind == groupKind::skip) return;
    const laneOp* op = im.ops + g.first;
#if defined(NIVALO_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i lo = _mm_unpacklo_epi8(px, zero);
    __m128i hi = _mm_unpackhi_epi8(px, zero);
    for (int64_t t = 0; t < g.count; ++t, ++op) {
        lo = mixLanes(lo, op->keep, op->part);
        hi = mixLanes(hi, op->keep + 8, op->part + 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
#else
    for (int64_t k = 0; k < 16; ++k) {
        uint32_t v = p[k];
        for (int64_t t = 0; t < g.count; ++t) v = div255(v * op[t].keep[k] + op[t].part[k]);
        p[k] = static_cast<uint8_t>(v);
    }
#endif
}

// Each blended group as it turns out over 0, worked out by the same blends, so that a row over
// pixels known to be 0 (a kept layer drawn whole) is simply set.
void buildOverZero(runImage& im) {
    for (int64_t i = 0; i < im.height; ++i) {
        for (int64_t g = 0; g < runGroups; ++g) {
            const runGroup& blended = im.groups[i][g];
            runGroup& set = im.overZero[i][g];
            set = blended;
            if (blended.kind != groupKind::blend) continue;
            uint8_t pixels[16] = {};
            drawGroup(im, blended, pixels);
            set.kind = groupKind::known;
            std::memcpy(set.known, pixels, sizeof pixels);
        }
    }
}

// The kept row for this pair and step if it has one (building it on the second meeting).
const runImage* runFor(const pairImage& st, int64_t step) {
    const runImage* im = runs().find({st.key, step}, [&st](runImage& fresh) {
        fresh.usable = layRun(fresh, st) && buildRun(fresh, st);
        if (fresh.usable) buildOverZero(fresh);
    });
    return im != nullptr && im->usable ? im : nullptr;
}

// Draws count pairs from a kept row, the first pair's image column 0 at canvas column x0 and
// its row 0 at canvas row y0; the whole row lies on the canvas's columns. Over the columns
// zero (the row's own, from x0) every pixel it reaches is 0.
void drawRun(canvas& cv, const runImage& im, int64_t x0, int64_t y0, int64_t count, interval zero) {
    const int64_t s = im.key.step;
    const int64_t lastPair = (count - 1) * s; // its image column 0, relative to the first's
    // The middle runs in whole groups from edge up to at most lastPair + 1.
    const int64_t groups = (lastPair + 1 - im.edge) / 4;
    const int64_t ending = im.edge + 4 * groups;
    const int64_t placement = ending - lastPair + 2;
    int64_t endFirst = im.edge / 4 + im.period / 4;
    for (int64_t k = 0; k < placement; ++k) endFirst += im.ends[k];
    const interval rows{std::max<int64_t>(y0 + im.inkRows.first, 0), std::min(y0 + im.inkRows.last, cv.h)};
    const int64_t periodGroups = im.period / 4;
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const runGroup* blended = im.groups[y - y0];
        const runGroup* set = im.overZero[y - y0];
        uint8_t* p = at(cv, x0, y);
        int64_t c = 0;
        // Group g of the row's groups, at column c.
        const auto draw = [&](int64_t g) {
            drawGroup(im, (c >= zero.first && c + 4 <= zero.last ? set : blended)[g], p + 4 * c);
            c += 4;
        };
        for (int64_t g = 0; g < im.edge / 4; ++g) draw(g);
        for (int64_t g = 0, phase = 0; g < groups; ++g) {
            draw(im.edge / 4 + phase);
            if (++phase == periodGroups) phase = 0;
        }
        for (int64_t g = 0; g < im.ends[placement]; ++g) draw(endFirst + g);
    }
}

// The centres of the k-th pair of a row.
ellipse movedBy(ellipse e, double dx) {
    e.cx += dx;
    return e;
}

// Whether centre x and every centre step further up to count steps keep the same fractional
// part: a multiple of 2^-12 below 2^40 sums exactly.
bool exactSteps(double x, double step, int64_t count) {
    const double fraction = (x - floorOf(x)) * 4096;
    return x >= 0 && fraction == floorOf(fraction) && x + static_cast<double>(count) * step < 0x1p40;
}

// One pair, from its kept image if it has one.
void pairOnce(canvas& cv, shade under, const ellipse& u, shade over, const ellipse& o) {
    if (drawPair(cv, under, u, over, o)) return;
    drawOval(cv, under, u.cx, u.cy, u.rx, u.ry);
    drawOval(cv, over, o.cx, o.cy, o.rx, o.ry);
}

// Draws the pairs from `from` on from a kept row as far as they may be (those whose image
// starts left of the canvas one by one before it); returns the first pair not drawn, `from`
// when none was.
int64_t drawRunFrom(canvas& cv, shade under, const ellipse& u, shade over, const ellipse& o, double step,
                    int64_t from, int64_t count) {
    const auto s = static_cast<int64_t>(step);
    const pairImage* st = pairFor(under, movedBy(u, static_cast<double>(from) * step), over,
                                  movedBy(o, static_cast<double>(from) * step));
    const runImage* im = st == nullptr ? nullptr : runFor(*st, s);
    if (im == nullptr) return from;
    const int64_t x0 = static_cast<int64_t>(u.cx + static_cast<double>(from) * step) + im->left;
    const int64_t lead = x0 < 0 ? (s - 1 - x0) / s : 0;
    const int64_t start = from + lead;
    const int64_t left = x0 + lead * s;               // the run's first image column on the canvas
    const int64_t room = cv.w - left - im->width - 3; // the groups' overhang included
    const int64_t n = room < 0 ? 0 : std::min(count - start, room / s + 1);
    if (n < 2 || (n - 1) * s < im->edge + im->width + 4) return from;
    // Each pair's boxes where the first one's are, moved by the step, so the first one's fit
    // stands for all.
    const double first = static_cast<double>(start) * step;
    const ellipse a = movedBy(u, first), b = movedBy(o, first);
    const interval uRows = ovalSpan(a.cy, a.ry, cv.h);
    const interval oRows = ovalSpan(b.cy, b.ry, cv.h);
    const interval uCols = ovalSpan(a.cx, a.rx, cv.w);
    const interval oCols = ovalSpan(b.cx, b.rx, cv.w);
    const int64_t y0 = static_cast<int64_t>(a.cy) + im->top;
    if (!fits(cv, *st, st->underInk, uRows, uCols, left, y0) ||
        !fits(cv, *st, st->overInk, oRows, oCols, left, y0))
        return from;
    for (int64_t k = 1; k < n; ++k) {
        const double x = static_cast<double>(k) * step;
        const interval uk = ovalSpan(a.cx + x, a.rx, cv.w);
        const interval ok = ovalSpan(b.cx + x, b.rx, cv.w);
        if (uk.first != uCols.first + k * s || uk.last != uCols.last + k * s ||
            ok.first != oCols.first + k * s || ok.last != oCols.last + k * s)
            return from;
    }
    for (int64_t k = from; k < start; ++k) {
        const double x = static_cast<double>(k) * step;
        pairOnce(cv, under, movedBy(u, x), over, movedBy(o, x));
    }
    // The columns the row's groups reach, its overhang included, and its rows with ink.
    const interval reach{left, std::min(cv.w, left + (n - 1) * s + im->width + 4)};
    const interval zero = untouchedColumns(
        cv, {std::max<int64_t>(y0 + im->inkRows.first, 0), std::min(y0 + im->inkRows.last, cv.h)}, reach);
    const interval rows{std::min(uRows.first, oRows.first), std::max(uRows.last, oRows.last)};
    touch(cv, rows, {std::min(uCols.first, oCols.first), std::max(uCols.last, oCols.last) + (n - 1) * s});
    drawRun(cv, *im, left, y0, n, {zero.first - left, zero.last - left});
    countPairs(*st, n);
    if (!zero.empty()) ++pathsTaken.pileRowsOverZero;
    return start + n;
}

} // namespace

void ovalPair(canvas& cv, shade under, ellipse u, shade over, ellipse o) {
    if (cv.recording)
        return recordCall(
            cv, {shapeKind::ovalPair, under, over, {}, {u.cx, u.cy, u.rx, u.ry, o.cx, o.cy, o.rx, o.ry}, {}});
    if (cv.substitute) {
        if (cv.substitute->ovalPair) return cv.substitute->ovalPair(cv, under, u, over, o);
        cv.substitute->oval(cv, under, u.cx, u.cy, u.rx, u.ry);
        return cv.substitute->oval(cv, over, o.cx, o.cy, o.rx, o.ry);
    }
    pairOnce(cv, under, u, over, o);
}

void ovalPairs(canvas& cv, shade under, ellipse u, shade over, ellipse o, double step, int64_t count) {
    if (cv.recording) return recordPairs(cv, under, u, over, o, step, count);
    // Rows kept for whole steps only, where every pair has the same image; recorded pair by
    // pair, so that a kept layer tells which of them changed.
    bool kept = cv.substitute == nullptr && step >= runStepMin && step <= runStepMax &&
                step == floorOf(step) && count >= 8 && exactSteps(u.cx, step, count) &&
                exactSteps(o.cx, step, count);
    int64_t k = 0;
    while (k < count) {
        if (kept) {
            const int64_t next = drawRunFrom(cv, under, u, over, o, step, k, count);
            kept = next > k;
            if (kept) {
                k = next;
                continue;
            }
        }
        const double x = static_cast<double>(k) * step;
        ovalPair(cv, under, movedBy(u, x), over, movedBy(o, x));
        ++k;
    }
}

} // namespace nivalo
