#pragma once
// How the things of a frame look, named once: the colours of piles and scenery. The palette they
// are made of is in canvas.h, the shapes of a pile's bins in frame.cpp (pileBin), of the
// scenery in winter.cpp and vignette.cpp.
//
// A change here changes pixels: the tests that pin a colour (frame_test.cpp, scenery_test.cpp)
// change with it. It may also move a frame off a fast path; the frame benchmarks report the
// paths taken per frame (pathCounts in raster.h), so run `make bench` before and after.

#include "draw/canvas.h"

namespace nivalo {

// A bin of snow: an ice oval under a frost oval. While the frost oval is opaque, most of a pile's
// pixels are simply set (pilePixelsSet); below full alpha every one is blended, and a storm
// frame costs some 40 % more.
inline constexpr shade snowPileUnder = ice.alpha(0.79);
inline constexpr shade snowPileOver = frost;
// Settled leaves and petals: one oval a bin.
inline constexpr shade leafPile = amber.alpha(0.83);
inline constexpr shade petalPile = blossom.alpha(0.8);

// Tree trunks of the winter scenery and the vignettes.
inline constexpr shade trunkBrown{124, 79, 51, 255};

} // namespace nivalo
