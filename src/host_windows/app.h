#pragma once
// The Windows host's application record: the windows, the overlay surface and the desktop scan
// around the portable application core, which makes every decision of a tick and a click. One
// record exists for the whole run; the window procedure and the enumeration callback reach it
// through theApp. Windows only.

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.h"
#include "draw/canvas.h"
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
    trayIcon tray;
    std::vector<windowRect> visibleWindows; // result of the last scan, storage kept

    // (Re)creates the surface over the virtual screen and a new scene. Returns null, or the text
    // of the error to show (the surface is then absent).
    const char* resize();
    // Frees the surface and its device contexts; the scene stays.
    void releaseCanvas();
    // One frame: the core's steps, answered with the desktop, the cursor and Alt, then pushed.
    void tick();
    // Enumerates the desktop's windows into visibleWindows (topmost first); true when the
    // foreground window is fullscreen.
    bool scan();
    // Redraws panelImage from the settings and repaints the control window.
    void refreshControl();
    // Hands the part r of the surface to the overlay window with per-pixel alpha.
    void pushFrame(const region& r);
};

// The record of the running program; set by the entry point before any window exists.
extern windowsApp* theApp;

// The one window procedure of both window classes.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The enumeration callback of scan: appends the windows that carry ledges. Always continues.
BOOL CALLBACK collectWindow(HWND window, LPARAM value);
// A modal error box with the program's caption and this UTF-8 text; returns when dismissed.
void failWin(const char* text);
// Shows the control window and brings it forward, restoring it when minimised.
void bringForward(HWND window);

} // namespace nivalo
