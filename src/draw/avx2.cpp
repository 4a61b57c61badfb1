// What the rasteriser draws with AVX2: the glow's rows, eight pixels at a time. Entered only
// where simd::active() is avx2 or wider.

#include <algorithm>
#include <cstring>

#include "draw/blend.h"
#include "draw/glow.h"
#include "draw/simd.h"

#if defined(NIVALO_X86_LANES)
#include <immintrin.h>

// Everything above is compiled for every processor; what follows for AVX2 only.
#pragma GCC push_options
#pragma GCC target("avx2")

#include "draw/glow_rows.h"

namespace nivalo::glow {

namespace {

// Eight pixels at a time, the same operations lane by lane.
struct avx2Lanes {
    static constexpr int64_t step = 8;
    using floats = __m256;
    using ints = __m256i;

    static floats load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, floats v) { _mm256_storeu_ps(p, v); }
    static floats splat(float v) { return _mm256_set1_ps(v); }
    static floats add(floats a, floats b) { return _mm256_add_ps(a, b); }
    static floats sub(floats a, floats b) { return _mm256_sub_ps(a, b); }
    static floats mul(floats a, floats b) { return _mm256_mul_ps(a, b); }
    static floats least(floats a, floats b) { return _mm256_min_ps(a, b); }
    static floats most(floats a, floats b) { return _mm256_max_ps(a, b); }
    static floats root(floats a) { return _mm256_sqrt_ps(a); }
    static floats magnitude(floats a) {
        return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    }
    static int atLeast(floats a, floats b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_GE_OQ)); }
    static int below(floats a, floats b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static ints truncate(floats a) { return _mm256_cvttps_epi32(a); }
    static int differ(ints a, ints b) {
        return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))) ^ 0xFF;
    }
    static ints unless(floats a, floats b, ints v) {
        return _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)), v);
    }

    static void storeBytes(ints v, uint8_t* out) {
        v = _mm256_packs_epi32(v, v); // within each half: lanes 0-3 twice, as 16 bits
        v = _mm256_packus_epi16(v, v);
        const int32_t low = _mm_cvtsi128_si32(_mm256_castsi256_si128(v));
        const int32_t high = _mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1));
        std::memcpy(out, &low, 4);
        std::memcpy(out + 4, &high, 4);
    }

    static ints tintOf(uint32_t packed) {
        return _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(packed)), _mm256_setzero_si256());
    }

    // div255 in each 16-bit lane, as div255Lanes does for four pixels.
    static ints div255Lanes(ints x) {
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
    }

    // Each half of a register holds four pixels; unpacking and packing stay within the halves.
    static void blendStep(uint8_t* p, const uint8_t* alphas, ints tint) {
        const ints zero = _mm256_setzero_si256();
        const ints full = _mm256_set1_epi16(255);
        const ints bias = _mm256_set1_epi16(127);
        const ints spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5,
                                             5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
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
        _mm256_storeu_si256(reinterpret_cast<ints*>(p),
                            _mm256_packus_epi16(div255Lanes(lo), div255Lanes(hi)));
    }
};

} // namespace

void drawRowsEight(canvas& cv, const disc (&discs)[3], const glowArea& area, const float* across) {
    glowRows<avx2Lanes>::drawRows(cv, discs, area, across);
}

} // namespace nivalo::glow

#pragma GCC pop_options

#endif
