#pragma once
// What the rasteriser's source files share: clamped conversions, runs of rows and columns, pixel
// addresses and the record of what was drawn. Internal to the rasteriser.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "draw/canvas.h"
#include "draw/numbers.h"

namespace nivalo {

// A half-open run [first, last) of rows or columns.
struct interval {
    int64_t first = 0;
    int64_t last = 0;

    bool empty() const { return first >= last; }
};

// Clamps already-rounded double bounds into [0, limit] before converting them, so NaN, infinite
// and huge bounds become an empty or canvas-wide run instead of undefined behaviour. A NaN bound
// becomes 0, which empties the run when it is the upper one.
inline interval clipped(double first, double last, int64_t limit) {
    const double top = static_cast<double>(limit);
    return {static_cast<int64_t>(clampTo(first, 0, top)), static_cast<int64_t>(clampTo(last, 0, top))};
}

// The rows (or columns) an oval centred at centre with this radius may paint along one axis,
// within [0, limit): its box reaches one pixel beyond the radius before the centre, two after.
inline interval ovalSpan(double centre, double radius, int64_t limit) {
    return clipped(truncated(centre - radius - 1), truncated(centre + radius + 2), limit);
}

// The smallest region holding both.
inline region unite(region a, region b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

inline uint8_t* at(canvas& cv, int64_t x, int64_t y) {
    return cv.pix + 4 * (y * cv.w + x);
}

inline region boxOf(interval rows, interval cols) {
    return {cols.first, rows.first, cols.last, rows.last};
}

// Records that rows x cols (inside the canvas) are about to be drawn.
inline void touch(canvas& cv, interval rows, interval cols) {
    if (rows.empty() || cols.empty()) return;
    cv.record.touch(boxOf(rows, cols));
}

// For a shape that writes every pixel of rows x cols (inside the canvas) as over 0, so that it
// need not read them: true in a frame (startFrame) when nothing drawn since lies there, and the
// box is then recorded as touch records it. False records nothing: the shape must touch its box
// and blend over what is there.
inline bool claim(canvas& cv, interval rows, interval cols) {
    return cv.record.claim(boxOf(rows, cols));
}

// The widest run of cols where rows x that run (inside the canvas) is 0 for certain: in a frame
// (startFrame), nothing drawn since its start lies there. A shape may write what it would leave
// over 0 there without reading; it still touches its box. Empty when there is none.
inline interval untouchedColumns(canvas& cv, interval rows, interval cols) {
    if (rows.empty() || cols.empty()) return {};
    const region clear = cv.record.untouchedColumns(boxOf(rows, cols));
    return {clear.left, clear.right};
}

// Asks for the memory of rows x cols ahead of drawing there: a shape lands on pixels the clear
// and the shapes before it have long pushed out of the cache, and waiting for one row at a time
// would leave the processor idle for most of a small shape.
void warm(canvas& cv, interval rows, interval cols);

// How many shapes took each way through the rasteriser since the program started; benchmarks
// report them per frame, so that a change of look that moves a frame off its fast paths shows
// (a frost oval below full alpha, say, leaves every pixel of a pile to be blended).
struct pathCounts {
    int64_t ovalsFromImages = 0;  // ovals blended from a kept image of their alphas
    int64_t ovalsWorkedOut = 0;   // ovals (and a line's discs) with every pixel's alpha worked out
    int64_t pilePixels = 0;       // pixels of pairs of ovals (bins of snow) drawn from kept images
    int64_t pilePixelsSet = 0;    // of those, the pixels simply set, the upper oval opaque there
    int64_t pileRowsOverZero = 0; // rows of pairs set, not blended, over pixels known to be 0
};
inline pathCounts pathsTaken;

// The three discs of light's glow, drawn outermost first: each one's radius and intensity as
// shares of the glow's.
struct glowDisc {
    double radius = 0;
    double intensity = 0;
};
inline constexpr glowDisc glowDiscs[3] = {{1, 0.09}, {0.63, 0.16}, {0.25, 1}};

// Draws light(cv, c, x, y, r, g) row by row with the vector instructions simd::active() allows;
// false when it leaves the glow to the plain way (too large, coordinates beyond what it handles,
// or no vector instructions), having drawn nothing.
bool drawGlow(canvas& cv, shade c, double x, double y, double r, double g);

} // namespace nivalo
