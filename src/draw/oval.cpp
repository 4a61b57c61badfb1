// Ovals: the soft-rimmed ellipse every round shape is made of, the kept images of alphas that
// let an oval met again be only blended, and lines, which are rows of discs.

#include "draw/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "draw/blend.h"
#include "draw/kept.h"
#include "draw/oval.h"
#include "draw/raster.h"
#include "draw/simd.h"

#if defined(NIVALO_SSE2)
#include <emmintrin.h>
#endif

namespace nivalo {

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
    // Both capped so that a centre exactly on a column still gives 0, not 0 * infinity, for a
    // subnormal radius; every other offset overflows to infinity either way.
    o.rim = std::min(rx, ry);
    const double inverseRim = std::min(1 / o.rim, std::numeric_limits<double>::max());
    o.inverseRx = rx == o.rim ? inverseRim : std::min(1 / rx, std::numeric_limits<double>::max());
    o.inverseRy = ry == o.rim ? inverseRim : std::min(1 / ry, std::numeric_limits<double>::max());
    // Multiplied by inverseRim, not divided by rim (a circle needs one division, not three): the
    // bounds move by a rounding at most, far within their margin.
    const double inner = 1 - rimFull * inverseRim - margin;
    if (inner > 0) o.full = inner * inner;
    const double outer = std::clamp(1 + (rimOffset - 1.0 / c.a) * inverseRim, 0.0, rimCut) + margin;
    o.out = outer * outer;
    o.outRoot = outer;
    o.slack = 1e-9 * (1 + o.rim);
    return o;
}

uint32_t plainAlpha(double alpha, double nx, double ny, double rim) {
    const double d = std::hypot(nx, ny);
    return d < rimCut ? static_cast<uint32_t>(alpha * clampTo(rimOffset + (1 - d) * rim, 0, 1)) : 0;
}

namespace {

// Whether the square root of the approximate squared distance may stand in for the library's
// distance: they differ by a few units in the last place at most, which moves A * k by far less
// than slack. Only where that could carry A * k across a whole number, or the distance across
// 1.2, is the exact distance needed for the same result.
bool rootIsSafe(double d, double alphaCoverage, double slack) {
    // alphaCoverage lies in [0, 255], so the conversion rounds down.
    const double fraction = alphaCoverage - static_cast<double>(static_cast<int32_t>(alphaCoverage));
    return std::abs(d - rimCut) > slack && fraction > slack && fraction < 1 - slack;
}

// The painted alpha of a rim pixel at squared normalised distance q, trunc(A * k) with the
// library's distance; exact() works that out from exactly divided offsets where the square root
// of q cannot settle it.
template <class Exact> inline uint32_t rimAlpha(const ovalShape& o, double q, Exact exact) {
    const double d = std::sqrt(q);
    const double v = o.alpha * clampTo(rimOffset + (1 - d) * o.rim, 0, 1);
    if (!rootIsSafe(d, v, o.slack)) return exact();
    return d < rimCut ? static_cast<uint32_t>(v) : 0;
}

// Pixels [from, to) of row y, each classified on its own; dy = y + 0.5 - cy and ny is dy * 1 / ry
// (the division only where the square root cannot settle a pixel). Inline: a dot's row or a line
// disc's is a pixel or two, for which a call costs about as much as the pixels.
inline void rimRun(canvas& cv, const ovalShape& o, int64_t y, double dy, int64_t from, int64_t to) {
    uint8_t* p = at(cv, from, y);
    const double ny = dy * o.inverseRy;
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
        const uint32_t a = rimAlpha(o, q, [&] { return plainAlpha(o.alpha, dx / o.rx, dy / o.ry, o.rim); });
        if (a != 0) blendPixel(blenderAt(o.colour, a), p);
    }
}

// Every pixel of rows x cols, each classified on its own: a superset of the oval's pixels
// paints exactly them.
inline void rimRows(canvas& cv, const ovalShape& o, interval rows, interval cols) {
    for (int64_t y = rows.first; y < rows.last; ++y)
        rimRun(cv, o, y, static_cast<double>(y) + 0.5 - o.cy, cols.first, cols.last);
}

double squared(const ovalShape& o, int64_t x, double ny) {
    const double nx = (static_cast<double>(x) + 0.5 - o.cx) * o.inverseRx;
    return nx * nx + ny * ny;
}

