/*
 * Picks the vector instruction level for the rasteriser's fast paths. detected asks the processor
 * once and caches the answer, activeLevel takes it during static initialisation, and limit can
 * only lower it afterwards. Builds without the x86 lanes get a plain row eraser.
 */
#include "draw/simd.h"

#include <algorithm>
#include <cstring>

namespace nivalo::simd {

namespace {

level ask() {
#if defined(NIVALO_X86_LANES)
    // AVX-512 counts only when F, BW and VL are all present; lacking any one falls through to the
    // AVX2 test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        return level::avx512;
    if (__builtin_cpu_supports("avx2")) return level::avx2;
#endif
    return level::baseline;
}

} // namespace

level detected() {
    // A function-local static asks the processor on the first call only, and its initialisation is
    // thread-safe.
    static const level has = ask();
    return has;
}

level activeLevel = detected();

void limit(level ceiling) {
    // Relies on the enum's order: limit(level::avx512) on an AVX2 machine leaves avx2.
    activeLevel = std::min(detected(), ceiling);
}

#if !defined(NIVALO_X86_LANES)
void eraseNarrow(uint8_t* p, int64_t rows, int64_t stride, int64_t width) {
    // Four bytes a pixel, one memset per row, advancing p by stride.
    for (int64_t y = 0; y < rows; ++y, p += stride) std::memset(p, 0, static_cast<size_t>(4 * width));
}
#endif

const char* nameOf(level l) {
    switch (l) {
    case level::avx2:
        return "avx2";
    case level::avx512:
        return "avx512";
    default:
        return "baseline";
    }
}

} // namespace nivalo::simd
