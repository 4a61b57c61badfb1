#include "draw/canvas.h"

#include <algorithm>
#include <cmath>

#include "scene/helpers.h"

namespace nivalo {

namespace {

// A half-open run [first, last) of rows or columns.
struct span {
    int64_t first = 0;
    int64_t last = 0;
};

// Clamps already-rounded double bounds into [0, limit] before converting them, so NaN, infinite
// and huge bounds become an empty or canvas-wide run instead of undefined behaviour. A NaN bound
// becomes 0, which empties the run when it is the upper one.
span clipped(double first, double last, int64_t limit) {
    const double top = static_cast<double>(limit);
    return {static_cast<int64_t>(clamp(first, 0, top)), static_cast<int64_t>(clamp(last, 0, top))};
}

uint8_t* at(canvas& cv, int64_t x, int64_t y) {
    return cv.pix + 4 * (y * cv.w + x);
}

// Source-over of a straight colour onto one premultiplied pixel; the caller checked the bounds.
void blend(uint8_t* p, shade c) {
    const uint32_t a = c.a;
    const uint32_t keep = 255 - a;
    p[0] = static_cast<uint8_t>((c.b * a + p[0] * keep + 127) / 255);
    p[1] = static_cast<uint8_t>((c.g * a + p[1] * keep + 127) / 255);
    p[2] = static_cast<uint8_t>((c.r * a + p[2] * keep + 127) / 255);
    p[3] = static_cast<uint8_t>(a + (p[3] * keep + 127) / 255);
}

// One row of an oval: ny is the row centre's normalised vertical offset, rim = min(rx, ry).
void ovalRow(canvas& cv, shade c, int64_t y, span cols, double cx, double rx, double ny, double rim) {
    uint8_t* p = at(cv, cols.first, y);
    for (int64_t x = cols.first; x < cols.last; ++x, p += 4) {
        const double nx = (static_cast<double>(x) + 0.5 - cx) / rx;
        const double d = distance(0, 0, nx, ny);
        if (!(d < 1.2)) continue;
        const double k = clamp(0.55 + (1 - d) * rim, 0, 1);
        shade edge = c;
        edge.a = static_cast<uint8_t>(c.a * k);
        if (edge.a != 0) blend(p, edge);
    }
}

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
    return c;
}

canvas canvasOver(uint8_t* bits, int64_t w, int64_t h) {
    canvas c;
    c.w = w;
    c.h = h;
    c.pix = bits;
    return c;
}

void pixel(canvas& cv, int64_t x, int64_t y, shade c) {
    if (x < 0 || x >= cv.w || y < 0 || y >= cv.h || c.a == 0) return;
    blend(at(cv, x, y), c);
}

void box(canvas& cv, shade c, double x, double y, double width, double height) {
    if (c.a == 0) return;
    const span rows = clipped(std::trunc(y), std::ceil(y + height), cv.h);
    const span cols = clipped(std::trunc(x), std::ceil(x + width), cv.w);
    for (int64_t row = rows.first; row < rows.last; ++row) {
        uint8_t* p = at(cv, cols.first, row);
        for (int64_t col = cols.first; col < cols.last; ++col, p += 4) blend(p, c);
    }
}

void oval(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    if (!(rx > 0) || !(ry > 0) || c.a == 0) return;
    const span rows = clipped(std::trunc(cy - ry - 1), std::trunc(cy + ry + 2), cv.h);
    const span cols = clipped(std::trunc(cx - rx - 1), std::trunc(cx + rx + 2), cv.w);
    const double rim = std::min(rx, ry);
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const double ny = (static_cast<double>(y) + 0.5 - cy) / ry;
        ovalRow(cv, c, y, cols, cx, rx, ny, rim);
    }
}

void line(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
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
        oval(cv, c, x1 + t * (x2 - x1), y1 + t * (y2 - y1), width / 2, width / 2);
    }
}

void triangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    for (const double v : {x1, y1, x2, y2, x3, y3}) {
        if (!std::isfinite(v)) return;
    }
    if (c.a == 0) return;
    const span rows = clipped(std::trunc(std::min({y1, y2, y3})), std::ceil(std::max({y1, y2, y3})), cv.h);
    const span cols = clipped(std::trunc(std::min({x1, x2, x3})), std::ceil(std::max({x1, x2, x3})), cv.w);
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        for (int64_t x = cols.first; x < cols.last; ++x) {
            const double px = static_cast<double>(x) + 0.5;
            const double e1 = (py - y1) * (x2 - x1) - (px - x1) * (y2 - y1);
            const double e2 = (py - y2) * (x3 - x2) - (px - x2) * (y3 - y2);
            const double e3 = (py - y3) * (x1 - x3) - (px - x3) * (y1 - y3);
            const bool inside = (e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0);
            if (inside) blend(at(cv, x, y), c);
        }
    }
}

void light(canvas& cv, shade c, double x, double y, double r, double g) {
    oval(cv, c.alpha(0.09 * g), x, y, r, r);
    oval(cv, c.alpha(0.16 * g), x, y, 0.63 * r, 0.63 * r);
    oval(cv, c.alpha(g), x, y, 0.25 * r, 0.25 * r);
}

void sphere(canvas& cv, double x, double y, double r) {
    oval(cv, ice, x, y - r, r, r);
    oval(cv, frost, x - 0.12 * r, y - 1.12 * r, 0.82 * r, 0.82 * r);
}

} // namespace nivalo
