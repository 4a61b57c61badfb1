#pragma once
// Reading a canvas back in tests: one pixel as its blue, green, red and alpha bytes, and the
// opaque pixel that a palette colour leaves.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "draw/canvas.h"

namespace nivalo {

using bgra = std::array<int, 4>;

// Pixel (x, y); the caller keeps x and y on the canvas.
inline bgra at(const canvas& cv, int64_t x, int64_t y) {
    const uint8_t* p = cv.pix + 4 * (y * cv.w + x);
    return {p[0], p[1], p[2], p[3]};
}

// The pixel whose square holds the point (x, y).
inline bgra atPoint(const canvas& cv, double x, double y) {
    return at(cv, static_cast<int64_t>(std::floor(x)), static_cast<int64_t>(std::floor(y)));
}

// Every byte of the canvas, for comparing whole canvases.
inline std::vector<uint8_t> bytesOf(const canvas& cv) {
    return {cv.pix, cv.pix + static_cast<size_t>(cv.bytes())};
}

inline bool blank(const canvas& cv) {
    for (int64_t i = 0; i < cv.bytes(); ++i) {
        if (cv.pix[i] != 0) return false;
    }
    return true;
}

// What an opaque colour leaves on any pixel.
constexpr bgra opaque(shade c) {
    return {c.b, c.g, c.r, 255};
}

} // namespace nivalo
