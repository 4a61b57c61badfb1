// The control window: sized and painted at its monitor's scale, its system menu item for
// starting at logon, and the session and display notices that let the frames rest.
#include <cstring>
#include <string>

#include "host_windows/app.h"
#include "pictures/panel.h"

namespace nivalo {

namespace {

// The current user's Run key: values in it are started at that user's logon.
constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t runValue[] = L"Nivalo";

// GUID_CONSOLE_DISPLAY_STATE: the console's displays turned off, on or dimmed.
constexpr GUID displayStateSetting{
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
// Registers for this session's notices only.
constexpr DWORD sessionThisOnly = 0; // NOTIFY_FOR_THIS_SESSION

// Outer size of the control window for a client area of w x h at dpi.
SIZE outerSize(int64_t w, int64_t h, int64_t dpi) {
    // The client rectangle is grown by the caption and borders of controlStyle at the given DPI;
    // without AdjustWindowRectExForDpi the sizes are those of the system DPI.
    RECT r{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    using adjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    if (auto adjust = procedure<adjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi")) {
        adjust(&r, controlStyle, FALSE, 0, static_cast<UINT>(dpi));
    } else {
        AdjustWindowRectEx(&r, controlStyle, FALSE, 0);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The running program's path, or empty when Windows does not give it whole.
std::wstring exePath() {
    // 32768 wide characters hold the longest extended path; a result that fills the buffer may be
    // cut short, so it counts as no path.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return path;
}

// The logon entry's text, or none when there is no such value of a string type.
std::optional<std::wstring> readRunEntry() {
    // The first query only learns the type and size; the buffer gets one extra character so a
    // value stored without its terminating zero still ends in one.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // The key is closed on every return below.
    const ownedKey owner(key);
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, runValue, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // Example: a path of 8 characters stored with its zero is 18 bytes, giving a buffer of 10;
    // after the read it is cut to 9 and the trailing zero popped, leaving 8.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // A value that grew between the two queries makes this read fail, giving none.
    if (RegQueryValueExW(key, runValue, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// Writes the logon entry for exe, or removes it; true when the registry took the change.
bool writeRunEntry(bool on, const std::wstring& exe) {
    HKEY key = nullptr;
    // The key is created when missing, so turning the entry on works for a user without one.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, runKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const ownedKey owner(key);
    if (!on) {
        const LSTATUS removed = RegDeleteValueW(key, runValue);
        // Removing a value that is not there counts as success, so turning off twice is harmless.
        return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
    }
    const std::wstring command = logonCommand(exe);
    // The size counts the terminating zero, as REG_SZ data is stored with it.
    const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, runValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes) ==
           ERROR_SUCCESS;
}

} // namespace

int64_t windowDpi(HWND window) {
    using getDpi = UINT(WINAPI*)(HWND);
    // GetDpiForWindow is looked up by name; a 0 answer, as for a bad handle, falls through to the
    // screen's LOGPIXELSY and then to the default 96.
    if (auto get = procedure<getDpi>(L"user32.dll", "GetDpiForWindow")) {
        if (const UINT dpi = get(window)) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// Computed from the panel's base size scaled for dpi, not from panelImage, so it holds before the
// image is rebuilt for the new DPI.
SIZE controlSizeAt(int64_t dpi) {
    const double scale = panelScale(dpi);
    return outerSize(scaledLength(static_cast<double>(panelWidth), scale),
                     scaledLength(static_cast<double>(panelHeight), scale), dpi);
}

void sizeControl(const windowsApp& app, int64_t dpi) {
    // Uses the image as currently built, so the client area matches it pixel for pixel.
    const SIZE size = outerSize(app.core.panelImage.w, app.core.panelImage.h, dpi);
    SetWindowPos(app.controlWindow, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void onDpiChanged(windowsApp& app, int64_t dpi, const RECT& suggested) {
    // The panel is rebuilt at the new scale before the window takes its new size and repaints.
    app.core.setPanelDpi(dpi);
    SetWindowPos(app.controlWindow, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(app.controlWindow, nullptr, FALSE);
}

void paintPanel(const windowsApp& app) {
    PAINTSTRUCT ps{};
    // BeginPaint and EndPaint are paired on every path, so the update region is validated even
    // when there is no image to draw.
    HDC dc = BeginPaint(app.controlWindow, &ps);
    const canvas& image = app.core.panelImage;
    if (dc && image.pix && image.w > 0 && image.h > 0) {
        BITMAPINFOHEADER h = topDownHeader(image.w, image.h);
        const int w = static_cast<int>(image.w);
        const int hgt = static_cast<int>(image.h);
        // Source and destination sizes are equal, so the image is copied one to one without
        // stretching.
        StretchDIBits(dc, 0, 0, w, hgt, 0, 0, w, hgt, image.pix, reinterpret_cast<BITMAPINFO*>(&h),
                      DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(app.controlWindow, &ps);
}

void addLogonItem(HWND control) {
    HMENU menu = GetSystemMenu(control, FALSE);
    if (!menu) return;
    // A separator, then the item, both appended at the end of the window's system menu.
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, logonItem, widen(logonLabel).c_str());
    showLogonCheck(control);
}

void showLogonCheck(HWND control) {
    // The registry is read on each call, so an entry changed outside the program shows up the next
    // time the check is refreshed.
    const bool on = logonStartsThis(readRunEntry(), exePath());
    CheckMenuItem(GetSystemMenu(control, FALSE), logonItem, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void toggleLogon(HWND control) {
    const std::wstring exe = exePath();
    // The wanted state is the opposite of what the registry shows now.
    const bool on = !logonStartsThis(readRunEntry(), exe);
    // An empty path shows the error without writing, because the write is skipped by the
    // short-circuit.
    if (exe.empty() || !writeRunEntry(on, exe)) failWin(errorLogon);
    // The mark is read back from the registry after success or failure alike, so it shows what is
    // stored.
    showLogonCheck(control);
}

void presenceNotices::start(HWND control) {
    // Stopping first keeps a second start from leaving the earlier registrations behind.
    stop();
    window = control;
    using registerSession = BOOL(WINAPI*)(HWND, DWORD);
    if (auto subscribe = procedure<registerSession>(L"wtsapi32.dll", "WTSRegisterSessionNotification")) {
        // session is true only when the subscription succeeded, so stop unregisters only what was
        // registered.
        session = subscribe(control, sessionThisOnly) != 0;
    }
    display = RegisterPowerSettingNotification(control, &displayStateSetting, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void presenceNotices::stop() {
    using unregisterSession = BOOL(WINAPI*)(HWND);
    // Everything is reset afterwards, so stop may run twice, as when stop is followed by the
    // destructor.
    if (session) {
        if (auto unsubscribe =
                procedure<unregisterSession>(L"wtsapi32.dll", "WTSUnRegisterSessionNotification")) {
            unsubscribe(window);
        }
    }
    if (display) UnregisterPowerSettingNotification(display);
    session = false;
    display = nullptr;
    window = nullptr;
}

bool displayNotice(presence& watchers, LPARAM lParam) {
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    // The data must hold at least a DWORD before it is read; any other power setting is not this
    // function's and gives false.
    if (!setting || setting->DataLength < sizeof(DWORD)) return false;
    if (std::memcmp(&setting->PowerSetting, &displayStateSetting, sizeof(GUID)) != 0) return false;
    DWORD state = 0;
    // Copied out rather than read in place, as Data need not be aligned for a DWORD.
    std::memcpy(&state, setting->Data, sizeof state);
    watchers.displayState(state);
    return true;
}

void onPresence(windowsApp& app) {
    // The current time goes with the state so the core can time the change from now.
    app.core.setWatched(app.watchers.looked(), monoClock::now());
}

} // namespace nivalo
