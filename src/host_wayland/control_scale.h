#pragma once
// The control window on outputs of a scale above 1, without a Wayland call: which scale it is
// drawn at (the outputs' integer scale, or the fractional one the compositor prefers where it
// offers fractional-scale and viewporter) and where a pointer on it lands. Its size stays the
// scale-1 panel's in logical pixels (as wl_pointer reports positions); its buffer holds the panel
// drawn at the scale, so that the captions are as sharp as the output can show them.

#include <cstdint>
#include <span>

#include "host_wayland/present.h"

namespace nivalo {

// The highest scale the panel is drawn at: that of 480 dots per inch (pictures/panel.h).
inline constexpr int32_t maxWindowScale = 5;

// The scale to draw a window at, given the integer scales of the outputs it is on: the highest
// of them, at least 1 and at most maxWindowScale (an output of a higher scale upscales the rest);
// 1 when it is on none.
int32_t windowScale(std::span<const int32_t> outputScales);

// The dots per inch to draw the panel at for a preferred scale of fractional-scale (in 120ths):
// 96 times the scale, rounded, within the panel's 96..480.
int64_t fractionalDpi(uint32_t scale120);

// Where a pointer lands on the control window.
struct controlPoint {
    controlHit hit = controlHit::none;
    int64_t panelY = 0; // for a panel hit: the row of the panel image, as core.click reads a y
};

// The point (x, y) of the window in logical pixels, on a window showing the panel drawn at scale
// (clamped to 1..maxWindowScale, fractional or not) below a title bar of titleHeight logical
// pixels (0 when the compositor draws the frame). A panel hit's y is the image's pixel row where
// the point's logical pixel begins: every logical pixel of a row's band lands in that row's band
// of the scaled image (rowAt at scale), as the rows' edges are rounded the same way.
controlPoint pointOnControl(double x, double y, int64_t titleHeight, double scale);

} // namespace nivalo
