#pragma once
// Which vector instructions the rasteriser's fast paths use. The processor is asked once; tests
// may lower the level to check every path against the plain forms on one machine. Code that
// differs per instruction set lives in one file per set (sse2.cpp, avx2.cpp, avx512.cpp), each
// compiled for its set with `#pragma GCC target` and entered only when active() allows it.

#include <cstdint>

// NIVALO_PLAIN_PATHS (CMake: NIVALO_VECTOR_PATHS=OFF) leaves every vector path out, as a build for
// another processor or compiler has it; the plain forms then draw the same pixels.
#if !defined(NIVALO_PLAIN_PATHS)
#if defined(__x86_64__) && defined(__GNUC__)
// The instruction-set files are built: x86-64 with GCC-style target pragmas and intrinsics.
#define NIVALO_X86_LANES 1
#endif
#if defined(__SSE2__)
// The blends every level shares take four pixels at a time (blend.h).
#define NIVALO_SSE2 1
#endif
#endif

namespace nivalo::simd {

// Ordered from narrowest: each level has everything the ones before it have.
enum class level : int {
    baseline, // what every processor of the build's architecture has (SSE2 on x86-64)
    avx2,     // eight lanes of 32 bits
    avx512,   // sixteen lanes, with AVX-512 F, BW and VL
};

// The widest level this processor has, asked once.
level detected();
// What active() returns; set before main from detected(), changed only by limit.
extern level activeLevel;
// The level the fast paths use: detected(), or lower after limit. Read per shape, so inline.
inline level active() {
    return activeLevel;
}
// Uses at most `ceiling` from now on (never more than detected()); for tests and benchmarks.
void limit(level ceiling);
// "baseline", "avx2" or "avx512".
const char* nameOf(level l);

// Erases `rows` rows of `width` pixels (1..32) from p, `stride` bytes apart, with one or two
// masked 64-byte stores a row where active() is avx512 (avx512.cpp); a build without the x86
// lanes has a plain form, never called.
void eraseNarrow(uint8_t* p, int64_t rows, int64_t stride, int64_t width);

} // namespace nivalo::simd
