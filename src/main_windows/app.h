#pragma once
// The Windows host's application record and its operations: the overlay surface, the frame
// tick, the desktop scan and the control panel refresh. One record exists for the whole run;
// the window procedure and the enumeration callback reach it through theApp. Windows only.

#include <cstdint>
#include <optional>
#include <vector>

#include "draw/canvas.h"
#include "main_windows/win32.h"
#include "scene/clock.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo {

inline constexpr wchar_t appTitle[] = L"Нивало";
inline constexpr wchar_t overlayClass[] = L"NivaloOverlay";
inline constexpr wchar_t overlayTitle[] = L"Nivalo Overlay";
inline constexpr wchar_t controlClass[] = L"NivaloControl";
inline constexpr wchar_t mutexName[] = L"Local\\NivaloDesktop";
inline constexpr UINT trayMessage = WM_APP + 66;
inline constexpr UINT_PTR frameTimer = 1;
inline constexpr UINT frameMilliseconds = 33;
inline constexpr DWORD overlayExStyle =
    WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
inline constexpr DWORD controlStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

inline constexpr wchar_t errorRegister[] = L"Не удалось зарегистрировать окно.";
inline constexpr wchar_t errorCreate[] = L"Не удалось создать окно.";
inline constexpr wchar_t errorScreenSize[] = L"Неподдерживаемый размер рабочего стола.";
inline constexpr wchar_t errorSurface[] = L"Не удалось создать прозрачный слой.";

struct windowsApp {
    settings current;                 // the user's choices; the panel changes and saves them
    std::optional<scene> activeScene; // absent until the first surface exists
    std::optional<canvas> surface;    // laid over surfaceBits; absent while there is no surface
    canvas panelImage;                // 330 x 445, opaque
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
    monoClock::time_point lastFrame{};
    monoClock::time_point lastScan{}; // the zero point: never scanned
    uint32_t processID = 0;
    trayIcon tray;
    bool fullscreen = false;                // the foreground window hid the whole screen at the last scan
    std::vector<windowRect> visibleWindows; // result of the last scan, storage kept

    // (Re)creates the surface over the virtual screen and a new scene. Returns null, or the text
    // of the error to show (the surface is then absent).
    const wchar_t* resize();
    // Frees the surface and its device contexts; the scene stays.
    void releaseCanvas();
    // One frame: measure, maybe scan, advance, draw, push, show.
    void tick();
    // Enumerates the desktop's windows into visibleWindows (topmost first) and sets fullscreen.
    void scan();
    // Redraws panelImage from the settings and repaints the control window.
    void refreshControl();
    // Hands the surface to the overlay window with per-pixel alpha.
    void pushFrame();
};

// The record of the running program; set by the entry point before any window exists.
extern windowsApp* theApp;

// The one window procedure of both window classes.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The enumeration callback of scan: appends the windows that carry ledges. Always continues.
BOOL CALLBACK collectWindow(HWND window, LPARAM value);
// A modal error box with the program's caption; returns when dismissed.
void failWin(const wchar_t* text);
// Shows the control window and brings it forward, restoring it when minimised.
void bringForward(HWND window);

} // namespace nivalo