// The columns [first, last) of a run, from unrounded bounds (possibly non-finite or reversed)
// widened to whole columns: first rounded down, last up.
interval chordWithin(double first, double last, interval inside) {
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
interval chord(const ovalShape& o, double ny, double limit, interval cols) {
    const double half = o.rx * std::sqrt(limit - ny * ny);
    const double centre = o.cx - 0.5;
    const double pad = 1 + 1e-9 * (std::abs(centre) + half);
    return chordWithin(centre - half - pad, centre + half + pad, cols);
}

// One row: the rim band on each side pixel by pixel, the fully covered middle as one run. The
// middle is trimmed until its ends are certainly inside; the squared distance only grows away
// from the centre, so then every pixel between them is too.
void ovalRow(canvas& cv, const ovalShape& o, int64_t y, interval cols) {
    const double ny = (static_cast<double>(y) + 0.5 - o.cy) / o.ry;
    if (!(ny * ny < o.out)) return;
    const interval outer = chord(o, ny, o.out, cols);
    interval inner{outer.first, outer.first};
    if (ny * ny < o.full) {
        inner = chord(o, ny, o.full, outer);
        while (!inner.empty() && !(squared(o, inner.first, ny) <= o.full)) ++inner.first;
        while (!inner.empty() && !(squared(o, inner.last - 1, ny) <= o.full)) --inner.last;
        if (inner.empty()) inner = {outer.first, outer.first};
    }
    const double dy = static_cast<double>(y) + 0.5 - o.cy;
    rimRun(cv, o, y, dy, outer.first, inner.first);
    blendRun(o.solid, at(cv, inner.first, y), inner.last - inner.first);
    rimRun(cv, o, y, dy, inner.last, outer.last);
}

} // namespace

// The alpha one pixel of the oval gets (0: none); dx = x + 0.5 - cx, ny as in ovalRow.
uint32_t ovalAlpha(const ovalShape& o, double dx, double ny) {
    const double nx = dx * o.inverseRx;
    const double q = nx * nx + ny * ny;
    if (!(q < o.out)) return 0;
    if (q <= o.full) return static_cast<uint32_t>(o.alpha);
    return rimAlpha(o, q, [&] { return plainAlpha(o.alpha, dx / o.rx, ny, o.rim); });
}

