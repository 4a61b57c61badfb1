#include "draw/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "draw/blend.h"
#include "draw/raster.h"
#include "scene/helpers.h"

namespace nivalo {

namespace {

bool tracked(const canvas& cv) {
    return cv.chunkWords > 0 && cv.touched.size() == static_cast<size_t>(cv.h * cv.chunkWords);
}

region unite(region a, region b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Sets up the record of drawn chunks: 16 columns each, wider on a canvas so wide that a row
// would need more than eight words of them. Narrow chunks keep the erasing close to what small
// shapes scattered over a large surface really drew.
void track(canvas& cv) {
    constexpr int64_t mostWords = 8;
    cv.chunkShift = 4;
    while (((cv.w + (int64_t{1} << cv.chunkShift) - 1) >> cv.chunkShift) > 64 * mostWords) ++cv.chunkShift;
    const int64_t chunks = (cv.w + (int64_t{1} << cv.chunkShift) - 1) >> cv.chunkShift;
    cv.chunkWords = std::max<int64_t>(1, (chunks + 63) / 64);
    cv.touched.assign(static_cast<size_t>(cv.h * cv.chunkWords), 0);
}

// Erases the chunks recorded for one row and forgets them.
void clearRow(canvas& cv, int64_t y) {
    uint64_t* words = cv.touched.data() + y * cv.chunkWords;
    for (int64_t word = 0; word < cv.chunkWords; ++word) {
        uint64_t mask = words[word];
        words[word] = 0;
        while (mask != 0) {
            const int first = std::countr_zero(mask);
            const int count = std::countr_one(mask >> first);
            const int64_t chunk = 64 * word + first;
            const int64_t left = std::min(cv.w, chunk << cv.chunkShift);
            const int64_t right = std::min(cv.w, (chunk + count) << cv.chunkShift);
            std::memset(at(cv, left, y), 0, static_cast<size_t>(4 * (right - left)));
            mask = count + first >= 64 ? 0 : mask & (~uint64_t{0} << (first + count));
        }
    }
}

// ---- oval ----

// The fixed quantities of one oval. The coverage at normalised distance d is
// k = clamp(0.55 + (1 - d) * rim, 0, 1) and the painted alpha trunc(A * k). Squared distances
// at or below full are certainly painted at the colour's own alpha, those at or above out
// certainly at 0; only the thin band between needs the distance itself. Both bounds keep a
// margin far above the rounding of the squared distance (formed with a multiplication by 1 / rx
// instead of a division), so the result matches evaluating every pixel exactly.
struct ovalShape {
    blender solid;
    uint64_t colour = 0; // colourLanes of the colour
    double alpha = 0;    // A
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
    double inverseRx = 0;
    double rim = 0;
    double full = -1; // squared normalised distance; negative when no pixel is fully covered
    double out = 0;
    double outRoot = 0; // the square root of out
    double slack = 0;   // how far A * k and d stay from a decision for the square root to serve
};

ovalShape ovalFor(shade c, double cx, double cy, double rx, double ry) {
    constexpr double margin = 1e-7;
    ovalShape o;
    o.solid = blenderFor(c);
    o.colour = colourLanes(c);
    o.alpha = c.a;
    o.cx = cx;
    o.cy = cy;
    o.rx = rx;
    o.ry = ry;
    // Capped so that a centre exactly on a column still gives 0, not 0 * infinity, for a
    // subnormal radius; every other offset overflows to infinity either way.
    o.inverseRx = std::min(1 / rx, std::numeric_limits<double>::max());
    o.rim = std::min(rx, ry);
    const double inner = 1 - 0.45 / o.rim - margin;
    if (inner > 0) o.full = inner * inner;
    const double outer = std::clamp(1 + (0.55 - 1.0 / c.a) / o.rim, 0.0, 1.2) + margin;
    o.out = outer * outer;
    o.outRoot = outer;
    o.slack = 1e-9 * (1 + o.rim);
    return o;
}

// Whether the square root of the approximate squared distance may stand in for the library's
// distance: they differ by a few units in the last place at most, which moves A * k by far less
// than slack. Only where that could carry A * k across a whole number, or the distance across
// 1.2, is the exact distance needed for the same result.
bool rootIsSafe(double d, double alphaCoverage, double slack) {
    // alphaCoverage lies in [0, 255], so the conversion rounds down.
    const double fraction = alphaCoverage - static_cast<double>(static_cast<int32_t>(alphaCoverage));
    return std::abs(d - 1.2) > slack && fraction > slack && fraction < 1 - slack;
}

// The painted alpha of a rim pixel, trunc(A * k) with the library's distance; dx = x + 0.5 - cx.
inline uint32_t rimAlpha(const ovalShape& o, double dx, double ny, double q) {
    double d = std::sqrt(q);
    double v = o.alpha * clampTo(0.55 + (1 - d) * o.rim, 0, 1);
    if (!rootIsSafe(d, v, o.slack)) {
        d = distance(0, 0, dx / o.rx, ny);
        v = o.alpha * clampTo(0.55 + (1 - d) * o.rim, 0, 1);
    }
    return d < 1.2 ? static_cast<uint32_t>(v) : 0;
}

// Pixels [from, to) of row y, each classified on its own.
void rimRun(canvas& cv, const ovalShape& o, int64_t y, double ny, int64_t from, int64_t to) {
    uint8_t* p = at(cv, from, y);
    const double ny2 = ny * ny;
    for (int64_t x = from; x < to; ++x, p += 4) {
        const double dx = static_cast<double>(x) + 0.5 - o.cx;
        const double nx = dx * o.inverseRx;
        const double q = nx * nx + ny2;
        if (!(q < o.out)) continue;
        if (q <= o.full) {
            blendPixel(o.solid, p);
            continue;
        }
        const uint32_t a = rimAlpha(o, dx, ny, q);
        if (a != 0) blendPixel(blenderAt(o.colour, a), p);
    }
}

double squared(const ovalShape& o, int64_t x, double ny) {
    const double nx = (static_cast<double>(x) + 0.5 - o.cx) * o.inverseRx;
    return nx * nx + ny * ny;
}

// The columns [first, last) of a run, from unrounded bounds (possibly non-finite or reversed)
// widened to whole columns: first rounded down, last up.
span chordWithin(double first, double last, span inside) {
    const auto lo = static_cast<double>(inside.first);
    const auto hi = static_cast<double>(inside.last);
    // Clamped into the run first, so converting rounds toward zero on values >= 0: rounding
    // down for the first bound, and one more column covers rounding up for the last.
    const auto a = static_cast<int64_t>(clampTo(first, lo, hi));
    const auto b = static_cast<int64_t>(clampTo(last, lo, hi - 1)) + 1;
    return {a, std::max(a, b)};
}

// The columns of row (normalised offset ny) whose squared distance may lie below limit, from
// the half-width of the ellipse's chord, padded well beyond any rounding of it.
span chord(const ovalShape& o, double ny, double limit, span cols) {
    const double half = o.rx * std::sqrt(limit - ny * ny);
    const double centre = o.cx - 0.5;
    const double pad = 1 + 1e-9 * (std::abs(centre) + half);
    return chordWithin(centre - half - pad, centre + half + pad, cols);
}

// One row: the rim band on each side pixel by pixel, the fully covered middle as one run. The
// middle is trimmed until its ends are certainly inside; the squared distance only grows away
// from the centre, so then every pixel between them is too.
void ovalRow(canvas& cv, const ovalShape& o, int64_t y, span cols) {
    const double ny = (static_cast<double>(y) + 0.5 - o.cy) / o.ry;
    if (!(ny * ny < o.out)) return;
    const span outer = chord(o, ny, o.out, cols);
    span inner{outer.first, outer.first};
    if (ny * ny < o.full) {
        inner = chord(o, ny, o.full, outer);
        while (!inner.empty() && !(squared(o, inner.first, ny) <= o.full)) ++inner.first;
        while (!inner.empty() && !(squared(o, inner.last - 1, ny) <= o.full)) --inner.last;
        if (inner.empty()) inner = {outer.first, outer.first};
    }
    rimRun(cv, o, y, ny, outer.first, inner.first);
    blendRun(o.solid, at(cv, inner.first, y), inner.last - inner.first);
    rimRun(cv, o, y, ny, inner.last, outer.last);
}

// The alpha one pixel of the oval gets (0: none); dx = x + 0.5 - cx, ny as in ovalRow.
uint32_t ovalAlpha(const ovalShape& o, double dx, double ny) {
    const double nx = dx * o.inverseRx;
    const double q = nx * nx + ny * ny;
    if (!(q < o.out)) return 0;
    if (q <= o.full) return static_cast<uint32_t>(o.alpha);
    return rimAlpha(o, dx, ny, q);
}

// ---- oval stamps ----
//
// Piles draw the same oval over and over: every bin of equal depth on a ledge has the same
// radii, alpha and fractional centre. A pixel's alpha depends only on those and on its offset
// from the centre's whole-pixel part (for a centre at or right of and below 0, x + 0.5 - cx and
// (x - floor(cx)) + 0.5 - (cx - floor(cx)) are the same real number, both exactly rounded), so
// an oval seen twice is kept as a small image of alphas and then only blended.

constexpr int64_t stampSlots = 256;
constexpr int64_t smallOval = 81;     // pixels in the box, below which an oval is drawn plainly
constexpr int64_t stampPixels = 2048; // larger ovals are drawn directly
constexpr int64_t stampRows = 72;

struct stampKey {
    double rx = 0;
    double ry = 0;
    double fx = 0;
    double fy = 0;
    uint32_t alpha = 0;
    bool operator==(const stampKey&) const = default;
};

struct stamp {
    stampKey key;       // the oval whose alphas are kept, once built
    stampKey candidate; // the last oval met here, kept if it comes again
    bool built = false;
    int64_t top = 0;  // first row, relative to floor(cy)
    int64_t left = 0; // first column, relative to floor(cx)
    int64_t width = 0;
    int64_t height = 0;
    span runs[stampRows]; // per row, the columns with alpha > 0, relative to left
    uint8_t alphas[stampPixels];
};

// Shared by all canvases (the images do not depend on one) and made once, on first use; only
// the one thread that draws touches it.
std::vector<stamp>& stamps() {
    static std::vector<stamp> all(stampSlots);
    return all;
}

size_t slotOf(const stampKey& k) {
    uint64_t h = k.alpha;
    for (const double v : {k.rx, k.ry, k.fx, k.fy}) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
    }
    return static_cast<size_t>(h >> 56) % stampSlots;
}

void buildStamp(stamp& st, shade c) {
    const ovalShape o = ovalFor(c, st.key.fx, st.key.fy, st.key.rx, st.key.ry);
    for (int64_t i = 0; i < st.height; ++i) {
        const double ny = (static_cast<double>(st.top + i) + 0.5 - o.cy) / o.ry;
        span run{st.width, 0};
        for (int64_t j = 0; j < st.width; ++j) {
            const double dx = static_cast<double>(st.left + j) + 0.5 - o.cx;
            const uint32_t a = ovalAlpha(o, dx, ny);
            st.alphas[i * st.width + j] = static_cast<uint8_t>(a);
            if (a != 0) run = {std::min(run.first, j), j + 1};
        }
        st.runs[i] = run.first < run.last ? run : span{0, 0};
    }
    st.built = true;
}

// The stamp for this oval if it has one (building it on the second meeting), else null.
const stamp* stampFor(shade c, double cx, double cy, double rx, double ry) {
    if (!(cx >= 0 && cy >= 0 && cx < 0x1p40 && cy < 0x1p40)) return nullptr;
    const double x0 = floorOf(cx);
    const double y0 = floorOf(cy);
    const stampKey key{rx, ry, cx - x0, cy - y0, c.a};
    const double left = floorOf(key.fx - rx - 1) - 1;
    const double top = floorOf(key.fy - ry - 1) - 1;
    const double width = floorOf(key.fx + rx + 2) + 2 - left;
    const double height = floorOf(key.fy + ry + 2) + 2 - top;
    if (!(height <= stampRows && width * height <= stampPixels)) return nullptr;
    stamp& st = stamps()[slotOf(key)];
    if (st.built && st.key == key) return &st;
    // A kept image gives way only to an oval met twice, so one-off ovals (moving particles)
    // pass through without pushing out the piles'.
    if (!(st.candidate == key)) {
        st.candidate = key;
        return nullptr;
    }
    st.key = key;
    st.left = static_cast<int64_t>(left);
    st.top = static_cast<int64_t>(top);
    st.width = static_cast<int64_t>(width);
    st.height = static_cast<int64_t>(height);
    buildStamp(st, c);
    return &st;
}

// Blends n pixels from p with the colour at per-pixel alphas (0 leaves a pixel as it is).
void blendAlphas(uint64_t colour, const uint8_t* alphas, uint8_t* p, int64_t n) {
    int64_t i = 0;
#if defined(__SSE2__)
    const uint32_t packed = narrow(colour);
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i bias = _mm_set1_epi16(127);
    const __m128i tint = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(packed)), zero);
    for (; i + 4 <= n; i += 4) {
        int32_t four;
        std::memcpy(&four, alphas + i, 4);
        __m128i a = _mm_cvtsi32_si128(four);
        a = _mm_unpacklo_epi8(a, a);
        a = _mm_unpacklo_epi16(a, a); // each alpha four times, pixel by pixel
        const __m128i aLo = _mm_unpacklo_epi8(a, zero);
        const __m128i aHi = _mm_unpackhi_epi8(a, zero);
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), _mm_sub_epi16(full, aLo));
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), _mm_sub_epi16(full, aHi));
        lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_mullo_epi16(tint, aLo), bias));
        hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_mullo_epi16(tint, aHi), bias));
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        if (alphas[i] != 0) blendPixel(blenderAt(colour, alphas[i]), p + 4 * i);
    }
}

