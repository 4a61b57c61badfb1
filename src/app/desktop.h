#pragma once
// What both hosts decide about the desktop without asking the platform: which window frames are
// big enough to carry snow, where a frame and the cursor lie on the overlay, when a window hides
// the screen, which screen sizes get a surface. Each host asks its platform for the facts and
// hands them to these functions.

#include <cstdint>
#include <optional>
#include <span>

#include "scene/scene.h"

namespace nivalo {

// A rectangle in screen pixels as the platform reports it; right and bottom are exclusive.
struct screenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Smallest window that carries snow, in pixels.
inline constexpr int64_t minLedgeWidth = 45;
inline constexpr int64_t minLedgeHeight = 25;

// True when a frame is at least 45 pixels wide and 25 high (differences taken in 64 bits).
bool bigEnough(const screenRect& r);

// The frame in overlay coordinates: each edge minus the virtual screen's origin, in 64 bits.
windowRect toOverlay(uint64_t id, const screenRect& r, int64_t screenLeft, int64_t screenTop);

// The first listed window with this id, or null (also for id 0, "no foreground window").
const windowRect* findWindow(std::span<const windowRect> list, uint64_t id);

// True when r reaches every edge of area (both in overlay pixels, right and bottom exclusive)
// within 2 pixels or beyond it: the window hides that area.
bool coversArea(const windowRect& r, const windowRect& area);

// True when the foreground window r (overlay pixels) hides what the user looks at: it covers
// the whole virtual screen of width x height, or the monitor it lies on (monitor, in overlay
// pixels; none when the platform did not say). Whether its style allows fullscreen at all is
// the host's own test.
bool hidesAScreen(const windowRect& r, int64_t width, int64_t height,
                  const std::optional<windowRect>& monitor);

// True when a surface of w x h pixels can be made: 1..16000 on each side and at most
// 48,000,000 pixels (limits inclusive).
bool screenSizeSupported(int64_t w, int64_t h);

// The cursor (screen pixels) relative to the virtual screen's top-left corner.
point overlayCursor(int32_t x, int32_t y, int64_t screenLeft, int64_t screenTop);

} // namespace nivalo