namespace {

// ---- kept images of ovals ----
//
// Piles draw the same oval over and over: every bin of equal depth on a ledge has the same
// radii, alpha and fractional centre. A pixel's alpha depends only on those and on its offset
// from the centre's whole-pixel part (for a centre at or right of and below 0, x + 0.5 - cx and
// (x - floor(cx)) + 0.5 - (cx - floor(cx)) are the same real number, both exactly rounded), so
// an oval seen twice is kept as a small image of alphas and then only blended.

constexpr int64_t smallOval = 81;         // pixels in the box, below which an oval is drawn plainly
constexpr int64_t ovalImagePixels = 2048; // larger ovals are drawn directly
constexpr int64_t ovalImageRows = 72;

struct ovalImage {
    ovalKey key;      // the oval whose alphas are kept
    int64_t top = 0;  // first row, relative to floor(cy)
    int64_t left = 0; // first column, relative to floor(cx)
    int64_t width = 0;
    int64_t height = 0;
    interval runs[ovalImageRows]; // per row, the columns with alpha > 0, relative to left
    uint8_t alphas[ovalImagePixels];
};

// Many places of one image each: the ovals of a frame are many, and a pile's few.
using ovalCache = imageCache<ovalKey, ovalImage, cachePolicy<256, 1, 1>>;

// Shared by all canvases (the images do not depend on one).
ovalCache& ovalImages() {
    static ovalCache cache;
    return cache;
}

void buildOvalImage(ovalImage& st, shade c) {
    const ovalShape o = ovalFor(c, st.key.fx, st.key.fy, st.key.rx, st.key.ry);
    for (int64_t i = 0; i < st.height; ++i) {
        const double ny = (static_cast<double>(st.top + i) + 0.5 - o.cy) / o.ry;
        interval run{st.width, 0};
        for (int64_t j = 0; j < st.width; ++j) {
            const double dx = static_cast<double>(st.left + j) + 0.5 - o.cx;
            const uint32_t a = ovalAlpha(o, dx, ny);
            st.alphas[i * st.width + j] = static_cast<uint8_t>(a);
            if (a != 0) run = {std::min(run.first, j), j + 1};
        }
        st.runs[i] = run.first < run.last ? run : interval{0, 0};
    }
}

// The kept image of this oval if it has one (building it on the second meeting), else null.
const ovalImage* ovalImageFor(shade c, double cx, double cy, double rx, double ry) {
    if (!(cx >= 0 && cy >= 0 && cx < 0x1p40 && cy < 0x1p40)) return nullptr;
    const double x0 = floorOf(cx);
    const double y0 = floorOf(cy);
    const ovalKey key{rx, ry, cx - x0, cy - y0, c.a};
    const double left = floorOf(key.fx - rx - 1) - 1;
    const double top = floorOf(key.fy - ry - 1) - 1;
    const double width = floorOf(key.fx + rx + 2) + 2 - left;
    const double height = floorOf(key.fy + ry + 2) + 2 - top;
    if (!(height <= ovalImageRows && width * height <= ovalImagePixels)) return nullptr;
    return ovalImages().find(key, [&](ovalImage& st) {
        st.left = static_cast<int64_t>(left);
        st.top = static_cast<int64_t>(top);
        st.width = static_cast<int64_t>(width);
        st.height = static_cast<int64_t>(height);
        buildOvalImage(st, c);
    });
}

// Blends n pixels from p with the colour at per-pixel alphas (0 leaves a pixel as it is).
void blendAlphas(uint64_t colour, const uint8_t* alphas, uint8_t* p, int64_t n) {
    int64_t i = 0;
#if defined(NIVALO_SSE2)
    const uint32_t packed = narrow(colour);
    const __m128i tint = tintLanes(packed);
    for (; i + 4 <= n; i += 4) blendFour(p + 4 * i, alphas + i, tint);
#endif
    for (; i < n; ++i) {
        if (alphas[i] != 0) blendPixel(blenderAt(colour, alphas[i]), p + 4 * i);
    }
}

// Draws the oval from its kept image; false when the image does not cover the oval's box.
bool drawOvalImage(canvas& cv, const ovalImage& st, uint64_t colour, double cx, double cy, interval rows,
                   interval cols) {
    const auto x0 = static_cast<int64_t>(cx);
    const auto y0 = static_cast<int64_t>(cy);
    const int64_t left = x0 + st.left;
    const int64_t top = y0 + st.top;
    if (rows.first < top || rows.last > top + st.height || cols.first < left || cols.last > left + st.width)
        return false;
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const int64_t i = y - top;
        const interval run = st.runs[i];
        const int64_t from = std::max(run.first, cols.first - left);
        const int64_t end = std::min(st.width, cols.last - left);
        // Widened to whole groups of four where the row allows: alpha 0 leaves a pixel as it was.
        const int64_t to = std::min(end, from + ((std::min(run.last, end) - from + 3) & ~int64_t{3}));
        if (from < to)
            blendAlphas(colour, st.alphas + i * st.width + from, at(cv, left + from, y), to - from);
    }
    return true;
}

} // namespace

// The pixels of run whose centres lie less than radius from centre (a little more, never
// less): those further out have a squared normalised distance of at least out.
interval reach(double centre, double radius, interval run) {
    const double r = radius * (1 + 1e-9) + 1e-9 * (1 + std::abs(centre));
    const double first = floorOf(centre - 0.5 - r) + 1;
    const double last = -floorOf(-(centre - 0.5 + r)); // rounded up
    const interval s = {
        static_cast<int64_t>(clampTo(first, static_cast<double>(run.first), static_cast<double>(run.last))),
        static_cast<int64_t>(clampTo(last, static_cast<double>(run.first), static_cast<double>(run.last)))};
    return s;
}

namespace {

// Ovals with both radii at most dotRadius are dots wherever they lie: their box spans less than
// 2 * dotRadius + 3 < 9 pixels each way before it is widened to whole pixels, so at most 9, and
// 9 x 9 pixels are few enough (smallOval) that no kept image is looked for.
constexpr double dotRadius = 2.9;
static_assert(smallOval >= 9 * 9);

bool isDot(double rx, double ry) {
    return rx <= dotRadius && ry <= dotRadius;
}

// How far beyond its run discReach clamps a centre.
constexpr int64_t discFar = 8;

// The pixels of run whose centres lie less than radius (below discFar - 1) from centre, a little
// more, never less: reach with one clamp and no floor. A centre more than discFar pixels beyond
// the run lies further than radius from all its pixels, so clamping it there (NaN too) only
// leaves pixels to the shape's own test. Measured from 2 * discFar pixels before the run, both
// ends are then positive and convert rounding down; the thousandth of a pixel added to the
// radius lies far beyond every rounding of positions on a canvas.
inline interval discReach(double centre, double radius, interval run) {
    const int64_t base = run.first - 2 * discFar;
    const double c =
        clampTo(centre, static_cast<double>(run.first - discFar), static_cast<double>(run.last + discFar)) -
        static_cast<double>(base) - 0.5;
    const double r = radius + 1e-3;
    const int64_t first = base + 1 + static_cast<int64_t>(c - r);
    const int64_t last = base + 1 + static_cast<int64_t>(c + r);
    return {std::clamp(first, run.first, run.last), std::clamp(last, run.first, run.last)};
}

// A dot paints less than dotRadius * rimCut from its centre (outRoot is at most rimCut and a
// margin), which discReach serves.
static_assert(dotRadius * (rimCut + 1e-6) < discFar - 1);

// reach, by discReach where that serves.
inline interval window(double centre, double radius, interval run) {
    return radius < discFar - 1 ? discReach(centre, radius, run) : reach(centre, radius, run);
}

} // namespace

