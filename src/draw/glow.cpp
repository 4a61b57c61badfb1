// The glow of `light`: three concentric discs drawn row by row, each row of the three while it
// is in the cache, instead of three passes over the canvas. Every pixel gets the three blends in
// the order three separate ovals would give them, with the same alphas, so the result is the
// same byte for byte.
//
// For a disc of radius r the oval's coverage 0.55 + (1 - d) * r, with d the distance normalised
// by r, is 0.55 + r - D for the pixel distance D: one square root per pixel serves all three
// discs. The alphas are worked out several pixels at a time in single precision, with a bound
// of its rounding; where that could tip the result across a whole alpha step, the pixel is
// worked out exactly as the plain oval does. The rows are drawn four pixels at a time with SSE2,
// which every x86-64 processor has, eight with AVX2, or sixteen with AVX-512 (glow_wide.cpp),
// whichever is the widest the processor has.

#include <cstring>

#include "draw/blend.h"
#include "draw/glow.h"

#if defined(NIVALO_GLOW_LANES)
#include <immintrin.h>
#endif

namespace nivalo {

#if defined(NIVALO_GLOW_LANES)

using namespace glow;

namespace {

// A row of the glow under way: its offset from the centre and each column's distance from it.
struct glowRowState {
    double dy = 0;         // y + 0.5 - cy
    float* dist = nullptr; // pixel distance of each of the area's columns, single precision
};

// Four pixels at a time, with what every x86-64 processor has.
namespace sse2Lanes {

constexpr int64_t step = 4;
using floats = __m128;
using ints = __m128i;

inline floats load(const float* p) {
    return _mm_loadu_ps(p);
}
inline void store(float* p, floats v) {
    _mm_storeu_ps(p, v);
}
inline floats splat(float v) {
    return _mm_set1_ps(v);
}
inline floats add(floats a, floats b) {
    return _mm_add_ps(a, b);
}
inline floats sub(floats a, floats b) {
    return _mm_sub_ps(a, b);
}
inline floats mul(floats a, floats b) {
    return _mm_mul_ps(a, b);
}
inline floats least(floats a, floats b) {
    return _mm_min_ps(a, b);
}
inline floats most(floats a, floats b) {
    return _mm_max_ps(a, b);
}
inline floats root(floats a) {
    return _mm_sqrt_ps(a);
}
inline floats magnitude(floats a) {
    return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}
inline int atLeast(floats a, floats b) {
    return _mm_movemask_ps(_mm_cmpge_ps(a, b));
}
inline int below(floats a, floats b) {
    return _mm_movemask_ps(_mm_cmplt_ps(a, b));
}
inline ints truncate(floats a) {
    return _mm_cvttps_epi32(a);
}
inline int differ(ints a, ints b) {
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))) ^ 0xF;
}
inline ints unless(floats a, floats b, ints v) {
    return _mm_andnot_si128(_mm_castps_si128(_mm_cmpge_ps(a, b)), v);
}

// The low byte of each lane, in order, to out[0 .. step).
inline void storeBytes(ints v, uint8_t* out) {
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    const int32_t four = _mm_cvtsi128_si32(v);
    std::memcpy(out, &four, 4);
}

inline ints tintOf(uint32_t packed) {
    return tintLanes(packed);
}

// Blends step pixels at p with the colour at their alphas; alpha 0 leaves a pixel as it is.
inline void blendStep(uint8_t* p, const uint8_t* alphas, ints tint) {
    blendFour(p, alphas, tint);
}

#include "draw/glow_rows.h"

} // namespace sse2Lanes

// Eight pixels at a time, on processors with AVX2. The same operations lane by lane.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2Lanes {

constexpr int64_t step = 8;
using floats = __m256;
using ints = __m256i;

inline floats load(const float* p) {
    return _mm256_loadu_ps(p);
}
inline void store(float* p, floats v) {
    _mm256_storeu_ps(p, v);
}
inline floats splat(float v) {
    return _mm256_set1_ps(v);
}
inline floats add(floats a, floats b) {
    return _mm256_add_ps(a, b);
}
inline floats sub(floats a, floats b) {
    return _mm256_sub_ps(a, b);
}
inline floats mul(floats a, floats b) {
    return _mm256_mul_ps(a, b);
}
inline floats least(floats a, floats b) {
    return _mm256_min_ps(a, b);
}
inline floats most(floats a, floats b) {
    return _mm256_max_ps(a, b);
}
inline floats root(floats a) {
    return _mm256_sqrt_ps(a);
}
inline floats magnitude(floats a) {
    return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}
