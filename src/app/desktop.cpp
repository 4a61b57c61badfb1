/*
 * Pure geometry for the hosts. Platform rectangles are widened to 64 bits and shifted into overlay
 * coordinates, and window lists are searched by id. Cover tests allow a small slack at each edge,
 * and surface sizes are checked against fixed limits.
 */
#include "app/desktop.h"

namespace nivalo {

namespace {

// How far an edge may fall short of the screen's edge and still count as reaching it.
constexpr int64_t coverSlack = 2;

} // namespace

bool bigEnough(const screenRect& r) {
    // The edges are widened before subtracting, so extreme int32 edges cannot overflow.
    const int64_t w = int64_t{r.right} - r.left;
    const int64_t h = int64_t{r.bottom} - r.top;
    return w >= minLedgeWidth && h >= minLedgeHeight;
}

windowRect toOverlay(uint64_t id, const screenRect& r, int64_t screenLeft, int64_t screenTop) {
    return windowRect{id, int64_t{r.left} - screenLeft, int64_t{r.top} - screenTop,
                      int64_t{r.right} - screenLeft, int64_t{r.bottom} - screenTop};
}

const windowRect* findWindow(std::span<const windowRect> list, uint64_t id) {
    // Id 0 matches nothing, even if a listed window carries it.
    if (id == 0) return nullptr;
    for (const windowRect& r : list) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

bool coversArea(const windowRect& r, const windowRect& area) {
    // With a slack of 2, a window from 1 to 1919 still covers an area from 0 to 1920.
    return r.left <= area.left + coverSlack && r.top <= area.top + coverSlack &&
           r.right >= area.right - coverSlack && r.bottom >= area.bottom - coverSlack;
}

bool hidesAScreen(const windowRect& r, int64_t width, int64_t height,
                  const std::optional<windowRect>& monitor) {
    // The virtual screen, as an area whose top-left corner is the overlay origin.
    if (coversArea(r, windowRect{0, 0, 0, width, height})) return true;
    return monitor.has_value() && coversArea(r, *monitor);
}

bool screenSizeSupported(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > 16000 || h > 16000) return false;
    // Each side is at most 16000, so the product stays far inside int64. For example, 8000 x 6000
    // is exactly 48,000,000 and is accepted.
    return w * h <= 48'000'000;
}

point overlayCursor(int32_t x, int32_t y, int64_t screenLeft, int64_t screenTop) {
    return point{static_cast<double>(int64_t{x} - screenLeft), static_cast<double>(int64_t{y} - screenTop)};
}

} // namespace nivalo
