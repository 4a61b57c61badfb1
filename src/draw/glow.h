#pragma once
// What the glow's vector paths share: the three discs of a glow worked out for one position,
// and the exact per-pixel alpha for lanes whose single-precision result is in doubt. Internal to
// the rasteriser.

#include <cstdint>

#include "draw/oval.h"
#include "draw/raster.h"

namespace nivalo::glow {

constexpr int64_t widest = 256;  // columns of a glow drawn in one pass; wider ones go the plain way
constexpr float unit = 0x1p-24f; // relative rounding of one single-precision operation

// One of the three discs, filled in whole by setUpDisc. No member initialisers: every glow
// sets up three, and zeroing them first cost more than filling them in.
struct disc {
    double r;
    uint32_t alpha; // A, the alpha where fully covered; 0: the disc draws nothing
    interval rows;  // the rows and columns its coverage reaches (litSpan), within the canvas
    interval cols;
    float centre; // 0.55 + r: the coverage at pixel distance D is centre - D
    float slack;  // a bound of the single-precision error of the coverage, widened
    float solid;  // coverage from which the alpha is certainly A
    float none;   // coverage below which the alpha is certainly 0
    float scale;  // A
    bool cut;     // hiding pixels at d >= 1.2 can remove a visible alpha
    float cutAt;  // 1.2 r, the pixel distance of that cut
    float cutSlack;
};

// The part of a disc's box (ovalSpan) along one axis whose pixel centres lie nearer than
// r + 0.55 to the centre, with a little to spare: beyond that its coverage, and so its alpha,
// is 0. The box reaches up to a pixel and a half further, after the centre only: before it
// the box starts no earlier (trunc(centre - r - 1) >= floor(centre - r - 1.1)), so the box
// bounds the start and the lit reach the end.
inline interval litSpan(double centre, double r, int64_t limit) {
    return clipped(truncated(centre - r - 1), floorOf(centre + r + 0.1) + 1, limit);
}

// Sets d up for a disc of radius r and alpha A at (x, y). Filled in place: a disc built
// elsewhere and copied in costs more than all of its arithmetic.
inline void setUpDisc(disc& d, const canvas& cv, double x, double y, double r, uint32_t alpha) {
    if (alpha == 0 || !(r > 0)) {
        d = {r, 0, {}, {}, 0, 0, 0, 0, 0, false, 0, 0};
        return;
    }
    d.r = r;
    d.alpha = alpha;
    d.rows = litSpan(y, r, cv.h);
    d.cols = litSpan(x, r, cv.w);
    const double centre = rimOffset + r;
    d.centre = static_cast<float>(centre);
    d.slack = 2 * unit * static_cast<float>(4 * centre + 4);
    d.scale = static_cast<float>(alpha);
    d.solid = 1 + d.slack;
    d.none = static_cast<float>(1.0 / alpha) * (1 - 8 * unit) - d.slack;
    d.cut = alpha * (rimOffset + (1 - rimCut) * r) + 1e-3 >= 1;
    d.cutAt = static_cast<float>(rimCut * r);
    d.cutSlack = 16 * unit * d.cutAt;
}

// The alpha the plain oval gives one pixel, dx and dy its offsets from the centre.
inline uint32_t exactAlpha(const disc& d, double dx, double dy) {
    return plainAlpha(d.alpha, dx / d.r, dy / d.r, d.r);
}

// Where a glow lies: its centre, the rows and columns its discs reach, and its colour.
struct glowArea {
    double cx = 0;
    double cy = 0;
    interval rows;
    interval cols;
    uint64_t colour = 0; // colourLanes of the colour
};

// The glow's rows, one instruction set each, entered as simd::active() allows. across holds
// each of the area's columns' squared horizontal distance from the centre, followed by zeros.
// Four pixels at a time with SSE2 (sse2.cpp).
void drawRowsFour(canvas& cv, const disc (&discs)[3], const glowArea& area, const float* across);
// Eight at a time with AVX2 (avx2.cpp).
void drawRowsEight(canvas& cv, const disc (&discs)[3], const glowArea& area, const float* across);
// Sixteen at a time with AVX-512 (avx512.cpp), working out its own distances. When fresh, the
// area's pixels are known to be 0: they are not read, and every one is written.
void drawSixteen(canvas& cv, const disc (&discs)[3], const glowArea& area, bool fresh);

} // namespace nivalo::glow
