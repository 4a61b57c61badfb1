// What the rasteriser draws with the instructions every x86-64 processor has (SSE2) where
// they differ from the other levels: the glow's rows, four pixels at a time. (The SSE2 blends
// every level shares are in blend.h.)

#include <algorithm>
#include <cstring>

#include "draw/blend.h"
#include "draw/glow.h"
#include "draw/simd.h"

#if defined(NIVALO_X86_LANES)
#include <immintrin.h>

#include "draw/glow_rows.h"

namespace nivalo::glow {

namespace {

// Four pixels at a time.
struct sse2Lanes {
    static constexpr int64_t step = 4;
    using floats = __m128;
    using ints = __m128i;

    static floats load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, floats v) { _mm_storeu_ps(p, v); }
    static floats splat(float v) { return _mm_set1_ps(v); }
    static floats add(floats a, floats b) { return _mm_add_ps(a, b); }
    static floats sub(floats a, floats b) { return _mm_sub_ps(a, b); }
    static floats mul(floats a, floats b) { return _mm_mul_ps(a, b); }
    static floats least(floats a, floats b) { return _mm_min_ps(a, b); }
    static floats most(floats a, floats b) { return _mm_max_ps(a, b); }
    static floats root(floats a) { return _mm_sqrt_ps(a); }
    static floats magnitude(floats a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    static int atLeast(floats a, floats b) { return _mm_movemask_ps(_mm_cmpge_ps(a, b)); }
    static int below(floats a, floats b) { return _mm_movemask_ps(_mm_cmplt_ps(a, b)); }
    static ints truncate(floats a) { return _mm_cvttps_epi32(a); }
    static int differ(ints a, ints b) {
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))) ^ 0xF;
    }
    static ints unless(floats a, floats b, ints v) {
        return _mm_andnot_si128(_mm_castps_si128(_mm_cmpge_ps(a, b)), v);
    }

    // The low byte of each lane, in order, to out[0 .. step).
    static void storeBytes(ints v, uint8_t* out) {
        v = _mm_packs_epi32(v, v);
        v = _mm_packus_epi16(v, v);
        const int32_t four = _mm_cvtsi128_si32(v);
        std::memcpy(out, &four, 4);
    }

    static ints tintOf(uint32_t packed) { return tintLanes(packed); }

    // Blends step pixels at p with the colour at their alphas; alpha 0 leaves a pixel as it is.
    static void blendStep(uint8_t* p, const uint8_t* alphas, ints tint) { blendFour(p, alphas, tint); }
};

} // namespace

void drawRowsFour(canvas& cv, const disc (&discs)[3], const glowArea& area, const float* across) {
    glowRows<sse2Lanes>::drawRows(cv, discs, area, across);
}

} // namespace nivalo::glow

#endif