// Draws the oval from its stamp; false when the stamp does not cover the oval's box.
bool drawStamp(canvas& cv, const stamp& st, uint64_t colour, double cx, double cy, span rows, span cols) {
    const auto x0 = static_cast<int64_t>(cx);
    const auto y0 = static_cast<int64_t>(cy);
    const int64_t left = x0 + st.left;
    const int64_t top = y0 + st.top;
    if (rows.first < top || rows.last > top + st.height || cols.first < left || cols.last > left + st.width)
        return false;
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const int64_t i = y - top;
        const span run = st.runs[i];
        const int64_t from = std::max(run.first, cols.first - left);
        const int64_t end = std::min(st.width, cols.last - left);
        // Widened to whole groups of four where the row allows: alpha 0 leaves a pixel as it was.
        const int64_t to = std::min(end, from + ((std::min(run.last, end) - from + 3) & ~int64_t{3}));
        if (from < to)
            blendAlphas(colour, st.alphas + i * st.width + from, at(cv, left + from, y), to - from);
    }
    return true;
}

// The pixels of run whose centres lie less than radius from centre (a little more, never
// less): those further out have a squared normalised distance of at least out.
span reach(double centre, double radius, span run) {
    const double r = radius * (1 + 1e-9) + 1e-9 * (1 + std::abs(centre));
    const double first = floorOf(centre - 0.5 - r) + 1;
    const double last = -floorOf(-(centre - 0.5 + r)); // rounded up
    const span s = {
        static_cast<int64_t>(clampTo(first, static_cast<double>(run.first), static_cast<double>(run.last))),
        static_cast<int64_t>(clampTo(last, static_cast<double>(run.first), static_cast<double>(run.last)))};
    return s;
}

