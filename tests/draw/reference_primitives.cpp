#include "reference_primitives.h"

#include <algorithm>
#include <cmath>

#include "draw/numbers.h"
#include "draw/oval.h"

namespace nivalo::reference {

shade withAlpha(shade c, double v) {
    c.a = static_cast<uint8_t>(std::trunc(clampTo(v, 0, 1) * 255));
    return c;
}

void pixel(canvas& cv, int64_t x, int64_t y, shade c) {
    if (x < 0 || x >= cv.w || y < 0 || y >= cv.h || c.a == 0) return;
    uint8_t* p = cv.pix + 4 * (y * cv.w + x);
    const unsigned A = c.a;
    const unsigned b = p[0], g = p[1], r = p[2], a = p[3];
    p[0] = static_cast<uint8_t>((c.b * A + b * (255 - A) + 127) / 255);
    p[1] = static_cast<uint8_t>((c.g * A + g * (255 - A) + 127) / 255);
    p[2] = static_cast<uint8_t>((c.r * A + r * (255 - A) + 127) / 255);
    p[3] = static_cast<uint8_t>(A + (a * (255 - A) + 127) / 255);
}

void box(canvas& cv, shade c, double x, double y, double width, double height) {
    const auto top = static_cast<int64_t>(std::max(0.0, std::trunc(y)));
    const auto bottom = static_cast<int64_t>(std::min(static_cast<double>(cv.h), std::ceil(y + height)));
    const auto left = static_cast<int64_t>(std::max(0.0, std::trunc(x)));
    const auto right = static_cast<int64_t>(std::min(static_cast<double>(cv.w), std::ceil(x + width)));
    for (int64_t row = top; row < bottom; ++row) {
        for (int64_t col = left; col < right; ++col) reference::pixel(cv, col, row, c);
    }
}

void oval(canvas& cv, shade c, double cx, double cy, double rx, double ry) {
    if (rx <= 0 || ry <= 0) return;
    const auto top = static_cast<int64_t>(std::max(0.0, std::trunc(cy - ry - 1)));
    const auto bottom = static_cast<int64_t>(std::min(static_cast<double>(cv.h), std::trunc(cy + ry + 2)));
    const auto left = static_cast<int64_t>(std::max(0.0, std::trunc(cx - rx - 1)));
    const auto right = static_cast<int64_t>(std::min(static_cast<double>(cv.w), std::trunc(cx + rx + 2)));
    for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; ++x) {
            const double d = std::hypot((static_cast<double>(x) + 0.5 - cx) / rx,
                                        (static_cast<double>(y) + 0.5 - cy) / ry);
            if (d >= rimCut) continue;
            const double k = clampTo(rimOffset + (1 - d) * std::min(rx, ry), 0, 1);
            shade edge = c;
            edge.a = static_cast<uint8_t>(std::trunc(c.a * k));
            reference::pixel(cv, x, y, edge);
        }
    }
}

void ovalPair(canvas& cv, shade under, ellipse u, shade over, ellipse o) {
    reference::oval(cv, under, u.cx, u.cy, u.rx, u.ry);
    reference::oval(cv, over, o.cx, o.cy, o.rx, o.ry);
}

void line(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
    const double step = std::max(0.7, 0.52 * width);
    const auto n = std::max<int64_t>(1, static_cast<int64_t>(std::hypot(x2 - x1, y2 - y1) / step));
    for (int64_t i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        reference::oval(cv, c, x1 + t * (x2 - x1), y1 + t * (y2 - y1), width / 2, width / 2);
    }
}

void triangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    const auto top = static_cast<int64_t>(std::max(0.0, std::trunc(std::min({y1, y2, y3}))));
    const auto bottom =
        static_cast<int64_t>(std::min(static_cast<double>(cv.h), std::ceil(std::max({y1, y2, y3}))));
    const auto left = static_cast<int64_t>(std::max(0.0, std::trunc(std::min({x1, x2, x3}))));
    const auto right =
        static_cast<int64_t>(std::min(static_cast<double>(cv.w), std::ceil(std::max({x1, x2, x3}))));
    for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; ++x) {
            const double px = static_cast<double>(x) + 0.5;
            const double py = static_cast<double>(y) + 0.5;
            const double e1 = (py - y1) * (x2 - x1) - (px - x1) * (y2 - y1);
            const double e2 = (py - y2) * (x3 - x2) - (px - x2) * (y3 - y2);
            const double e3 = (py - y3) * (x1 - x3) - (px - x3) * (y1 - y3);
            if ((e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0))
                reference::pixel(cv, x, y, c);
        }
    }
}

void light(canvas& cv, shade c, double x, double y, double r, double g) {
    reference::oval(cv, withAlpha(c, 0.09 * g), x, y, r, r);
    reference::oval(cv, withAlpha(c, 0.16 * g), x, y, 0.63 * r, 0.63 * r);
    reference::oval(cv, withAlpha(c, g), x, y, 0.25 * r, 0.25 * r);
}

void sphere(canvas& cv, double x, double y, double r) {
    reference::oval(cv, ice, x, y - r, r, r);
    reference::oval(cv, frost, x - 0.12 * r, y - 1.12 * r, 0.82 * r, 0.82 * r);
}

} // namespace nivalo::reference
