#pragma once
// How the things Nivalo draws look, named once: the colours of piles, particles, scenery and the
// control panel. The palette they are made of is in canvas.h, the shapes of a pile's bins in
// frame.cpp (pileBin), of the scenery in winter.cpp and vignette.cpp.
//
// A change here changes pixels: the tests that pin a colour (frame_test.cpp, scenery_test.cpp,
// panel_image_test.cpp, the end-to-end cases) change with it. It may also move a frame off a
// fast path; the frame benchmarks report the paths taken per frame (pathCounts in raster.h), so
// run `make bench` before and after.

#include <array>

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

// Falling particles. A large snowflake is three crossed strokes, a small one a dot.
inline constexpr shade flakeStroke = frost.alpha(0.78);
inline constexpr shade flakeDot = frost.alpha(0.66);
inline constexpr shade raindrop = ice.alpha(0.62);
// Leaves and petals by tone (only red, green and blue are used), all falling at one alpha.
inline constexpr std::array<shade, 3> leafTones{amber, shade{221, 104, 45, 255}, shade{213, 66, 49, 255}};
inline constexpr std::array<shade, 3> petalTones{blossom, shade{255, 189, 220, 255},
                                                 shade{255, 228, 236, 255}};
inline constexpr double fallingToneAlpha = 0.9;
// A falling star: three faint trail strokes behind a glow.
inline constexpr shade starTrail = ice.alpha(0.18);
inline constexpr shade starGlow = frost;
inline constexpr double starIntensity = 0.94;
inline constexpr shade fireflyGlow = amber;
// Splash sparks take their remaining life as alpha; the lightning flash its brightness.
inline constexpr shade spark = frost;
inline constexpr shade flashTint = frost;

// Tree trunks of the winter scenery and the vignettes.
inline constexpr shade trunkBrown{124, 79, 51, 255};

// The control panel, which is also the ground of the program's icon.
inline constexpr shade panelNight{17, 26, 46, 255}; // the background
inline constexpr shade panelRow{29, 42, 64, 255};
inline constexpr shade panelHighlight{32, 78, 99, 255}; // the current mode's row
inline constexpr shade panelTitle{225, 240, 255, 255};
inline constexpr shade panelSubtitle{151, 185, 210, 255};
inline constexpr shade panelLabel{225, 240, 255, 255};
inline constexpr shade panelDimmed{119, 142, 169, 255}; // the plow's row where it cannot come

} // namespace nivalo
