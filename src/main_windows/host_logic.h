#pragma once
// The Windows host's decisions that need no Windows call: which desktop windows become ledges,
// when the foreground window counts as fullscreen, which virtual-screen sizes get a surface,
// when the desktop is scanned again and where the cursor lies on the overlay. The Win32 glue
// queries the facts and applies these verdicts; here they are plain functions, tested natively.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "scene/clock.h"
#include "scene/scene.h"

namespace nivalo {

// A rectangle in screen pixels as Windows reports it (RECT); right and bottom are exclusive.
struct screenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Smallest window that carries snow, in pixels.
inline constexpr int64_t minLedgeWidth = 45;
inline constexpr int64_t minLedgeHeight = 25;

// Extended-style bits the scan looks at (values of WS_EX_TRANSPARENT and WS_EX_LAYERED).
inline constexpr uint32_t exTransparent = 0x20;
inline constexpr uint32_t exLayered = 0x80000;
// Style bits of a caption (WS_BORDER | WS_DLGFRAME).
inline constexpr uint32_t captionBits = 0x00C00000;

// True for a layered window that lets every click through: another program's invisible overlay,
// which must not hide the ledges behind it.
bool invisibleOverlay(uint32_t exStyle);

// True when a frame is at least 45 pixels wide and 25 high (differences taken in 64 bits).
bool bigEnough(const screenRect& r);

// The frame in overlay coordinates: each edge minus the virtual screen's origin, in 64 bits.
windowRect toOverlay(uint64_t id, const screenRect& r, int64_t screenLeft, int64_t screenTop);

// Which windows the scan keeps. Probe answers questions about one window; each is asked at most
// once and only while the earlier ones passed, so hidden windows cost one query:
//   uint64_t id(); bool visible(); bool iconic(); uint32_t ownerPid(); bool cloaked();
//   std::optional<screenRect> frame();  // DWM frame bounds, else the window rectangle
//   bool shellWindow(); uint32_t exStyle();
// Returns the window in overlay coordinates, or nothing when it is skipped.
template <typename Probe>
std::optional<windowRect> keptWindow(Probe& p, uint32_t ownPid, int64_t screenLeft, int64_t screenTop) {
    if (!p.visible() || p.iconic() || p.ownerPid() == ownPid || p.cloaked()) return std::nullopt;
    const std::optional<screenRect> r = p.frame();
    if (!r || !bigEnough(*r)) return std::nullopt;
    if (p.shellWindow() || invisibleOverlay(p.exStyle())) return std::nullopt;
    return toOverlay(p.id(), *r, screenLeft, screenTop);
}

// The first listed window with this id, or null (also for id 0, "no foreground window").
const windowRect* findWindow(std::span<const windowRect> list, uint64_t id);

// True when a window with this style and overlay rectangle hides the whole virtual screen: no
// caption bit set and every edge within 2 pixels of the screen's edge or beyond it.
bool coversScreen(const windowRect& r, uint32_t style, int64_t screenWidth, int64_t screenHeight);

// True when a surface of w x h pixels can be made: 1..16000 on each side and at most
// 48,000,000 pixels (limits inclusive).
bool screenSizeSupported(int64_t w, int64_t h);

// Shortest time between two desktop scans; a scan is due only when strictly more has passed.
inline constexpr std::chrono::milliseconds scanInterval{125};

// True when the desktop must be scanned again at now; the zero time point means never scanned.
bool scanDue(monoClock::time_point lastScan, monoClock::time_point now);

// The cursor (screen pixels) relative to the virtual screen's top-left corner.
point overlayCursor(int32_t x, int32_t y, int64_t screenLeft, int64_t screenTop);

// True for the tray icon mouse messages that bring the control window back: left button up,
// left double-click, right button up.
bool trayRestores(uint64_t mouseMessage);

} // namespace nivalo
