/*
 * Paints the program's snowman icon and turns it into the straight-alpha forms desktops read.
 * drawIcon places every shape on a 64-unit grid scaled to the requested side, and later shapes
 * cover earlier ones. iconImage clamps the side and draws into a fresh square canvas.
 * straightPixel undoes the canvas's premultiplied alpha, and netWmIcon and iconArgbBytes walk each
 * canvas's rows from top to bottom to pack its pixels.
 */
#include "pictures/icon.h"

#include <algorithm>

#include "pictures/looks.h"

namespace nivalo {

namespace {

// Points of the icon's 64-unit grid on the canvas: scale s, top-left corner (x0, y0).
struct grid {
    double x0 = 0;
    double y0 = 0;
    double s = 1;

    double x(double u) const { return x0 + u * s; }
    double y(double v) const { return y0 + v * s; }
    double len(double l) const { return l * s; }
};

// The rounded tile: two crossed boxes and a disc in each corner.
void tile(canvas& cv, const grid& g) {
    // Corner discs of radius 12 units, centred 12 units in, round off the square; at side 32 the
    // scale is 0.5, so the corners get a 6-pixel radius.
    constexpr double corner = 12;
    box(cv, panelNight, g.x(corner), g.y(0), g.len(64 - 2 * corner), g.len(64));
    box(cv, panelNight, g.x(0), g.y(corner), g.len(64), g.len(64 - 2 * corner));
    for (const double cx : {corner, 64 - corner}) {
        for (const double cy : {corner, 64 - corner})
            oval(cv, panelNight, g.x(cx), g.y(cy), g.len(corner), g.len(corner));
    }
}

} // namespace

void drawIcon(canvas& cv, double x, double y, double side) {
    const grid g{x, y, side / 64};
    tile(cv, g);
    box(cv, panelRow, g.x(6), g.y(50), g.len(52), g.len(8));
    oval(cv, frost, g.x(32), g.y(50), g.len(27), g.len(4.5));
    sphere(cv, g.x(32), g.y(52), g.len(11));
    sphere(cv, g.x(32), g.y(34), g.len(8));
    triangle(cv, amber, g.x(32), g.y(24.5), g.x(32), g.y(27.5), g.x(40), g.y(26.5));
    for (const double ex : {29.0, 35.0}) oval(cv, ink, g.x(ex), g.y(22.5), g.len(1.3), g.len(1.3));
    const double flakes[][3] = {{12, 14, 2.2}, {50, 10, 2.6}, {18, 32, 1.8}, {52, 30, 2.0}, {40, 8, 1.5}};
    for (const auto& f : flakes) oval(cv, frost, g.x(f[0]), g.y(f[1]), g.len(f[2]), g.len(f[2]));
}

canvas iconImage(int64_t side) {
    // Sides outside the range are clamped, so the canvas, and the width and height netWmIcon
    // records, can differ from the side asked for.
    const int64_t n = std::clamp(side, iconSideMin, iconSideMax);
    canvas cv = newCanvas(n, n);
    drawIcon(cv, 0, 0, static_cast<double>(n));
    return cv;
}

shade straightPixel(const canvas& cv, int64_t x, int64_t y) {
    const uint8_t* p = cv.pix + 4 * (y * cv.w + x);
    const uint32_t a = p[3];
    const auto straight = [a](uint32_t premultiplied) {
        // The division rounds to nearest and is capped at 255: with alpha 128, a stored 64 gives
        // (64 * 255 + 64) / 128 = 128; a fully transparent pixel becomes all zero.
        return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (premultiplied * 255 + a / 2) / a));
    };
    return {straight(p[2]), straight(p[1]), straight(p[0]), static_cast<uint8_t>(a)};
}

std::vector<uint32_t> netWmIcon(std::span<const int64_t> sides) {
    std::vector<uint32_t> data;
    for (const int64_t side : sides) {
        const canvas cv = iconImage(side);
        // Each image is its width and height, then one word per pixel with alpha in the top byte,
        // then red, green and blue.
        data.push_back(static_cast<uint32_t>(cv.w));
        data.push_back(static_cast<uint32_t>(cv.h));
        for (int64_t y = 0; y < cv.h; ++y) {
            for (int64_t x = 0; x < cv.w; ++x) {
                const shade c = straightPixel(cv, x, y);
                data.push_back(uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
            }
        }
    }
    return data;
}

std::vector<uint8_t> iconArgbBytes(int64_t side) {
    const canvas cv = iconImage(side);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(4 * cv.w * cv.h));
    for (int64_t y = 0; y < cv.h; ++y) {
        for (int64_t x = 0; x < cv.w; ++x) {
            const shade c = straightPixel(cv, x, y);
            bytes.insert(bytes.end(), {c.a, c.r, c.g, c.b});
        }
    }
    return bytes;
}

} // namespace nivalo
