#pragma once
// Integer source-over blending of a straight colour onto premultiplied BGRA pixels, without
// division. For a colour (R, G, B, A) over a pixel (b, g, r, a):
//   blue = (B * A + b * (255 - A) + 127) / 255, likewise green and red,
//   alpha = A + (a * (255 - A) + 127) / 255.
// The four channels are worked on at once, each in a 16-bit lane of a 64-bit word; no lane
// ever exceeds 65407, so no carry crosses into the next one. Internal to the rasteriser.

#include <cstdint>
#include <cstring>

#include "draw/canvas.h"

namespace nivalo {

// floor(x / 255) for 0 <= x < 65535 (every value the blend can form), without a division.
constexpr uint32_t div255(uint32_t x) {
    return (x + 1 + (x >> 8)) >> 8;
}

// A colour prepared for blending: its per-lane sums and the share of the old pixel it keeps.
struct blender {
    uint64_t source = 0; // lanes blue, red, green, alpha: colour * A + 127, and 127 for alpha
    uint64_t keep = 0;   // 255 - A, multiplied into every lane of the old pixel
    uint64_t alpha = 0;  // A in the alpha lane, added after the division
    uint32_t opaque = 0; // the resulting pixel when A is 255, whatever was there
    bool solid = false;  // A is 255
};

inline constexpr uint64_t laneLow = 0x00FF00FF00FF00FFull;

// Lanes blue, red, green, alpha of a little-endian BGRA pixel.
constexpr uint64_t widen(uint32_t px) {
    return (px & 0x00FF00FFu) | (static_cast<uint64_t>(px & 0xFF00FF00u) << 24);
}

constexpr uint32_t narrow(uint64_t lanes) {
    return static_cast<uint32_t>((lanes & 0x00FF00FFu) | ((lanes >> 24) & 0xFF00FF00u));
}

constexpr blender blenderFor(shade c) {
    const uint64_t a = c.a;
    blender b;
    b.source = (c.b * a + 127) | ((c.r * a + 127) << 16) | ((c.g * a + 127) << 32) | (uint64_t{127} << 48);
    b.keep = 255 - a;
    b.alpha = a << 48;
    b.opaque = uint32_t{c.b} | (uint32_t{c.g} << 8) | (uint32_t{c.r} << 16) | (uint32_t{255} << 24);
    b.solid = c.a == 255;
    return b;
}

// The blend of one pixel value; exact for every colour and pixel (checked exhaustively).
constexpr uint32_t blended(const blender& b, uint32_t px) {
    const uint64_t x = widen(px) * b.keep + b.source;
    const uint64_t q = ((x + 0x0001000100010001ull + ((x >> 8) & laneLow)) >> 8) & laneLow;
    return narrow(q + b.alpha);
}

inline void blendPixel(const blender& b, uint8_t* p) {
    uint32_t px;
    std::memcpy(&px, p, 4);
    px = blended(b, px);
    std::memcpy(p, &px, 4);
}

// Blends n consecutive pixels starting at p (n <= 0 does nothing).
inline void blendRun(const blender& b, uint8_t* p, int64_t n) {
    if (b.solid) {
        for (int64_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &b.opaque, 4);
        return;
    }
    for (int64_t i = 0; i < n; ++i) blendPixel(b, p + 4 * i);
}

} // namespace nivalo
