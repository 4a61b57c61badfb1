#include "scene/files.h"

#include <cstdlib>
#include <system_error>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace nivalo {

namespace {

namespace fs = std::filesystem;

// Owns a Win32 file handle.
struct fileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    fileHandle(const fileHandle&) = delete;
    fileHandle& operator=(const fileHandle&) = delete;
    explicit fileHandle(HANDLE handle) : h(handle) {}
    ~fileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

} // namespace

fs::path configFolder() {
    // Read as wide text so that a non-ASCII user name survives; the narrow variant would go
    // through the ANSI code page.
#ifdef _MSC_VER
#pragma warning(suppress : 4996)
#endif
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0') return {};
    return fs::path(appData);
}

bool createPrivateFolder(const fs::path& folder) {
    // The user's own AppData already keeps others out; Windows has no permission bits to set.
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

newFileResult writeNewFile(const fs::path& file, std::string_view text) {
    const fileHandle out(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.h == INVALID_HANDLE_VALUE) return newFileResult::notCreated;
    if (text.size() > MAXDWORD) return newFileResult::failed;
    DWORD written = 0;
    const auto size = static_cast<DWORD>(text.size());
    if (!WriteFile(out.h, text.data(), size, &written, nullptr) || written != size)
        return newFileResult::failed;
    return FlushFileBuffers(out.h) != 0 ? newFileResult::written : newFileResult::failed;
}

bool ownedByUser(const std::filesystem::path&) {
    return true;
}

bool replaceFile(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace nivalo
