#pragma once
// The control window at the desktop's DPI, without an X call: the DPI an X11 desktop tells its
// programs (the Xft.dpi resource that xrdb, Xfce's window scaling or GNOME's settings daemon put
// into the root window's RESOURCE_MANAGER), and where the window goes when that DPI changes its
// size.

#include <cstdint>
#include <span>
#include <string_view>

#include "scene/shapes.h"

namespace nivalo {

// The DPI of the resource text of RESOURCE_MANAGER ("name:\tvalue" lines, as xrdb writes them):
// the value of Xft.dpi, a decimal number that may be fractional (144.0), rounded to the nearest
// whole DPI. Blanks around the name and the value are allowed; of several Xft.dpi lines the last
// counts. 96 when there is none, or its value is not a number, not positive or not finite. A huge
// value comes back large (at most 100000): the panel's own clamp (panelScale) takes it from there.
// Only the tight name Xft.dpi is read, as the toolkits read it, not wildcards such as *dpi.
int64_t resourceDpi(std::string_view resources);

// The outer frame of a window resized from frame to width x height (outer sizes, frame included):
// its top-left corner stays, unless the larger window would reach further past the right or the
// bottom of its monitor (the one holding the old frame's centre, or else the screen of
// screenWidth x screenHeight) than it did before; then it moves left or up by as much, but not
// past the monitor's left or top edge. A smaller window never moves.
windowRect resizedFrame(const windowRect& frame, int64_t width, int64_t height,
                        std::span<const windowRect> monitors, int64_t screenWidth, int64_t screenHeight);

} // namespace nivalo
