#pragma once
// The Windows host's own decisions that need no Windows call: which desktop windows become
// ledges, when a window's style allows it to count as fullscreen, which tray messages bring
// the control window back. The Win32 glue queries the facts and applies these verdicts; here
// they are plain functions, tested natively. What both hosts share is in app/desktop.h.

#include <cstdint>
#include <optional>

#include "app/desktop.h"

namespace nivalo {

// Extended-style bits the scan looks at (values of WS_EX_TRANSPARENT and WS_EX_LAYERED).
inline constexpr uint32_t exTransparent = 0x20;
inline constexpr uint32_t exLayered = 0x80000;
// Style bits of a caption (WS_BORDER | WS_DLGFRAME).
inline constexpr uint32_t captionBits = 0x00C00000;

// True for a layered window that lets every click through: another program's invisible overlay,
// which must not hide the ledges behind it.
bool invisibleOverlay(uint32_t exStyle);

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

// True when a window with this style and overlay rectangle hides the whole virtual screen: no
// caption bit set and every edge within 2 pixels of the screen's edge or beyond it.
bool coversScreen(const windowRect& r, uint32_t style, int64_t screenWidth, int64_t screenHeight);

// True for the tray icon mouse messages that bring the control window back: left button up,
// left double-click, right button up.
bool trayRestores(uint64_t mouseMessage);

} // namespace nivalo
