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
// which every x86-64 processor has (sse2.cpp), eight with AVX2 (avx2.cpp), or sixteen with
// AVX-512 (avx512.cpp), as simd::active() allows.

#include <cstring>

#include "draw/blend.h"
#include "draw/glow.h"
#include "draw/simd.h"

namespace nivalo {

#if defined(NIVALO_X86_LANES)

using namespace glow;

bool drawGlow(canvas& cv, shade c, double x, double y, double r, double g) {
    if (!(std::abs(x) < 0x1p30 && std::abs(y) < 0x1p30 && r > 0 && r < widest / 2 - 4)) return false;
    disc discs[3];
    for (int k = 0; k < 3; ++k)
        setUpDisc(discs[k], cv, x, y, glowDiscs[k].radius * r, c.alpha(glowDiscs[k].intensity * g).a);
    interval rows{cv.h, 0};
    interval cols{cv.w, 0};
    for (const disc& d : discs) {
        if (d.alpha == 0 || d.rows.empty() || d.cols.empty()) continue;
        rows = {std::min(rows.first, d.rows.first), std::max(rows.last, d.rows.last)};
        cols = {std::min(cols.first, d.cols.first), std::max(cols.last, d.cols.last)};
    }
    if (rows.empty() || cols.empty()) return true;
    const glowArea area{x, y, rows, cols, colourLanes(c)};
    // The sixteen-lane rows can write every pixel of the box: where nothing of the frame lies
    // there yet, its pixels are 0 and need not be read.
    const simd::level level = simd::active();
    if (level == simd::level::avx512) {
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
    if (level == simd::level::avx2) {
        drawRowsEight(cv, discs, area, across);
    } else {
        drawRowsFour(cv, discs, area, across);
    }
    return true;
}

#else

bool drawGlow(canvas&, shade, double, double, double, double) {
    return false;
}

#endif

} // namespace nivalo
