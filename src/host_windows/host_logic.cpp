/*
 * Windows host verdicts worked out from plain numbers and strings, with no Win32 call. Style bits
 * judge overlays and fullscreen windows, and tray mouse codes decide restoring. The start-at-logon
 * command is built and matched against the executable path, and presence folds lock and display
 * notices into one looked() answer.
 */
#include "host_windows/host_logic.h"

namespace nivalo {

bool invisibleOverlay(uint32_t exStyle) {
    const uint32_t both = exLayered | exTransparent;
    return (exStyle & both) == both;
}

bool fullscreenWindow(const windowRect& r, uint32_t style, int64_t screenWidth, int64_t screenHeight,
                      const std::optional<windowRect>& monitor) {
    // Any caption bit set marks a framed window, which is never fullscreen whatever its size.
    if ((style & captionBits) != 0) return false;
    return hidesAScreen(r, screenWidth, screenHeight, monitor);
}

bool trayRestores(uint64_t mouseMessage) {
    return mouseMessage == 0x0202 || mouseMessage == 0x0203 || mouseMessage == 0x0205;
}

std::wstring logonCommand(std::wstring_view exePath) {
    std::wstring command;
    command.reserve(exePath.size() + 2);
    return command.append(L"\"").append(exePath).append(L"\"");
}

namespace {

wchar_t foldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool samePath(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
}

} // namespace

bool logonStartsThis(const std::optional<std::wstring>& entry, std::wstring_view exePath) {
    if (!entry || exePath.empty()) return false;
    std::wstring_view value = *entry;
    // Quotes are removed only when both ends have one: "C:\a.exe" becomes C:\a.exe, while a lone
    // quote stays and will not match.
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        value = value.substr(1, value.size() - 2);
    return samePath(value, exePath);
}

void presence::sessionChanged(uint64_t event) {
    constexpr uint64_t sessionLock = 7; // WTS_SESSION_LOCK
    constexpr uint64_t sessionUnlock = 8;
    if (event == sessionLock) locked = true;
    if (event == sessionUnlock) locked = false;
}

void presence::displayState(uint32_t state) {
    // Only 0 counts as off, so a dimmed display (2) still leaves the screen seen.
    displayOff = state == 0;
}

} // namespace nivalo