inline int atLeast(floats a, floats b) {
    return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_GE_OQ));
}
inline int below(floats a, floats b) {
    return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LT_OQ));
}
inline ints truncate(floats a) {
    return _mm256_cvttps_epi32(a);
}
inline int differ(ints a, ints b) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))) ^ 0xFF;
}
inline ints unless(floats a, floats b, ints v) {
    return _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)), v);
}

inline void storeBytes(ints v, uint8_t* out) {
    v = _mm256_packs_epi32(v, v); // within each half: lanes 0-3 twice, as 16 bits
    v = _mm256_packus_epi16(v, v);
    const int32_t low = _mm_cvtsi128_si32(_mm256_castsi256_si128(v));
    const int32_t high = _mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1));
    std::memcpy(out, &low, 4);
    std::memcpy(out + 4, &high, 4);
}

inline ints tintOf(uint32_t packed) {
    return _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(packed)), _mm256_setzero_si256());
}

// div255 in each 16-bit lane, as div255Lanes does for four pixels.
inline ints div255Lanes(ints x) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
}

// Each half of a register holds four pixels; unpacking and packing stay within the halves.
inline void blendStep(uint8_t* p, const uint8_t* alphas, ints tint) {
    const ints zero = _mm256_setzero_si256();
    const ints full = _mm256_set1_epi16(255);
    const ints bias = _mm256_set1_epi16(127);
    const ints spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5,
                                         5, 6, 6, 6, 6, 7, 7, 7, 7);
    int64_t eight;
    std::memcpy(&eight, alphas, 8);
    const ints a = _mm256_shuffle_epi8(_mm256_set1_epi64x(eight), spread); // each alpha four times
    const ints aLo = _mm256_unpacklo_epi8(a, zero);
    const ints aHi = _mm256_unpackhi_epi8(a, zero);
    const ints px = _mm256_loadu_si256(reinterpret_cast<const ints*>(p));
    ints lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(px, zero), _mm256_sub_epi16(full, aLo));
    ints hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(px, zero), _mm256_sub_epi16(full, aHi));
    lo = _mm256_add_epi16(lo, _mm256_add_epi16(_mm256_mullo_epi16(tint, aLo), bias));
    hi = _mm256_add_epi16(hi, _mm256_add_epi16(_mm256_mullo_epi16(tint, aHi), bias));
    _mm256_storeu_si256(reinterpret_cast<ints*>(p), _mm256_packus_epi16(div255Lanes(lo), div255Lanes(hi)));
}

#include "draw/glow_rows.h"

} // namespace avx2Lanes
#pragma GCC pop_options

bool processorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace

bool drawGlow(canvas& cv, shade c, double x, double y, double r, double g, glowWidth width) {
    if (!(std::abs(x) < 0x1p30 && std::abs(y) < 0x1p30 && r > 0 && r < widest / 2 - 4)) return false;
    disc discs[3];
    for (int k = 0; k < 3; ++k)
        setUpDisc(discs[k], cv, x, y, glowDiscs[k].radius * r, c.alpha(glowDiscs[k].intensity * g).a);
    span rows{cv.h, 0};
    span cols{cv.w, 0};
    for (const disc& d : discs) {
        if (d.alpha == 0 || d.rows.empty() || d.cols.empty()) continue;
        rows = {std::min(rows.first, d.rows.first), std::max(rows.last, d.rows.last)};
        cols = {std::min(cols.first, d.cols.first), std::max(cols.last, d.cols.last)};
    }
    if (rows.empty() || cols.empty()) return true;
    const glowArea area{x, y, rows, cols, colourLanes(c)};
    // The sixteen-lane rows can write every pixel of the box: where nothing of the frame lies
    // there yet, its pixels are 0 and need not be read.
    if (width == glowWidth::widest && processorHasAvx512()) {
        const bool fresh = claim(cv, rows, cols);
        if (!fresh) touch(cv, rows, cols);
        drawSixteen(cv, discs, area, fresh);
        return true;
    }
    touch(cv, rows, cols); // one record for the boxes of all three
    // Each column's squared horizontal distance, shared by every row; zeros after the last.
    float across[widest + 32];
    const int64_t n = cols.last - cols.first;
    for (int64_t i = 0; i < n; ++i) {
        const auto dx = static_cast<float>(static_cast<double>(cols.first + i) + 0.5 - x);
        across[i] = dx * dx;
    }
    std::memset(across + n, 0, 16 * sizeof(float));
    if (width != glowWidth::narrow && processorHasAvx2()) {
        avx2Lanes::drawRows(cv, discs, area, across);
    } else {
        sse2Lanes::drawRows(cv, discs, area, across);
    }
    return true;
}

#else

bool drawGlow(canvas&, shade, double, double, double, double, glowWidth) {
    return false;
}

#endif

} // namespace nivalo
