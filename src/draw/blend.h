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
#include "draw/simd.h"

#if defined(NIVALO_SSE2)
#include <emmintrin.h>
#endif

namespace nivalo {

// floor(x / 255) for 0 <= x < 65535 (every value the blend can form), without a division.
constexpr uint32_t div255(uint32_t x) {
    return (x + 1 + (x >> 8)) >> 8;
}

// Alpha takes the same form as the colours once A is folded in:
// A + (a * (255 - A) + 127) / 255 = (255 * A + a * (255 - A) + 127) / 255, since 255 * A
// divides evenly. So every lane is (source + old * keep) / 255 with source < 65280.

// A colour prepared for blending: per lane colour * A + 127 (alpha: 255 * A + 127), and the
// share 255 - A of the old pixel it keeps.
struct blender {
    uint64_t source = 0; // lanes blue, red, green, alpha (the order widen makes)
    uint64_t keep = 0;
    uint32_t opaque = 0;    // the resulting pixel when A is 255, whatever was there
    bool solid = false;     // A is 255
    uint16_t lanes[4] = {}; // source in pixel order blue, green, red, alpha, for vector runs
};

inline constexpr uint64_t laneLow = 0x00FF00FF00FF00FFull;
inline constexpr uint64_t laneRound = 0x007F007F007F007Full;

// Lanes blue, red, green, alpha of a little-endian BGRA pixel.
constexpr uint64_t widen(uint32_t px) {
    return (px & 0x00FF00FFu) | (static_cast<uint64_t>(px & 0xFF00FF00u) << 24);
}

constexpr uint32_t narrow(uint64_t lanes) {
    return static_cast<uint32_t>((lanes & 0x00FF00FFu) | ((lanes >> 24) & 0xFF00FF00u));
}

// The colour's channels with alpha 255, in the lanes of widen: times A it gives each lane's
// product in one multiplication (every lane stays below 65536).
constexpr uint64_t colourLanes(shade c) {
    return widen(uint32_t{c.b} | (uint32_t{c.g} << 8) | (uint32_t{c.r} << 16) | (uint32_t{255} << 24));
}

// The colour with alpha a, from its colourLanes.
constexpr blender blenderAt(uint64_t colour, uint32_t a) {
    blender b;
    b.source = colour * a + laneRound;
    b.keep = 255 - a;
    b.opaque = narrow(colour);
    b.solid = a == 255;
    return b;
}

constexpr blender blenderFor(shade c) {
    blender b = blenderAt(colourLanes(c), c.a);
    const uint32_t a = c.a;
    b.lanes[0] = static_cast<uint16_t>(c.b * a + 127);
    b.lanes[1] = static_cast<uint16_t>(c.g * a + 127);
    b.lanes[2] = static_cast<uint16_t>(c.r * a + 127);
    b.lanes[3] = static_cast<uint16_t>(255 * a + 127);
    return b;
}

// The blend of one pixel value; exact for every colour and pixel (checked exhaustively).
constexpr uint32_t blended(const blender& b, uint32_t px) {
    const uint64_t x = widen(px) * b.keep + b.source;
    return narrow(((x + 0x0001000100010001ull + ((x >> 8) & laneLow)) >> 8) & laneLow);
}

inline void blendPixel(const blender& b, uint8_t* p) {
    uint32_t px;
    std::memcpy(&px, p, 4);
    px = blended(b, px);
    std::memcpy(p, &px, 4);
}

// Blends n consecutive pixels starting at p (n <= 0 does nothing).
void blendRun(const blender& b, uint8_t* p, int64_t n);

#if defined(NIVALO_SSE2)
// The same blend four pixels at a time, each channel in a 16-bit lane.

// div255 in each 16-bit lane.
inline __m128i div255Lanes(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// A colour's channels with alpha 255 (narrow of its colourLanes) in the lanes of two pixels.
inline __m128i tintLanes(uint32_t packed) {
    return _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(packed)), _mm_setzero_si128());
}

// Blends the colour (tintLanes) over the four pixels at p, each at its own alpha from alphas[0..3];
// alpha 0 leaves a pixel as it is.
inline void blendFour(uint8_t* p, const uint8_t* alphas, __m128i tint) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i bias = _mm_set1_epi16(127);
    int32_t four;
    std::memcpy(&four, alphas, 4);
    __m128i a = _mm_cvtsi32_si128(four);
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a); // each alpha four times, pixel by pixel
    const __m128i aLo = _mm_unpacklo_epi8(a, zero);
    const __m128i aHi = _mm_unpackhi_epi8(a, zero);
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), _mm_sub_epi16(full, aLo));
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), _mm_sub_epi16(full, aHi));
    lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_mullo_epi16(tint, aLo), bias));
    hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_mullo_epi16(tint, aHi), bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(div255Lanes(lo), div255Lanes(hi)));
}
#endif

} // namespace nivalo
