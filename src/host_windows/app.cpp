// The overlay surface, the desktop scan and the other answers and actions the core asks for.
#include "host_windows/app.h"

#include <dwmapi.h>

#include "host_windows/host_logic.h"

namespace nivalo {

// The callbacks below dereference it without a check, so it must be set before any enumeration
// runs.
windowsApp* theApp = nullptr;

namespace {

// Answers keptWindow's questions about one window with Win32 calls, each made only when asked.
struct windowProbe {
    HWND window;

    // The handle value itself is the window's id, the same value scanDesktop looks up for the
    // foreground window.
    uint64_t id() const { return reinterpret_cast<uint64_t>(window); }
    bool visible() const { return IsWindowVisible(window) != 0; }
    bool iconic() const { return IsIconic(window) != 0; }
    uint32_t ownerPid() const {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        return pid;
    }
    // value starts at 0, so a window whose attribute is not written counts as not cloaked.
    bool cloaked() const {
        DWORD value = 0;
        DwmGetWindowAttribute(window, DWMWA_CLOAKED, &value, sizeof value);
        return value != 0;
    }
    // DWM's extended frame bounds leave out the invisible resize borders that GetWindowRect
    // includes; GetWindowRect is the fallback only when DWM fails, with r cleared first.
    std::optional<screenRect> frame() const {
        RECT r{};
        if (DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r) != S_OK) {
            r = RECT{};
            if (!GetWindowRect(window, &r)) return std::nullopt;
        }
        return screenRect{r.left, r.top, r.right, r.bottom};
    }
    bool shellWindow() const { return window == GetShellWindow(); }
    uint32_t exStyle() const { return static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE)); }
};

} // namespace

// EnumWindows visits top-level windows from the top of the z-order down, so visibleWindows fills
// topmost first; the process id and control window handle go to keptWindow along with the virtual
// screen origin.
BOOL CALLBACK collectWindow(HWND window, LPARAM) {
    windowsApp& app = *theApp;
    windowProbe probe{window};
    if (std::optional<windowRect> kept =
            keptWindow(probe, app.processID, reinterpret_cast<uint64_t>(app.controlWindow), app.screenLeft,
                       app.screenTop)) {
        app.visibleWindows.push_back(*kept);
    }
    return TRUE;
}

// rcMonitor is the whole monitor, taskbar included; a monitor whose info cannot be read is skipped
// and enumeration goes on.
BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    windowsApp& app = *theApp;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        app.monitors.push_back(
            toOverlay(0, screenRect{r.left, r.top, r.right, r.bottom}, app.screenLeft, app.screenTop));
    }
    return TRUE;
}

// The canvas over the pixels goes first and surfaceBits is nulled because surfaceBitmap owns them;
// the old bitmap is selected back before the DIB is deleted, since GDI cannot delete a bitmap
// still selected into a DC.
void windowsApp::releaseCanvas() {
    surface.reset();
    surfaceBits = nullptr;
    previousBitmap.reset();
    surfaceBitmap.reset();
    memoryDC.reset();
    screenDC.reset();
}

// The virtual screen origin may be negative, e.g. -1920 with a monitor left of the primary one.
// Monitors are read and given to the core before screenChanged, so the new scene is built with
// them.
const char* windowsApp::resize() {
    screenLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    screenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    screenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    monitors.clear();
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, 0);
    core.setMonitors(monitors);
    return core.screenChanged(*this, screenWidth, screenHeight);
}