// Draws the oval o describes (valid radii, a colour with alpha > 0) at its centre o.cx, o.cy.
void drawShape(canvas& cv, const ovalShape& o) {
    const span rows = clipped(truncated(o.cy - o.ry - 1), truncated(o.cy + o.ry + 2), cv.h);
    const span cols = clipped(truncated(o.cx - o.rx - 1), truncated(o.cx + o.rx + 2), cv.w);
    if (rows.empty() || cols.empty()) return;
    if ((rows.last - rows.first) * (cols.last - cols.first) <= smallOval) {
        // A dot or a disc of a line: too few pixels for spans or kept images to pay. Only the
        // pixels that can get any alpha are visited.
        const span near = reach(o.cy, o.ry * o.outRoot, rows);
        const span across = reach(o.cx, o.rx * o.outRoot, cols);
        if (near.empty() || across.empty()) return;
        touch(cv, near, across);
        warm(cv, near, across);
        for (int64_t y = near.first; y < near.last; ++y) {
            rimRun(cv, o, y, (static_cast<double>(y) + 0.5 - o.cy) / o.ry, across.first, across.last);
        }
        return;
    }
    touch(cv, rows, cols);
    warm(cv, rows, cols);
    for (int64_t y = rows.first; y < rows.last; ++y) ovalRow(cv, o, y, cols);
}

