#pragma once
// The oval machinery the rasteriser's source files share: an oval's fixed quantities, the alpha
// of one of its pixels, and drawing one, plainly or from a kept image, or a line of them. Internal to the
// rasteriser.

#include <cstdint>

#include "draw/blend.h"
#include "draw/canvas.h"
#include "draw/image_cache.h"
#include "draw/raster.h"

namespace nivalo {

// The oval's soft rim. At normalised distance d from the centre (1 on the ellipse) the coverage
// is k = clamp(rimOffset + (1 - d) * rim, 0, 1), rim the smaller radius: full coverage from
// 1 - d = rimFull / rim inwards, and nothing painted from d = rimCut outwards. Every fast path
// (kept images, the glow's vector rows, the pair images) and the plain reference in the tests
// derive their bounds from these.
inline constexpr double rimOffset = 0.55;
inline constexpr double rimFull = 0.45; // 1 - rimOffset, as its own double
static_assert(rimOffset + rimFull == 1);
inline constexpr double rimCut = 1.2;

// The fixed quantities of one oval. The coverage at normalised distance d is
// k = clamp(0.55 + (1 - d) * rim, 0, 1) and the painted alpha trunc(A * k). Squared distances
// at or below full are certainly painted at the colour's own alpha, those at or above out
// certainly at 0; only the thin band between needs the distance itself. Both bounds keep a
// margin far above the rounding of the squared distance (formed with multiplications by 1 / rx
// and 1 / ry instead of divisions), so the result matches evaluating every pixel exactly.
struct ovalShape {
    blender solid;
    uint64_t colour = 0; // colourLanes of the colour
    double alpha = 0;    // A
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
    double inverseRx = 0;
    double inverseRy = 0;
    double rim = 0;
    double full = -1; // squared normalised distance; negative when no pixel is fully covered
    double out = 0;
    double outRoot = 0; // the square root of out
    double slack = 0;   // how far A * k and d stay from a decision for the square root to serve
};

// What decides a kept image of an oval: its radii, its centre's fractional part and its alpha.
struct ovalKey {
    double rx = 0;
    double ry = 0;
    double fx = 0;
    double fy = 0;
    uint32_t alpha = 0;
    bool operator==(const ovalKey&) const = default;
};

inline uint64_t hashOf(const ovalKey& k) {
    uint64_t h = k.alpha;
    for (const double v : {k.rx, k.ry, k.fx, k.fy}) h = mixHash(h, v);
    return h;
}

ovalShape ovalFor(shade c, double cx, double cy, double rx, double ry);

// The alpha the plain formula paints at offsets nx, ny from the centre, each divided by its
// radius: trunc(alpha * clamp(0.55 + (1 - d) * rim, 0, 1)) with the library's distance d, and 0
// from d = 1.2 on.
uint32_t plainAlpha(double alpha, double nx, double ny, double rim);

// The alpha one pixel of the oval gets (0: none); dx = x + 0.5 - cx, ny the row's offset from
// the centre divided by ry.
uint32_t ovalAlpha(const ovalShape& o, double dx, double ny);

// The pixels of run whose centres lie less than radius from centre (a little more, never less).
interval reach(double centre, double radius, interval run);

// Draws the oval o describes (valid radii, a colour with alpha > 0) at its centre o.cx, o.cy.
void drawShape(canvas& cv, const ovalShape& o);

// line(cv, c, x1, y1, x2, y2, width) without the substitute.
void drawLine(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width);

// oval(cv, c, cx, cy, rx, ry) without the substitute: from a kept image where there is one.
void drawOval(canvas& cv, shade c, double cx, double cy, double rx, double ry);

} // namespace nivalo