// Draws the oval o describes (valid radii, a colour with alpha > 0) at its centre o.cx, o.cy.
void drawShape(canvas& cv, const ovalShape& o) {
    const interval rows = ovalSpan(o.cy, o.ry, cv.h);
    const interval cols = ovalSpan(o.cx, o.rx, cv.w);
    if (rows.empty() || cols.empty()) return;
    ++pathsTaken.ovalsWorkedOut;
    if ((rows.last - rows.first) * (cols.last - cols.first) <= smallOval) {
        // A dot: too few pixels for spans or kept images to pay. Only the pixels that can get
        // any alpha are visited.
        const interval near = window(o.cy, o.ry * o.outRoot, rows);
        const interval across = window(o.cx, o.rx * o.outRoot, cols);
        if (near.empty() || across.empty()) return;
        touch(cv, near, across);
        warm(cv, near, across);
        rimRows(cv, o, near, across);
        return;
    }
    touch(cv, rows, cols);
    warm(cv, rows, cols);
    for (int64_t y = rows.first; y < rows.last; ++y) ovalRow(cv, o, y, cols);
}

namespace {

// Draws the oval from a kept image if it has one; false when it must be drawn directly. Tried
// before the oval's own quantities are worked out, which a kept image does not need.
bool drawKept(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    const interval rows = ovalSpan(cy, ry, cv.h);
    const interval cols = ovalSpan(cx, rx, cv.w);
    if (rows.empty() || cols.empty() || (rows.last - rows.first) * (cols.last - cols.first) <= smallOval)
        return false;
    const ovalImage* st = ovalImageFor(c, cx, cy, rx, ry);
    if (st == nullptr) return false;
    touch(cv, rows, cols);
    warm(cv, rows, cols);
    if (!drawOvalImage(cv, *st, colourLanes(c), cx, cy, rows, cols)) return false;
    ++pathsTaken.ovalsFromImages;
    return true;
}

} // namespace

void drawOval(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    if (!(rx > 0) || !(ry > 0) || c.a == 0) return;
    if (!isDot(rx, ry) && drawKept(cv, c, cx, cy, rx, ry)) return;
    drawShape(cv, ovalFor(c, cx, cy, rx, ry));
}

void oval(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    if (cv.recording) return recordCall(cv, {shapeKind::oval, c, {}, {}, {cx, cy, rx, ry}, {}});
    if (cv.substitute) return cv.substitute->oval(cv, c, cx, cy, rx, ry);
    drawOval(cv, c, cx, cy, rx, ry);
}

// ---- lines: rows of discs ----