// Everything is released first, so a failed attempt leaves no surface at all rather than half of
// one.
canvas* windowsApp::makeSurface(int64_t w, int64_t h) {
    releaseCanvas();
    screenDC = ownedScreenDC(GetDC(nullptr));
    memoryDC = ownedMemoryDC(CreateCompatibleDC(screenDC.h));
    // A top-down header makes row 0 of surfaceBits the screen's top row, matching the canvas
    // layout.
    BITMAPINFOHEADER header = topDownHeader(w, h);
    surfaceBitmap = ownedBitmap(CreateDIBSection(memoryDC.h, reinterpret_cast<BITMAPINFO*>(&header),
                                                 DIB_RGB_COLORS, &surfaceBits, nullptr, 0));
    if (!memoryDC || !surfaceBitmap || !surfaceBits) {
        releaseCanvas();
        return nullptr;
    }
    // The DIB must be selected into the memory DC for present to use that DC as the layered
    // window's source.
    previousBitmap.select(memoryDC.h, surfaceBitmap.h);
    surface = canvasOver(static_cast<uint8_t*>(surfaceBits), w, h);
    // The overlay window is moved to the virtual screen origin and given the surface's size, so
    // surface pixel (0, 0) lies at (screenLeft, screenTop).
    SetWindowPos(overlayWindow, HWND_TOPMOST, static_cast<int>(screenLeft), static_cast<int>(screenTop),
                 static_cast<int>(w), static_cast<int>(h), SWP_NOACTIVATE);
    return &*surface;
}

std::optional<windowRect> windowsApp::monitorOf(HWND window) const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Nearest, so a window lying off every monitor still gets one.
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    const RECT& r = info.rcMonitor;
    return toOverlay(0, screenRect{r.left, r.top, r.right, r.bottom}, screenLeft, screenTop);
}

// The foreground window counts as fullscreen only when it is among the kept windows; otherwise the
// answer is false without reading its style.
desktopView windowsApp::scanDesktop() {
    visibleWindows.clear();
    EnumWindows(collectWindow, 0);
    const HWND foreground = GetForegroundWindow();
    const windowRect* top = findWindow(visibleWindows, reinterpret_cast<uint64_t>(foreground));
    if (!top) return {visibleWindows, false};
    const auto style = static_cast<uint32_t>(GetWindowLongW(foreground, GWL_STYLE));
    return {visibleWindows, fullscreenWindow(*top, style, screenWidth, screenHeight, monitorOf(foreground))};
}

pointerState windowsApp::pointer() const {
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    // The high bit of GetAsyncKeyState's result means the key is down now; the cast to 16 bits
    // keeps the test off the sign of the SHORT.
    const bool alt = (static_cast<uint16_t>(GetAsyncKeyState(VK_MENU)) & 0x8000u) != 0;
    return {overlayCursor(cursor.x, cursor.y, screenLeft, screenTop), alt};
}

void windowsApp::present(std::span<const region> rects) {
    // The window keeps the last frame it was given, so only what changed since is handed over;
    // mostly a small part of a screen-sized surface.
    const region r = presentBounds(rects);
    POINT destination{static_cast<LONG>(screenLeft), static_cast<LONG>(screenTop)};
    SIZE size{static_cast<LONG>(screenWidth), static_cast<LONG>(screenHeight)};
    POINT source{0, 0};
    // Constant alpha 255 with AC_SRC_ALPHA makes the pixels' own alpha decide, which the layered
    // window expects premultiplied.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    RECT dirty{static_cast<LONG>(r.left), static_cast<LONG>(r.top), static_cast<LONG>(r.right),
               static_cast<LONG>(r.bottom)};
    UPDATELAYEREDWINDOWINFO info{sizeof(info), screenDC.h, &destination, &size,     memoryDC.h,
                                 &source,      0,          &blend,       ULW_ALPHA, &dirty};
    // When the dirty-rectangle call fails, the whole surface is handed over without one; only when
    // both fail is the window's content unknown.
    if (!UpdateLayeredWindowIndirect(overlayWindow, &info) &&
        !UpdateLayeredWindow(overlayWindow, screenDC.h, &destination, &size, memoryDC.h, &source, 0, &blend,
                             ULW_ALPHA)) {
        core.contentsLost(); // the window may hold anything now: the next frame goes whole
    }
    // The overlay is shown only here, after it has been given contents; hideOverlay hides it and
    // the next present shows it again.
    if (!IsWindowVisible(overlayWindow)) ShowWindow(overlayWindow, SW_SHOWNOACTIVATE);
}

} // namespace nivalo
