#pragma once
// Thin typed layer over the Win32 calls the host makes: owners that give every handle back
// exactly once (mutex, device contexts, the surface bitmap and its selection, registry keys, the
// tray icon), procedures looked up where older Windows may lack them, and the conversion of the
// program's UTF-8 texts.
// Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>
#include <utility>

namespace nivalo {

inline void closeHandle(HANDLE h) {
    CloseHandle(h);
}
inline void releaseScreenDC(HDC dc) {
    ReleaseDC(nullptr, dc);
}
inline void deleteDC(HDC dc) {
    DeleteDC(dc);
}
inline void deleteBitmap(HBITMAP b) {
    DeleteObject(b);
}
inline void closeKey(HKEY k) {
    RegCloseKey(k);
}

// Owns one handle and frees it with Free when reset or destroyed; a null handle is not freed.
template <typename H, void (*Free)(H)> struct owned {
    H h = nullptr;

    owned() = default;
    explicit owned(H handle) : h(handle) {}
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    owned(owned&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
    owned& operator=(owned&& o) noexcept {
        if (this != &o) {
            reset();
            h = std::exchange(o.h, nullptr);
        }
        return *this;
    }
    ~owned() { reset(); }

    void reset() {
        if (h) Free(std::exchange(h, nullptr));
    }
    explicit operator bool() const { return h != nullptr; }
};

using ownedMutex = owned<HANDLE, closeHandle>;
using ownedScreenDC = owned<HDC, releaseScreenDC>;
using ownedMemoryDC = owned<HDC, deleteDC>;
using ownedBitmap = owned<HBITMAP, deleteBitmap>;
using ownedKey = owned<HKEY, closeKey>;

// A bitmap selected into a memory device context; puts the previous one back when reset, so
// that the bitmap can then be deleted.
struct selection {
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr; // what dc held before; null when nothing is selected

    selection() = default;
    selection(const selection&) = delete;
    selection& operator=(const selection&) = delete;
    ~selection() { reset(); }

    // Selects object into memory; the caller keeps both alive until reset.
    void select(HDC memory, HGDIOBJ object) {
        reset();
        dc = memory;
        previous = SelectObject(memory, object);
    }
    void reset() {
        if (dc && previous) SelectObject(dc, previous);
        dc = nullptr;
        previous = nullptr;
    }
};

// The notification-area icon. The record stays filled; active says whether the shell shows it.
// remove() takes it away, and so does the destructor.
struct notifyIcon {
    NOTIFYICONDATAW data{};
    bool active = false;

    notifyIcon() = default;
    notifyIcon(const notifyIcon&) = delete;
    notifyIcon& operator=(const notifyIcon&) = delete;
    ~notifyIcon() { remove(); }

    // Fills the record for window (id 1, callback message, icon, tip cut to 127 units) and asks
    // the shell to show it; true when the shell took it.
    bool add(HWND window, UINT callback, HICON icon, const wchar_t* tip);
    // Asks the shell again for the same icon, as after the taskbar was re-created.
    bool show();
    void remove();
};

// The procedure name of library dll (loaded on first use, kept for the run) as a pointer of type
// F, or null where this Windows lacks it.
template <typename F> F procedure(const wchar_t* dll, const char* name) {
    HMODULE library = GetModuleHandleW(dll);
    if (!library) library = LoadLibraryW(dll);
    FARPROC found = library ? GetProcAddress(library, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(found));
}

// UTF-8 text as the UTF-16 string Windows takes; empty for text that does not convert.
inline std::wstring widen(const char* text) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), units);
    wide.pop_back(); // the terminating NUL the count included
    return wide;
}

// Header of a 32-bit BGRA bitmap whose rows run top-down, as the canvas lays them out.
inline BITMAPINFOHEADER topDownHeader(int64_t width, int64_t height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = -static_cast<LONG>(height);
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    return h;
}

} // namespace nivalo
