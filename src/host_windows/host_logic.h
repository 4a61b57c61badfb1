#pragma once
// The Windows host's own decisions that need no Windows call: which desktop windows become
// ledges, when the foreground window counts as fullscreen, which tray messages bring the control
// window back, whether the start-at-logon entry names this program, whether anyone can see the
// screen. The Win32 glue queries the facts and applies these verdicts; here
// they are plain functions, tested natively. What both hosts share is in app/desktop.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// Of this program's own windows only the control window (controlId) is kept: it covers the
// ledges beneath it and carries snow like any window; the overlay never does.
// Returns the window in overlay coordinates, or nothing when it is skipped.
template <typename Probe>
std::optional<windowRect> keptWindow(Probe& p, uint32_t ownPid, uint64_t controlId, int64_t screenLeft,
                                     int64_t screenTop) {
    if (!p.visible() || p.iconic() || p.cloaked()) return std::nullopt;
    if (p.ownerPid() == ownPid && p.id() != controlId) return std::nullopt;
    const std::optional<screenRect> r = p.frame();
    if (!r || !bigEnough(*r)) return std::nullopt;
    if (p.shellWindow() || invisibleOverlay(p.exStyle())) return std::nullopt;
    return toOverlay(p.id(), *r, screenLeft, screenTop);
}

// True when the foreground window, with this style and overlay rectangle, is fullscreen: no
// caption bit set, and every edge within 2 pixels of the virtual screen's edge or beyond it, or
// of the edges of its own monitor (overlay pixels; none when unknown).
bool fullscreenWindow(const windowRect& r, uint32_t style, int64_t screenWidth, int64_t screenHeight,
                      const std::optional<windowRect>& monitor);

// True for the tray icon mouse messages that bring the control window back: left button up,
// left double-click, right button up.
bool trayRestores(uint64_t mouseMessage);

// The command line the start-at-logon entry holds for the program at exePath: the path quoted.
std::wstring logonCommand(std::wstring_view exePath);
// True when a start-at-logon entry (none when absent) starts the program at exePath: the path,
// quoted or not, with letters compared regardless of ASCII case, as Windows compares paths.
bool logonStartsThis(const std::optional<std::wstring>& entry, std::wstring_view exePath);

// Whether anyone can see the screen, from the session's and the displays' notices.
struct presence {
    bool locked = false;     // the session is locked
    bool displayOff = false; // the console's displays are off

    bool looked() const { return !locked && !displayOff; }
    // A session change notice (WM_WTSSESSION_CHANGE's code): lock and unlock; others change
    // nothing.
    void sessionChanged(uint64_t event);
    // The console display state: 0 off, 1 on, 2 dimmed (still seen).
    void displayState(uint32_t state);
};
} // namespace nivalo
