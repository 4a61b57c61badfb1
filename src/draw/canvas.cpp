#include "draw/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "draw/blend.h"
#include "scene/helpers.h"

namespace nivalo {

namespace {

// A half-open run [first, last) of rows or columns.
struct span {
    int64_t first = 0;
    int64_t last = 0;

    bool empty() const { return first >= last; }
};

// Clamps already-rounded double bounds into [0, limit] before converting them, so NaN, infinite
// and huge bounds become an empty or canvas-wide run instead of undefined behaviour. A NaN bound
// becomes 0, which empties the run when it is the upper one.
span clipped(double first, double last, int64_t limit) {
    const double top = static_cast<double>(limit);
    return {static_cast<int64_t>(clamp(first, 0, top)), static_cast<int64_t>(clamp(last, 0, top))};
}

// The part of the run [first, last) (already rounded, possibly non-finite) that lies in inside.
span within(double first, double last, span inside) {
    const span s = {static_cast<int64_t>(
                        clamp(first, static_cast<double>(inside.first), static_cast<double>(inside.last))),
                    static_cast<int64_t>(
                        clamp(last, static_cast<double>(inside.first), static_cast<double>(inside.last)))};
    return s.empty() ? span{s.first, s.first} : s;
}

uint8_t* at(canvas& cv, int64_t x, int64_t y) {
    return cv.pix + 4 * (y * cv.w + x);
}

bool tracked(const canvas& cv) {
    return cv.touched.size() == static_cast<size_t>(cv.h);
}

region unite(region a, region b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Records that rows x cols (inside the canvas) are about to be drawn.
void touch(canvas& cv, span rows, span cols) {
    if (rows.empty() || cols.empty()) return;
    cv.drawn = unite(cv.drawn, {cols.first, rows.first, cols.last, rows.last});
    if (!tracked(cv)) return;
    const int64_t shift = cv.chunkShift;
    const auto firstChunk = static_cast<int>(cols.first >> shift);
    const auto lastChunk = static_cast<int>((cols.last - 1) >> shift);
    const uint64_t mask = (~uint64_t{0} << firstChunk) & (~uint64_t{0} >> (63 - lastChunk));
    uint64_t* row = cv.touched.data() + rows.first;
    for (int64_t y = rows.first; y < rows.last; ++y) *row++ |= mask;
}

// Sets up the record of drawn chunks: at most 64 chunks per row, each a power of two wide.
void track(canvas& cv) {
    cv.chunkShift = 0;
    while (((cv.w + (int64_t{1} << cv.chunkShift) - 1) >> cv.chunkShift) > 64) ++cv.chunkShift;
    cv.touched.assign(static_cast<size_t>(cv.h), 0);
}

// Erases the chunks recorded for one row and forgets them.
void clearRow(canvas& cv, int64_t y) {
    uint64_t mask = cv.touched[static_cast<size_t>(y)];
    cv.touched[static_cast<size_t>(y)] = 0;
    while (mask != 0) {
        const int first = std::countr_zero(mask);
        const int count = std::countr_one(mask >> first);
        const int64_t left = int64_t{first} << cv.chunkShift;
        const int64_t right = std::min(cv.w, int64_t{first + count} << cv.chunkShift);
        std::memset(at(cv, left, y), 0, static_cast<size_t>(4 * (right - left)));
        mask = count + first >= 64 ? 0 : mask & (~uint64_t{0} << (first + count));
    }
}

// ---- oval ----

// The fixed quantities of one oval. The coverage at normalised distance d is
// k = clamp(0.55 + (1 - d) * rim, 0, 1) and the painted alpha trunc(A * k). Squared distances
// at or below full are certainly painted at the colour's own alpha, those at or above out
// certainly at 0; only the thin band between needs the exact distance. Both bounds keep a
// margin far above the rounding of the squared distance, so the result matches evaluating
// every pixel exactly.
struct ovalShape {
    blender solid;
    shade colour;
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
    double rim = 0;
    double full = -1; // squared normalised distance; negative when no pixel is fully covered
    double out = 0;
    double slack = 0; // how far A * k and d stay from a decision for the square root to serve
};

ovalShape ovalFor(shade c, double cx, double cy, double rx, double ry) {
    constexpr double margin = 1e-7;
    ovalShape o;
    o.solid = blenderFor(c);
    o.colour = c;
    o.cx = cx;
    o.cy = cy;
    o.rx = rx;
    o.ry = ry;
    o.rim = std::min(rx, ry);
    const double inner = 1 - 0.45 / o.rim - margin;
    if (inner > 0) o.full = inner * inner;
    const double outer = std::clamp(1 + (0.55 - 1.0 / c.a) / o.rim, 0.0, 1.2) + margin;
    o.out = outer * outer;
    o.slack = 1e-9 * (1 + o.rim);
    return o;
}

// Whether the square root of the squared distance may stand in for the library's distance:
// they differ by a few units in the last place at most, which moves A * k by far less than
// slack. Only where that could carry A * k across a whole number, or the distance across 1.2,
// is the exact distance needed for the same result.
bool rootIsSafe(double d, double alphaCoverage, double slack) {
    const double fraction = alphaCoverage - std::floor(alphaCoverage);
    return std::abs(d - 1.2) > slack && fraction > slack && fraction < 1 - slack;
}

// One pixel of the rim band; q is its squared normalised distance. Gives the same alpha as
// trunc(A * clamp(0.55 + (1 - distance) * rim, 0, 1)) with the library's distance.
void rimPixel(const ovalShape& o, uint8_t* p, double nx, double ny, double q) {
    if (q >= o.out) return;
    if (q <= o.full) {
        blendPixel(o.solid, p);
        return;
    }
    double d = std::sqrt(q);
    double v = o.colour.a * clamp(0.55 + (1 - d) * o.rim, 0, 1);
    if (!rootIsSafe(d, v, o.slack)) {
        d = distance(0, 0, nx, ny);
        v = o.colour.a * clamp(0.55 + (1 - d) * o.rim, 0, 1);
    }
    if (!(d < 1.2)) return;
    const auto a = static_cast<uint8_t>(v);
    if (a == 0) return;
    shade edge = o.colour;
    edge.a = a;
    blendPixel(blenderFor(edge), p);
}

// Pixels [from, to) of row y, each classified on its own.
void rimRun(canvas& cv, const ovalShape& o, int64_t y, double ny, int64_t from, int64_t to) {
    uint8_t* p = at(cv, from, y);
    for (int64_t x = from; x < to; ++x, p += 4) {
        const double nx = (static_cast<double>(x) + 0.5 - o.cx) / o.rx;
        rimPixel(o, p, nx, ny, nx * nx + ny * ny);
    }
}

double squared(const ovalShape& o, int64_t x, double ny) {
    const double nx = (static_cast<double>(x) + 0.5 - o.cx) / o.rx;
    return nx * nx + ny * ny;
}

// The columns of row (normalised offset ny) whose squared distance may lie below limit, from
// the half-width of the ellipse's chord, padded well beyond any rounding of it.
span chord(const ovalShape& o, double ny, double limit, span cols) {
    const double half = o.rx * std::sqrt(limit - ny * ny);
    const double centre = o.cx - 0.5;
    const double pad = 1 + 1e-9 * (std::abs(centre) + half);
    return within(std::floor(centre - half - pad), std::ceil(centre + half + pad) + 1, cols);
}

// One row: the rim band on each side exactly, the fully covered middle as one run. The middle
// is trimmed until its ends are certainly inside; the squared distance only grows away from the
// centre, so then every pixel between them is too.
void ovalRow(canvas& cv, const ovalShape& o, int64_t y, span cols) {
    const double ny = (static_cast<double>(y) + 0.5 - o.cy) / o.ry;
    if (!(ny * ny < o.out)) return;
    const span outer = chord(o, ny, o.out, cols);
    span inner{outer.first, outer.first};
    if (ny * ny < o.full) {
        inner = chord(o, ny, o.full, outer);
        while (!inner.empty() && squared(o, inner.first, ny) > o.full) ++inner.first;
        while (!inner.empty() && squared(o, inner.last - 1, ny) > o.full) --inner.last;
        if (inner.empty()) inner = {outer.first, outer.first};
    }
    rimRun(cv, o, y, ny, outer.first, inner.first);
    blendRun(o.solid, at(cv, inner.first, y), inner.last - inner.first);
    rimRun(cv, o, y, ny, inner.last, outer.last);
}

void drawOval(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    if (!(rx > 0) || !(ry > 0) || c.a == 0) return;
    const span rows = clipped(std::trunc(cy - ry - 1), std::trunc(cy + ry + 2), cv.h);
    const span cols = clipped(std::trunc(cx - rx - 1), std::trunc(cx + rx + 2), cv.w);
    if (rows.empty() || cols.empty()) return;
    touch(cv, rows, cols);
    const ovalShape o = ovalFor(c, cx, cy, rx, ry);
    for (int64_t y = rows.first; y < rows.last; ++y) ovalRow(cv, o, y, cols);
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
    for (int64_t i = first; i < last; ++i) {
        const double t = static_cast<double>(i) / discs;
        drawOval(cv, c, x1 + t * (x2 - x1), y1 + t * (y2 - y1), width / 2, width / 2);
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
