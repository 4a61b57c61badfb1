/*
 * Each function widens Windows' 32-bit coordinates to 64 bits before subtracting, so a negative
 * virtual-screen origin or edges near the int32 limits cannot overflow.
 */
#include "main_windows/host_logic.h"

namespace nivalo {

bool invisibleOverlay(uint32_t exStyle) {
    const uint32_t both = exLayered | exTransparent;
    // Both bits must be set: 0x80020 counts as an overlay, while 0x80000 alone, a layered window
    // that still takes clicks, does not.
    return (exStyle & both) == both;
}

bool bigEnough(const screenRect& r) {
    const int64_t w = int64_t{r.right} - r.left;
    const int64_t h = int64_t{r.bottom} - r.top;
    return w >= minLedgeWidth && h >= minLedgeHeight;
}

windowRect toOverlay(uint64_t id, const screenRect& r, int64_t screenLeft, int64_t screenTop) {
    return windowRect{id, int64_t{r.left} - screenLeft, int64_t{r.top} - screenTop,
                      int64_t{r.right} - screenLeft, int64_t{r.bottom} - screenTop};
}

const windowRect* findWindow(std::span<const windowRect> list, uint64_t id) {
    if (id == 0) return nullptr;
    for (const windowRect& r : list) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

bool coversScreen(const windowRect& r, uint32_t style, int64_t screenWidth, int64_t screenHeight) {
    if ((style & captionBits) != 0) return false;
    // With a 1920 x 1080 screen, (-8, -8, 1928, 1088) counts, but a right edge of 1917 does not,
    // as it is below 1918.
    return r.left <= 2 && r.top <= 2 && r.right >= screenWidth - 2 && r.bottom >= screenHeight - 2;
}

bool screenSizeSupported(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > 16000 || h > 16000) return false;
    // Each side is at most 16000, so the product cannot overflow; 16000 x 3000 passes, 16000 x
    // 3001 does not.
    return w * h <= 48'000'000;
}

bool scanDue(monoClock::time_point lastScan, monoClock::time_point now) {
    if (lastScan == monoClock::time_point{}) return true;
    return now - lastScan > scanInterval;
}

point overlayCursor(int32_t x, int32_t y, int64_t screenLeft, int64_t screenTop) {
    return point{static_cast<double>(int64_t{x} - screenLeft), static_cast<double>(int64_t{y} - screenTop)};
}

bool trayRestores(uint64_t mouseMessage) {
    return mouseMessage == 0x0202 || mouseMessage == 0x0203 || mouseMessage == 0x0205;
}

} // namespace nivalo
