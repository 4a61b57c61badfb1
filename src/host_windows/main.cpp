// nivalo.exe: start-up, the two windows, the tray icon, the message loop and the window
// procedure. Everything runs on the thread that enters wWinMain.
#include <cstring>

#include "host_windows/app.h"
#include "host_windows/host_logic.h"
#include "host_windows/resource.h"
#include "pictures/panel.h"
#include "scene/settings.h"

namespace nivalo {

namespace {

// Broadcast by a new shell (the taskbar came back after Explorer restarted); 0 if unknown.
UINT taskbarCreated = 0;

// Per-monitor awareness (v2) where Windows has it; system awareness on older Windows, so that
// coordinates stay physical pixels there too.
void becomeDpiAware() {
    using setContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto set = procedure<setContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    } else {
        SetProcessDPIAware();
    }
}

// The program's icon from the resources at the size of this metric (SM_CXICON or SM_CXSMICON).
// Shared: the system owns it and frees it with the module.
HICON programIcon(HINSTANCE module, int metric) {
    const int side = GetSystemMetrics(metric);
    return static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(NIVALO_ICON), IMAGE_ICON, side, side, LR_SHARED));
}

bool registerClass(const wchar_t* name, HINSTANCE module, HCURSOR cursor) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = windowProc;
    c.hInstance = module;
    c.hIcon = programIcon(module, SM_CXICON);
    c.hCursor = cursor;
    c.lpszClassName = name;
    c.hIconSm = programIcon(module, SM_CXSMICON);
    return RegisterClassExW(&c) != 0;
}

// Both windows start hidden: the overlay as a 1 x 1 pixel until resize, the control window at
// the system's default place.
bool createWindows(windowsApp& app, HINSTANCE module) {
    app.overlayWindow = CreateWindowExW(overlayExStyle, overlayClass, overlayTitle, WS_POPUP, 0, 0, 1, 1,
                                        nullptr, nullptr, module, nullptr);
    app.controlWindow = CreateWindowExW(0, controlClass, widen(appTitle).c_str(), controlStyle, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 346, 484, nullptr, nullptr, module, nullptr);
    return app.overlayWindow && app.controlWindow;
}

void onClick(windowsApp& app, LPARAM lParam) {
    const auto y = static_cast<int16_t>(HIWORD(static_cast<DWORD_PTR>(lParam)));
    if (app.core.click(app, y) == outcome::quit) PostQuitMessage(0);
}

void onDisplayChange(windowsApp& app) {
    if (const char* error = app.resize()) {
        failWin(error);
        PostQuitMessage(0);
    }
}

void messageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Start-up after the single-instance check; returns when the program is to end. What it made is
// released by the owners in app and by the caller, in reverse order.
void run(windowsApp& app) {
    becomeDpiAware();
    app.core.current = loadSettings();
    app.processID = GetCurrentProcessId();
    HINSTANCE module = GetModuleHandleW(nullptr);
    HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
    taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    if (!registerClass(overlayClass, module, cursor) || !registerClass(controlClass, module, cursor)) {
        failWin(errorRegister);
        return;
    }
    if (!createWindows(app, module)) {
        failWin(errorCreate);
        return;
    }
    const int64_t dpi = windowDpi(app.controlWindow);
    app.core.setPanelDpi(dpi);
    sizeControl(app, dpi);
    addLogonItem(app.controlWindow);
    app.tray.add(app.controlWindow, trayMessage, programIcon(module, SM_CXSMICON), widen(appTitle).c_str());
    app.notices.start(app.controlWindow);
    if (const char* error = app.resize()) {
        failWin(error);
        return;
    }
    ShowWindow(app.controlWindow, SW_SHOW);
    app.core.startClock(monoClock::now());
    SetTimer(app.controlWindow, frameTimer, frameMilliseconds, nullptr);
    messageLoop();
}

} // namespace

bool notifyIcon::add(HWND window, UINT callback, HICON icon, const wchar_t* tip) {
    data = NOTIFYICONDATAW{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = callback;
    data.hIcon = icon;
    const size_t capacity = sizeof data.szTip / sizeof data.szTip[0];
    wcsncpy(data.szTip, tip, capacity - 1);
    return show();
}

bool notifyIcon::show() {
    if (!data.hWnd) return false;
    // Called again when a shell announces itself. Its add fails when the icon is still there (no
    // restart after all); that icon is kept and updated, not taken for lost.
    active = Shell_NotifyIconW(NIM_ADD, &data) != 0 || (active && Shell_NotifyIconW(NIM_MODIFY, &data) != 0);
    return active;
}

void notifyIcon::remove() {
    if (active) Shell_NotifyIconW(NIM_DELETE, &data);
    active = false;
}

void failWin(const char* text) {
    MessageBoxW(nullptr, widen(text).c_str(), widen(appTitle).c_str(), MB_ICONERROR);
}

void bringForward(HWND window) {
    ShowWindow(window, SW_SHOW);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    windowsApp* app = theApp;
    if (!app) return DefWindowProcW(window, message, wParam, lParam);
    const bool control = window == app->controlWindow;
    if (taskbarCreated != 0 && message == taskbarCreated) {
        if (control) app->tray.show();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT:
        if (!control) break;
        paintPanel(*app);
        return 0;
    case WM_CLOSE:
        if (control && app->core.closeRequested(app->tray.active) == outcome::hidePanel) {
            ShowWindow(window, SW_HIDE);
        } else {
            PostQuitMessage(0);
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DISPLAYCHANGE:
        if (control && app->core.started()) onDisplayChange(*app);
        break;
    case WM_NCHITTEST:
        if (window != app->overlayWindow) break;
        return HTTRANSPARENT;
    case WM_TIMER:
        if (!control || !app->core.started()) break;
        app->core.tick(*app, monoClock::now());
        return 0;
    case WM_LBUTTONUP:
        if (!control || !app->core.started()) break;
        onClick(*app, lParam);
        return 0;
    case WM_DPICHANGED:
        if (!control) break;
        onDpiChanged(*app, LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_GETDPISCALEDSIZE:
        if (!control) break;
        *reinterpret_cast<SIZE*>(lParam) = controlSizeAt(static_cast<int64_t>(wParam));
        return TRUE;
    case WM_INITMENUPOPUP:
        if (control && HIWORD(lParam)) showLogonCheck(window); // the system menu opens
        break;
    case WM_SYSCOMMAND:
        if (!control || (wParam & 0xFFF0) != logonItem) break;
        toggleLogon(window);
        return 0;
    case WM_WTSSESSION_CHANGE:
        app->watchers.sessionChanged(static_cast<uint64_t>(wParam));
        onPresence(*app);
        return 0;
    case WM_POWERBROADCAST:
        if (wParam != PBT_POWERSETTINGCHANGE || !displayNotice(app->watchers, lParam)) break;
        onPresence(*app);
        return TRUE;
    case trayMessage:
        if (trayRestores(static_cast<uint64_t>(lParam))) bringForward(app->controlWindow);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace nivalo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace nivalo;
    SetLastError(0);
    ownedMutex guard(CreateMutexW(nullptr, FALSE, mutexName));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND other = FindWindowW(controlClass, nullptr)) bringForward(other);
        return 0;
    }
    {
        windowsApp app;
        theApp = &app;
        run(app);
        // The way out, last made first: tray icon, surface; the mutex goes with guard.
        app.notices.stop();
        app.tray.remove();
        app.releaseCanvas();
        theApp = nullptr;
    }
    return 0;
}