// Draws the oval from a kept image if it has one; false when it must be drawn directly. Tried
// before the oval's own quantities are worked out, which a kept image does not need.
bool drawKept(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    const span rows = clipped(truncated(cy - ry - 1), truncated(cy + ry + 2), cv.h);
    const span cols = clipped(truncated(cx - rx - 1), truncated(cx + rx + 2), cv.w);
    if (rows.empty() || cols.empty() || (rows.last - rows.first) * (cols.last - cols.first) <= smallOval)
        return false;
    const stamp* st = stampFor(c, cx, cy, rx, ry);
    if (st == nullptr) return false;
    touch(cv, rows, cols);
    warm(cv, rows, cols);
    return drawStamp(cv, *st, colourLanes(c), cx, cy, rows, cols);
}

void drawOval(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    if (!(rx > 0) || !(ry > 0) || c.a == 0) return;
    if (drawKept(cv, c, cx, cy, rx, ry)) return;
    drawShape(cv, ovalFor(c, cx, cy, rx, ry));
}

// ---- oval pairs ----
//
// Two ovals drawn one over the other again and again at other whole-pixel positions (the bins
// of a pile) are kept as one image of both ovals, so that each pixel is loaded once, blended
// with the lower oval and then the upper one in registers and stored once, and where the upper
// oval is opaque simply set. Each oval's alphas are taken relative to its own centre's
// whole-pixel part, as in its single kept image, so the pixels are those of two oval calls.

constexpr int64_t pairPlaces = 8; // of two images each
constexpr int64_t pairRows = 72;
constexpr int64_t pairPixels = 1024;

