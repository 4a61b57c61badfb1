#pragma once
// The Windows host's application record: the windows, the overlay surface and the desktop scan
// around the portable application core, which makes every decision of a tick, a click and a
// close; this record is the core's host (app/app.h) and only translates. One record exists for
// the whole run; the window procedure and the enumeration callback reach it through theApp.
// Windows only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/app.h"
#include "draw/canvas.h"
#include "host_windows/host_logic.h"
#include "host_windows/win32.h"

namespace nivalo {

inline constexpr wchar_t overlayClass[] = L"NivaloOverlay";
inline constexpr wchar_t overlayTitle[] = L"Nivalo Overlay";
inline constexpr wchar_t controlClass[] = L"NivaloControl";
inline constexpr wchar_t mutexName[] = L"Local\\NivaloDesktop";
inline constexpr UINT trayMessage = WM_APP + 66;
inline constexpr UINT_PTR frameTimer = 1;
inline constexpr UINT frameMilliseconds = static_cast<UINT>(frameInterval.count());
inline constexpr DWORD overlayExStyle =
    WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
inline constexpr DWORD controlStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The control window's system menu item that starts the program at logon, and its command id
// (below 0xF000 with the low four bits clear, as system commands are).
inline constexpr char logonLabel[] = "Запускать при входе в систему";
inline constexpr UINT logonItem = 0x0A10;
inline constexpr char errorLogon[] = "Не удалось изменить запуск при входе в систему.";

// Session and display notices to the control window for as long as this lives; each one that
// this Windows lacks is simply not received.
struct presenceNotices {
    HWND window = nullptr;
    HPOWERNOTIFY display = nullptr;
    bool session = false;

    presenceNotices() = default;
    presenceNotices(const presenceNotices&) = delete;
    presenceNotices& operator=(const presenceNotices&) = delete;
    ~presenceNotices() { stop(); }

    void start(HWND control);
    void stop();
};

struct windowsApp {
    appCore core;                  // settings, scene, panel image and the tick's decisions
    std::optional<canvas> surface; // laid over surfaceBits; absent while there is no surface
    HWND overlayWindow = nullptr;
    HWND controlWindow = nullptr;
    // Released in reverse order by releaseCanvas: selection, bitmap, memory DC, screen DC.
    ownedScreenDC screenDC;
    ownedMemoryDC memoryDC;
    ownedBitmap surfaceBitmap;
    selection previousBitmap;
    void* surfaceBits = nullptr; // the DIB section's pixels, owned by surfaceBitmap
    int64_t screenLeft = 0;      // virtual screen origin in screen pixels, may be negative
    int64_t screenTop = 0;
    int64_t screenWidth = 0;
    int64_t screenHeight = 0;
    uint32_t processID = 0;
    notifyIcon tray;
    presence watchers;                      // whether anyone can see the screen, from the notices
    presenceNotices notices;                // registered after the windows exist
    std::vector<windowRect> visibleWindows; // result of the last scan, storage kept
    std::vector<windowRect> monitors;       // the monitors in overlay pixels, read by resize

    // Reads the virtual screen and has the core make the surface over it and a new scene.
    // Returns null, or the text of the error to show.
    const char* resize();
    // Frees the surface and its device contexts.
    void releaseCanvas();
    // The monitor the window lies on (the nearest one), in overlay pixels, or none.
    std::optional<windowRect> monitorOf(HWND window) const;

    // The core's host calls (app/app.h).
    // Enumerates the desktop's windows into visibleWindows (topmost first) and tells whether the
    // foreground window is fullscreen.
    desktopView scanDesktop();
    pointerState pointer() const;
    void hideOverlay() { ShowWindow(overlayWindow, SW_HIDE); }
    // Hands the rectangles' bounds of the surface to the overlay window with per-pixel alpha.
    void present(std::span<const region> rects);
    // A DIB section over the virtual screen, the overlay window moved over it.
    canvas* makeSurface(int64_t w, int64_t h);
    void repaintPanel() { InvalidateRect(controlWindow, nullptr, FALSE); }
};

// The record of the running program; set by the entry point before any window exists.
extern windowsApp* theApp;

// The control window: its DPI, its size for the panel at that DPI, its painting, its system
// menu item for starting at logon, and the notices of session and display (control.cpp).
int64_t windowDpi(HWND window);
// Sizes the control window so that its client area is exactly the panel image.
void sizeControl(const windowsApp& app, int64_t dpi);
// The outer size that gives the panel's client area at dpi (WM_GETDPISCALEDSIZE).
SIZE controlSizeAt(int64_t dpi);
// The control window moved to a monitor of another DPI: the panel at that scale, in the
// rectangle Windows suggests (WM_DPICHANGED).
void onDpiChanged(windowsApp& app, int64_t dpi, const RECT& suggested);
void paintPanel(const windowsApp& app);
// Adds the item to the system menu, checked when the logon entry starts this program.
void addLogonItem(HWND control);
// Shows in the item's check mark whether the logon entry starts this program.
void showLogonCheck(HWND control);
// The user picked the item: adds or removes the logon entry; an error box if that fails.
void toggleLogon(HWND control);
// A power setting notice (WM_POWERBROADCAST's PBT_POWERSETTINGCHANGE at lParam): true when it
// told the console display state, now noted in watchers.
bool displayNotice(presence& watchers, LPARAM lParam);
// After a session or display notice: the ticks idle while nobody can see the screen.
void onPresence(windowsApp& app);

// The one window procedure of both window classes.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The enumeration callback of scan: appends the windows that carry ledges. Always continues.
BOOL CALLBACK collectWindow(HWND window, LPARAM value);
// The enumeration callback of resize: appends each monitor in overlay pixels. Always continues.
BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM);
// A modal error box with the program's caption and this UTF-8 text; returns when dismissed.
void failWin(const char* text);
// Shows the control window and brings it forward, restoring it when minimised.
void bringForward(HWND window);

} // namespace nivalo