namespace {

// The range of disc indices 0..n of a line whose centre coordinate, moving from a to b, stays
// within [low, high]; a little wider than needed, never narrower.
interval discsWithin(double a, double b, double low, double high, int64_t n) {
    // Both ends within: every disc is (t0 <= 0 and t1 >= 1 below), without the divisions.
    if (a >= low && a <= high && b >= low && b <= high) return {0, n + 1};
    const double delta = b - a;
    if (delta == 0) return {0, 0};
    double t0 = (low - a) / delta;
    double t1 = (high - a) / delta;
    if (t0 > t1) std::swap(t0, t1);
    const double count = static_cast<double>(n);
    return clipped(std::floor(t0 * count) - 1, std::ceil(t1 * count) + 2, n + 1);
}

// The pixels along one axis, within [0, limit), that a disc painting less than `paint` from its
// centre may paint anywhere on the line from a to b. Padded by a pixel and far beyond the
// rounding of a centre, which may stray past a or b by a few units in the last place.
interval lineSpan(double a, double b, double paint, int64_t limit) {
    const double pad = paint + 1 + 1e-9 * (std::abs(a) + std::abs(b));
    return clipped(std::floor(std::min(a, b) - pad), std::ceil(std::max(a, b) + pad), limit);
}

// A dot (isDot) within rows x cols, which hold every pixel of the canvas it paints
// and which the caller has touched.
void drawDisc(canvas& cv, const ovalShape& o, interval rows, interval cols) {
    rimRows(cv, o, discReach(o.cy, o.ry * o.outRoot, rows), discReach(o.cx, o.rx * o.outRoot, cols));
}

// i / n for the short lines a frame is full of (a crystal's arm has some ten discs): a division
// heads every disc's chain of work, a look-up gives the same correctly rounded quotient.
constexpr int64_t tabledDiscs = 32;
struct discSteps {
    double t[tabledDiscs + 1][tabledDiscs + 1] = {};
};
constexpr discSteps stepsOfDiscs = [] {
    discSteps s;
    for (int64_t n = 1; n <= tabledDiscs; ++n)
        for (int64_t i = 0; i <= n; ++i) s.t[n][i] = static_cast<double>(i) / static_cast<double>(n);
    return s;
}();

// The discs of a line: disc i is `disc` centred i / discs of the way from (x1, y1) to (x2, y2).
// They are all the same oval at other centres: its quantities are worked out once.
struct discLine {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    double discs = 1;
    ovalShape disc;
    const double* steps = nullptr; // i / discs for i in 0..discs, where tabled

    // Moves disc to the centre of disc i (0 <= i <= discs).
    void place(int64_t i) {
        const double t = steps != nullptr ? steps[i] : static_cast<double>(i) / discs;
        disc.cx = x1 + t * (x2 - x1);
        disc.cy = y1 + t * (y2 - y1);
    }
};

// Discs first..last - 1 of a line of small discs, a few pixels each: the line's box is recorded
// and fetched once for all of them.
void drawThinLine(canvas& cv, discLine& l, int64_t first, int64_t last) {
    const double paint = l.disc.rx * l.disc.outRoot;
    const interval rows = lineSpan(l.y1, l.y2, paint, cv.h);
    const interval cols = lineSpan(l.x1, l.x2, paint, cv.w);
    if (rows.empty() || cols.empty() || first >= last) return;
    touch(cv, rows, cols);
    warm(cv, rows, cols);
    pathsTaken.ovalsWorkedOut += last - first;
    for (int64_t i = first; i < last; ++i) {
        l.place(i);
        drawDisc(cv, l.disc, rows, cols);
    }
}

} // namespace

namespace {

// trunc(hypot(dx, dy) / step) for step >= 0.7: the plain square root, within a few units in the
// last place of the library's distance, settles it unless the quotient lies that close to a whole
// number (or the squares leave the range where they are exact enough).
double discCount(double dx, double dy, double step) {
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length < 0x1p40) {
        const double lo = std::trunc(length * (1 - 0x1p-40) / step);
        const double hi = std::trunc(length * (1 + 0x1p-40) / step);
        if (lo == hi && length > 0x1p-500) return lo;
    }
    return std::trunc(std::hypot(dx, dy) / step);
}

} // namespace

void drawLine(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
    const double step = std::max(0.7, 0.52 * width);
    // Capped so that i / n stays exact; such a line is far longer than any screen anyway.
    const double discs = clampTo(discCount(x2 - x1, y2 - y1, step), 1, 0x1p52);
    const auto n = static_cast<int64_t>(discs);
    // Only the discs that can reach the canvas are visited; the others would draw nothing.
    const double reach = std::max(0.0, width / 2) + 3;
    const interval alongX = discsWithin(x1, x2, -reach, static_cast<double>(cv.w) + reach, n);
    const interval alongY = discsWithin(y1, y2, -reach, static_cast<double>(cv.h) + reach, n);
    const int64_t first = std::max(alongX.first, alongY.first);
    const int64_t last = std::min(alongX.last, alongY.last);
    const double r = width / 2;
    if (!(r > 0) || c.a == 0) return;
    discLine l{x1, y1, x2, y2, discs, ovalFor(c, 0, 0, r, r)};
    if (n <= tabledDiscs) l.steps = stepsOfDiscs.t[n];
    if (isDot(r, r)) return drawThinLine(cv, l, first, last);
    for (int64_t i = first; i < last; ++i) {
        l.place(i);
        drawShape(cv, l.disc);
    }
}

} // namespace nivalo
