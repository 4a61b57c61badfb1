#pragma once
// The program's icon: a snowman on a snowy ledge under falling snow, on a rounded tile of the
// control panel's night blue. One drawing at any size, for nivalo.exe's icon resource (drawn at
// build time by tools/icon), its windows and tray icon, the X11 tray icon and the X11 control
// window's _NET_WM_ICON, the D-Bus tray item's pixmaps, and the Debian package's icons.

#include <cstdint>
#include <span>
#include <vector>

#include "draw/canvas.h"

namespace nivalo {

// Smallest and largest icon side drawn.
inline constexpr int64_t iconSideMin = 8;
inline constexpr int64_t iconSideMax = 1024;

// Draws the icon side x side pixels with its top-left corner at (x, y).
void drawIcon(canvas& cv, double x, double y, double side);

// A new side x side canvas holding the icon (side clamped to [iconSideMin, iconSideMax]). The
// tile's rounded corners are left transparent.
canvas iconImage(int64_t side);

// The pixel at (x, y) of a premultiplied canvas as straight (not premultiplied) colour.
shade straightPixel(const canvas& cv, int64_t x, int64_t y);

// The icon at each of these sides as an X11 _NET_WM_ICON property: per size its width, its
// height, then its pixels row by row as straight ARGB (alpha in the top byte).
std::vector<uint32_t> netWmIcon(std::span<const int64_t> sides);

// The icon side x side as a D-Bus tray item's pixmap data: its pixels row by row, each as four
// bytes alpha, red, green, blue (ARGB32 in network byte order), straight colour.
std::vector<uint8_t> iconArgbBytes(int64_t side);

} // namespace nivalo