struct pairKey {
    stampKey under;
    stampKey over;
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

rowPlan planRow(span solid, int64_t from, int64_t to, int64_t limit) {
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
    span ink;           // where either alpha is > 0
    span solid;         // a run where the upper alpha is 255 (possibly empty)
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

struct pairStamp {
    pairKey key; // the pair kept, once built
    bool built = false;
    uint64_t used = 0; // when last drawn from (useClock)
    int64_t top = 0;   // first row and column, relative to the lower centre's whole-pixel part
    int64_t left = 0;
    int64_t width = 0;
    int64_t height = 0;
    region underInk; // where each oval's alpha is > 0, in the image's columns and rows
    region overInk;
    uint32_t opaque = 0; // the upper colour at alpha 255, as a pixel
    pairRow rows[pairRows];
    pairLayer under;
    pairLayer over;
};

// The pairs that share a place: a kept image gives way only to a pair met twice in a row here,
// so one-off pairs pass through without pushing out a pile's, and then the one drawn from
// longer ago. Two per place, so that two piles whose pairs meet here take turns without
// rebuilding.
struct pairSet {
    pairKey candidate; // the last pair met here, kept if it comes again
    pairStamp ways[2];
};

uint64_t useClock() {
    static uint64_t now = 0;
    return ++now;
}

// Shared by all canvases and made once, on first use; only the one thread that draws touches
// them.
std::vector<pairSet>& pairSets() {
    static std::vector<pairSet> all(pairPlaces);
    return all;
}

// Stirs every bit of x into every other (the finish of splitmix64): keys that differ only in
// the last bits of a centre's fraction, as piles at other heights do, land apart.
uint64_t stir(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

size_t slotOf(const pairKey& k) {
    uint64_t h = stir((static_cast<uint64_t>(k.dx) << 32) ^ static_cast<uint64_t>(k.dy));
    for (const shade c : {k.lower, k.upper})
        h = stir(h ^ (uint32_t{c.b} | (uint32_t{c.g} << 8) | (uint32_t{c.r} << 16) | (uint32_t{c.a} << 24)));
    for (const stampKey* s : {&k.under, &k.over}) {
        for (const double v : {s->rx, s->ry, s->fx, s->fy}) {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            h = stir(h ^ bits);
        }
    }
    return static_cast<size_t>(h % pairPlaces);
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

void buildRow(pairStamp& st, const ovalShape& u, const ovalShape& o, int64_t i) {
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
        if (b == 255 && row.solid.empty()) row.solid = {j, j + 1};
        if (b == 255 && row.solid.last == j) row.solid.last = j + 1;
    }
    if (row.ink.empty()) row.ink = {0, 0};
    row.whole = planRow(row.solid, row.ink.first, row.ink.last, st.width);
    row.even = (row.whole.split - row.ink.first) % 4 == 0 && (row.whole.last - row.whole.fillEnd) % 4 == 0;
    st.rows[i] = row;
}

void buildPair(pairStamp& st) {
    const stampKey& a = st.key.under;
    const stampKey& b = st.key.over;
    const ovalShape u = ovalFor(st.key.lower, a.fx, a.fy, a.rx, a.ry);
    const ovalShape o = ovalFor(st.key.upper, b.fx, b.fy, b.rx, b.ry);
    st.underInk = st.overInk = {};
    st.opaque = narrow(colourLanes(st.key.upper));
    for (int64_t i = 0; i < st.height; ++i) buildRow(st, u, o, i);
    st.built = true;
}

// The kept image of this pair if it has one (building it on the second meeting), else null.
const pairStamp* pairFor(shade under, const ellipse& u, shade over, const ellipse& o) {
    for (const ellipse* e : {&u, &o}) {
        if (!(e->cx >= 0 && e->cy >= 0 && e->cx < 0x1p40 && e->cy < 0x1p40)) return nullptr;
    }
    const double ux = floorOf(u.cx), uy = floorOf(u.cy), dx = floorOf(o.cx) - ux, dy = floorOf(o.cy) - uy;
    const stampKey a{u.rx, u.ry, u.cx - ux, u.cy - uy, under.a};
    const stampKey b{o.rx, o.ry, o.cx - (ux + dx), o.cy - (uy + dy), over.a};
    // Both single images' boxes, the upper one moved by the offset between the centres.
    const double left = std::min(floorOf(a.fx - a.rx - 1), dx + floorOf(b.fx - b.rx - 1)) - 1;
    const double top = std::min(floorOf(a.fy - a.ry - 1), dy + floorOf(b.fy - b.ry - 1)) - 1;
    const double right = std::max(floorOf(a.fx + a.rx + 2), dx + floorOf(b.fx + b.rx + 2)) + 2;
    const double bottom = std::max(floorOf(a.fy + a.ry + 2), dy + floorOf(b.fy + b.ry + 2)) + 2;
    const double width = right - left;
    const double height = bottom - top;
    if (!(height <= pairRows && width * height <= pairPixels)) return nullptr;
    const pairKey key{a, b, under, over, static_cast<int64_t>(dx), static_cast<int64_t>(dy)};
    pairSet& set = pairSets()[slotOf(key)];
    for (pairStamp& way : set.ways) {
        if (way.built && way.key == key) {
            way.used = useClock();
            return &way;
        }
    }
    if (!(set.candidate == key)) {
        set.candidate = key;
        return nullptr;
    }
    pairStamp& st = set.ways[set.ways[0].used <= set.ways[1].used ? 0 : 1];
    st.used = useClock();
    st.key = key;
    st.left = static_cast<int64_t>(left);
    st.top = static_cast<int64_t>(top);
    st.width = static_cast<int64_t>(width);
    st.height = static_cast<int64_t>(height);
    buildPair(st);
    return &st;
}

// Whether an oval drawn over rows x cols (its box clipped to the canvas) gets exactly its part
// of the image placed at (x0, y0): the image covers the box, and none of the oval's alphas that
// land on the canvas lie outside the box (which a plain oval would not draw).
bool fits(const canvas& cv, const pairStamp& st, region ink, span rows, span cols, int64_t x0, int64_t y0) {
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

#if defined(__SSE2__)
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
inline void blendSpan(const pairStamp& st, bool under, bool over, int64_t index, uint8_t* p, int64_t n) {
    const uint16_t* uk = st.under.keep + 4 * index;
    const uint16_t* up = st.under.part + 4 * index;
    const uint16_t* ok = st.over.keep + 4 * index;
    const uint16_t* op = st.over.part + 4 * index;
    int64_t i = 0;
#if defined(__SSE2__)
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
#if defined(__SSE2__)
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
void pairRun(const pairStamp& st, int64_t i, uint8_t* p, int64_t from, int64_t to, int64_t limit) {
    const pairRow& row = st.rows[i];
    const int64_t index = i * st.width + from;
    const rowPlan plan = planRow(row.solid, from, to, limit);
    blendSpan(st, row.under, row.over, index, p, plan.split - from);
    fillSpan(st.opaque, p + 4 * (plan.split - from), plan.fillEnd - plan.split);
    const int64_t k = plan.fillEnd - from;
    blendSpan(st, row.under, row.over, index + k, p + 4 * k, plan.last - plan.fillEnd);
}

// Blends four pixels at p with image pixels index.. of both ovals.
inline void blendFour(const pairStamp& st, int64_t index, uint8_t* p) {
#if defined(__SSE2__)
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
inline void plannedRow(const pairStamp& st, int64_t i, uint8_t* p) {
    const pairRow& row = st.rows[i];
    const int64_t index = i * st.width;
    for (int64_t j = row.ink.first; j < row.whole.split; j += 4) blendFour(st, index + j, p + 4 * j);
    fillSpan(st.opaque, p + 4 * row.whole.split, row.whole.fillEnd - row.whole.split);
    for (int64_t j = row.whole.fillEnd; j < row.whole.last; j += 4) blendFour(st, index + j, p + 4 * j);
}

// Draws the pair from its kept image; false when it must be drawn as two ovals.
bool drawPair(canvas& cv, shade under, const ellipse& u, shade over, const ellipse& o) {
    if (!(u.rx > 0 && u.ry > 0 && o.rx > 0 && o.ry > 0) || under.a == 0 || over.a == 0) return false;
    const span uRows = clipped(truncated(u.cy - u.ry - 1), truncated(u.cy + u.ry + 2), cv.h);
    const span uCols = clipped(truncated(u.cx - u.rx - 1), truncated(u.cx + u.rx + 2), cv.w);
    const span oRows = clipped(truncated(o.cy - o.ry - 1), truncated(o.cy + o.ry + 2), cv.h);
    const span oCols = clipped(truncated(o.cx - o.rx - 1), truncated(o.cx + o.rx + 2), cv.w);
    const bool uOff = uRows.empty() || uCols.empty();
    const bool oOff = oRows.empty() || oCols.empty();
    if (uOff && oOff) return true; // neither would draw a pixel
    const pairStamp* st = pairFor(under, u, over, o);
    if (st == nullptr) return false;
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
    const span rows{std::max<int64_t>(y0 + ink.top, 0), std::min(y0 + ink.bottom, cv.h)};
    const int64_t first = std::max<int64_t>(-x0, 0); // image columns on the canvas
    const int64_t limit = std::min(st->width, cv.w - x0);
    const span cols{x0 + std::max(first, ink.left), x0 + std::min(limit, ink.right)};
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
constexpr int64_t runStepMin = 4;
constexpr int64_t runStepMax = 16;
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
    runKey key; // the row kept, once built
    bool built = false;
    uint64_t used = 0;   // when last drawn from (useClock)
    bool usable = false; // built, and within the limits above
    int64_t width = 0;   // the pair image's
    int64_t height = 0;
    int64_t top = 0;
    int64_t left = 0;
    span inkRows;         // image rows with any alpha
    int64_t edge = 0;     // first columns [0, edge) of the first pair's image, a multiple of 4
    int64_t period = 0;   // a multiple of both 4 and the step
    int64_t ends[4] = {}; // groups of the last columns, for each placement
    runGroup groups[runRows][runGroups];
    laneOp ops[runOpCap];
    int64_t opCount = 0;
};

// The kept rows, any in any place, and the rows last met without one: a row is kept once met
// twice, in place of the one drawn from longest ago.
struct runCache {
    runImage images[runSlots];
    runKey candidates[runSlots];
    int64_t next = 0; // the candidate to give way next
};

runCache& runs() {
    static const std::unique_ptr<runCache> cache = std::make_unique<runCache>();
    return *cache;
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
pixelChain chainOf(const pairStamp& st, int64_t i, const int64_t* m, int64_t n) {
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
bool buildGroup(runImage& im, const pairStamp& st, int64_t i, int64_t c, int64_t jFirst, int64_t jLast,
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
bool buildRun(runImage& im, const pairStamp& st) {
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
bool layRun(runImage& im, const pairStamp& st) {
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

// The kept row for this pair and step if it has one (building it on the second meeting).
const runImage* runFor(const pairStamp& st, int64_t step) {
    const runKey key{st.key, step};
    runCache& cache = runs();
    runImage* oldest = &cache.images[0];
    for (runImage& im : cache.images) {
        if (im.built && im.key == key) {
            im.used = useClock();
            return im.usable ? &im : nullptr;
        }
        if (im.used < oldest->used) oldest = &im;
    }
    if (std::find(std::begin(cache.candidates), std::end(cache.candidates), key) ==
        std::end(cache.candidates)) {
        cache.candidates[cache.next] = key;
        cache.next = (cache.next + 1) % runSlots;
        return nullptr;
    }
    runImage& im = *oldest;
    im.used = useClock();
    im.key = key;
    im.built = true;
    im.usable = layRun(im, st) && buildRun(im, st);
    return im.usable ? &im : nullptr;
}

inline void drawGroup(const runImage& im, const runGroup& g, uint8_t* p) {
    if (g.kind == groupKind::known) {
        std::memcpy(p, g.known, 16);
        return;
    }
    if (g.kind == groupKind::skip) return;
    const laneOp* op = im.ops + g.first;
#if defined(__SSE2__)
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

// Draws count pairs from a kept row, the first pair's image column 0 at canvas column x0 and
// its row 0 at canvas row y0; the whole row lies on the canvas's columns.
void drawRun(canvas& cv, const runImage& im, int64_t x0, int64_t y0, int64_t count) {
    const int64_t s = im.key.step;
    const int64_t lastPair = (count - 1) * s; // its image column 0, relative to the first's
    // The middle runs in whole groups from edge up to at most lastPair + 1.
    const int64_t groups = (lastPair + 1 - im.edge) / 4;
    const int64_t ending = im.edge + 4 * groups;
    const int64_t placement = ending - lastPair + 2;
    int64_t endFirst = im.edge / 4 + im.period / 4;
    for (int64_t k = 0; k < placement; ++k) endFirst += im.ends[k];
    const span rows{std::max<int64_t>(y0 + im.inkRows.first, 0), std::min(y0 + im.inkRows.last, cv.h)};
    const int64_t periodGroups = im.period / 4;
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const runGroup* row = im.groups[y - y0];
        uint8_t* p = at(cv, x0, y);
        int64_t c = 0;
        for (int64_t g = 0; g < im.edge / 4; ++g, c += 4) drawGroup(im, row[g], p + 4 * c);
        const runGroup* middle = row + im.edge / 4;
        for (int64_t g = 0, phase = 0; g < groups; ++g, c += 4) {
            drawGroup(im, middle[phase], p + 4 * c);
            if (++phase == periodGroups) phase = 0;
        }
        for (int64_t g = 0; g < im.ends[placement]; ++g, c += 4) drawGroup(im, row[endFirst + g], p + 4 * c);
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
    const pairStamp* st = pairFor(under, movedBy(u, static_cast<double>(from) * step), over,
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
    const span uRows = clipped(truncated(a.cy - a.ry - 1), truncated(a.cy + a.ry + 2), cv.h);
    const span oRows = clipped(truncated(b.cy - b.ry - 1), truncated(b.cy + b.ry + 2), cv.h);
    const span uCols = clipped(truncated(a.cx - a.rx - 1), truncated(a.cx + a.rx + 2), cv.w);
    const span oCols = clipped(truncated(b.cx - b.rx - 1), truncated(b.cx + b.rx + 2), cv.w);
    const int64_t y0 = static_cast<int64_t>(a.cy) + im->top;
    if (!fits(cv, *st, st->underInk, uRows, uCols, left, y0) ||
        !fits(cv, *st, st->overInk, oRows, oCols, left, y0))
        return from;
    for (int64_t k = 1; k < n; ++k) {
        const double x = static_cast<double>(k) * step;
        const span uk = clipped(truncated(a.cx + x - a.rx - 1), truncated(a.cx + x + a.rx + 2), cv.w);
        const span ok = clipped(truncated(b.cx + x - b.rx - 1), truncated(b.cx + x + b.rx + 2), cv.w);
        if (uk.first != uCols.first + k * s || uk.last != uCols.last + k * s ||
            ok.first != oCols.first + k * s || ok.last != oCols.last + k * s)
            return from;
    }
    for (int64_t k = from; k < start; ++k) {
        const double x = static_cast<double>(k) * step;
        pairOnce(cv, under, movedBy(u, x), over, movedBy(o, x));
    }
    const span rows{std::min(uRows.first, oRows.first), std::max(uRows.last, oRows.last)};
    touch(cv, rows, {std::min(uCols.first, oCols.first), std::max(uCols.last, oCols.last) + (n - 1) * s});
    drawRun(cv, *im, left, y0, n);
    return start + n;
}

// ---- line ----

// The range of disc indices 0..n of a line whose centre coordinate, moving from a to b, stays
// within [low, high]; a little wider than needed, never narrower.
span discsWithin(double a, double b, double low, double high, int64_t n) {
    const double delta = b - a;
    if (delta == 0) return (a >= low && a <= high) ? span{0, n + 1} : span{0, 0};
    double t0 = (low - a) / delta;
    double t1 = (high - a) / delta;
    if (t0 > t1) std::swap(t0, t1);
    const double count = static_cast<double>(n);
    return clipped(std::floor(t0 * count) - 1, std::ceil(t1 * count) + 2, n + 1);
}

void drawLine(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
    const double step = std::max(0.7, 0.52 * width);
    // Capped so that i / n stays exact; such a line is far longer than any screen anyway.
    const double discs = clamp(std::trunc(distance(x1, y1, x2, y2) / step), 1, 0x1p52);
    const auto n = static_cast<int64_t>(discs);
    // Only the discs that can reach the canvas are visited; the others would draw nothing.
    const double reach = std::max(0.0, width / 2) + 3;
    const span alongX = discsWithin(x1, x2, -reach, static_cast<double>(cv.w) + reach, n);
    const span alongY = discsWithin(y1, y2, -reach, static_cast<double>(cv.h) + reach, n);
    const int64_t first = std::max(alongX.first, alongY.first);
    const int64_t last = std::min(alongX.last, alongY.last);
    const double r = width / 2;
    if (!(r > 0) || c.a == 0) return;
    // Every disc is the same oval at another centre: its quantities are worked out once.
    ovalShape disc = ovalFor(c, 0, 0, r, r);
    for (int64_t i = first; i < last; ++i) {
        const double t = static_cast<double>(i) / discs;
        disc.cx = x1 + t * (x2 - x1);
        disc.cy = y1 + t * (y2 - y1);
        drawShape(cv, disc);
    }
}

// ---- triangle ----

// One edge's value e = (py - ya) * (xb - xa) - (px - xa) * (yb - ya), with the row's first
// product kept, so that each pixel costs the same operations in the same order as the formula.
struct edgeRow {
    double rowTerm = 0;
    double xa = 0;
    double dy = 0;

    double at(double px) const { return rowTerm - (px - xa) * dy; }
};

edgeRow edgeFor(double py, double xa, double ya, double xb, double yb) {
    return {(py - ya) * (xb - xa), xa, yb - ya};
}

void drawTriangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    for (const double v : {x1, y1, x2, y2, x3, y3}) {
        if (!std::isfinite(v)) return;
    }
    if (c.a == 0) return;
    const span rows = clipped(std::trunc(std::min({y1, y2, y3})), std::ceil(std::max({y1, y2, y3})), cv.h);
    const span cols = clipped(std::trunc(std::min({x1, x2, x3})), std::ceil(std::max({x1, x2, x3})), cv.w);
    if (rows.empty() || cols.empty()) return;
    touch(cv, rows, cols);
    const blender b = blenderFor(c);
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        const edgeRow a = edgeFor(py, x1, y1, x2, y2);
        const edgeRow e = edgeFor(py, x2, y2, x3, y3);
        const edgeRow f = edgeFor(py, x3, y3, x1, y1);
        uint8_t* p = at(cv, cols.first, y);
        for (int64_t x = cols.first; x < cols.last; ++x, p += 4) {
            const double px = static_cast<double>(x) + 0.5;
            const double e1 = a.at(px);
            const double e2 = e.at(px);
            const double e3 = f.at(px);
            if ((e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0)) blendPixel(b, p);
        }
    }
}

} // namespace

void touch(canvas& cv, span rows, span cols) {
    if (rows.empty() || cols.empty()) return;
    cv.drawn = unite(cv.drawn, {cols.first, rows.first, cols.last, rows.last});
    if (!tracked(cv)) return;
    const int64_t firstChunk = cols.first >> cv.chunkShift;
    const int64_t lastChunk = (cols.last - 1) >> cv.chunkShift;
    const int64_t firstWord = firstChunk >> 6;
    const int64_t lastWord = lastChunk >> 6;
    uint64_t* row = cv.touched.data() + rows.first * cv.chunkWords;
    if (firstWord == lastWord) {
        const uint64_t mask = (~uint64_t{0} << (firstChunk & 63)) & (~uint64_t{0} >> (63 - (lastChunk & 63)));
        for (int64_t y = rows.first; y < rows.last; ++y, row += cv.chunkWords) row[firstWord] |= mask;
        return;
    }
    const uint64_t head = ~uint64_t{0} << (firstChunk & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - (lastChunk & 63));
    for (int64_t y = rows.first; y < rows.last; ++y, row += cv.chunkWords) {
        row[firstWord] |= head;
        for (int64_t word = firstWord + 1; word < lastWord; ++word) row[word] = ~uint64_t{0};
        row[lastWord] |= tail;
    }
}

void warm(canvas& cv, span rows, span cols) {
#if defined(__GNUC__)
    for (int64_t y = rows.first; y < rows.last; ++y) {
        __builtin_prefetch(at(cv, cols.first, y), 1);
        __builtin_prefetch(at(cv, cols.last - 1, y), 1);
    }
#else
    (void)cv, (void)rows, (void)cols;
#endif
}

void blendRun(const blender& b, uint8_t* p, int64_t n) {
    if (b.solid) {
        for (int64_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &b.opaque, 4);
        return;
    }
    int64_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each channel in a 16-bit lane: the same sums and the same division.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i keep = _mm_set1_epi16(static_cast<short>(b.keep));
    const __m128i source = _mm_setr_epi16(static_cast<short>(b.lanes[0]), static_cast<short>(b.lanes[1]),
                                          static_cast<short>(b.lanes[2]), static_cast<short>(b.lanes[3]),
                                          static_cast<short>(b.lanes[0]), static_cast<short>(b.lanes[1]),
                                          static_cast<short>(b.lanes[2]), static_cast<short>(b.lanes[3]));
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), keep), source);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), keep), source);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) blendPixel(b, p + 4 * i);
}

shade shade::alpha(double v) const {
    shade out = *this;
    out.a = static_cast<uint8_t>(clamp(v, 0, 1) * 255);
    return out;
}

canvas newCanvas(int64_t w, int64_t h) {
    canvas c;
    c.w = std::max<int64_t>(0, w);
    c.h = std::max<int64_t>(0, h);
    c.storage = std::make_unique<uint8_t[]>(static_cast<size_t>(c.bytes()));
    c.pix = c.storage.get();
    track(c);
    return c;
}

canvas canvasOver(uint8_t* bits, int64_t w, int64_t h) {
    canvas c;
    c.w = std::max<int64_t>(0, w);
    c.h = std::max<int64_t>(0, h);
    c.pix = bits;
    c.unknown = true;
    track(c);
    return c;
}

void clear(canvas& cv) {
    if (cv.substitute) return cv.substitute->clear(cv);
    if (cv.pix == nullptr || cv.bytes() <= 0) {
        cv.drawn = cv.cleared = {};
        return;
    }
    if (cv.unknown || !tracked(cv)) {
        std::memset(cv.pix, 0, static_cast<size_t>(cv.bytes()));
        std::fill(cv.touched.begin(), cv.touched.end(), 0);
        cv.unknown = false;
        cv.cleared = {0, 0, cv.w, cv.h};
    } else {
        for (int64_t y = cv.drawn.top; y < cv.drawn.bottom; ++y) clearRow(cv, y);
        cv.cleared = cv.drawn;
    }
    cv.drawn = {};
}

region changed(const canvas& cv) {
    return unite(cv.cleared, cv.drawn);
}

void prefetch(canvas& cv, double x, double y, double r) {
    if (cv.pix == nullptr) return;
    const span rows = clipped(truncated(y - r - 1), truncated(std::min(y + r + 2, y - r + 63)), cv.h);
    const span cols = clipped(truncated(x - r - 1), truncated(x + r + 2), cv.w);
    if (!rows.empty() && !cols.empty()) warm(cv, rows, cols);
}

void pixel(canvas& cv, int64_t x, int64_t y, shade c) {
    if (cv.substitute) return cv.substitute->pixel(cv, x, y, c);
    if (x < 0 || x >= cv.w || y < 0 || y >= cv.h || c.a == 0) return;
    touch(cv, {y, y + 1}, {x, x + 1});
    blendPixel(blenderFor(c), at(cv, x, y));
}

void box(canvas& cv, shade c, double x, double y, double width, double height) {
    if (cv.substitute) return cv.substitute->box(cv, c, x, y, width, height);
    if (c.a == 0) return;
    const span rows = clipped(std::trunc(y), std::ceil(y + height), cv.h);
    const span cols = clipped(std::trunc(x), std::ceil(x + width), cv.w);
    if (rows.empty() || cols.empty()) return;
    touch(cv, rows, cols);
    const blender b = blenderFor(c);
    for (int64_t row = rows.first; row < rows.last; ++row) {
        blendRun(b, at(cv, cols.first, row), cols.last - cols.first);
    }
}

void oval(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    if (cv.substitute) return cv.substitute->oval(cv, c, cx, cy, rx, ry);
    drawOval(cv, c, cx, cy, rx, ry);
}

void ovalPair(canvas& cv, shade under, ellipse u, shade over, ellipse o) {
    if (cv.substitute) {
        if (cv.substitute->ovalPair) return cv.substitute->ovalPair(cv, under, u, over, o);
        cv.substitute->oval(cv, under, u.cx, u.cy, u.rx, u.ry);
        return cv.substitute->oval(cv, over, o.cx, o.cy, o.rx, o.ry);
    }
    if (drawPair(cv, under, u, over, o)) return;
    drawOval(cv, under, u.cx, u.cy, u.rx, u.ry);
    drawOval(cv, over, o.cx, o.cy, o.rx, o.ry);
}

void ovalPairs(canvas& cv, shade under, ellipse u, shade over, ellipse o, double step, int64_t count) {
    // Rows kept for whole steps only, where every pair has the same image.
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

void line(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
    if (cv.substitute) return cv.substitute->line(cv, c, x1, y1, x2, y2, width);
    drawLine(cv, c, x1, y1, x2, y2, width);
}

void triangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (cv.substitute) return cv.substitute->triangle(cv, c, x1, y1, x2, y2, x3, y3);
    drawTriangle(cv, c, x1, y1, x2, y2, x3, y3);
}

void light(canvas& cv, shade c, double x, double y, double r, double g) {
    if (cv.substitute) return cv.substitute->light(cv, c, x, y, r, g);
    if (drawGlow(cv, c, x, y, r, g)) return;
    drawOval(cv, c.alpha(0.09 * g), x, y, r, r);
    drawOval(cv, c.alpha(0.16 * g), x, y, 0.63 * r, 0.63 * r);
    drawOval(cv, c.alpha(g), x, y, 0.25 * r, 0.25 * r);
}

void sphere(canvas& cv, double x, double y, double r) {
    if (cv.substitute) return cv.substitute->sphere(cv, x, y, r);
    drawOval(cv, ice, x, y - r, r, r);
    drawOval(cv, frost, x - 0.12 * r, y - 1.12 * r, 0.82 * r, 0.82 * r);
}

} // namespace nivalo
