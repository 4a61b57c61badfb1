#include "scene/settings.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nivalo {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A real settings file is about 50 bytes; anything this large is not one and is not read whole.
constexpr std::uintmax_t largestFile = 1 << 20;

#ifndef _WIN32
fs::path pathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}
#endif

std::string utf8FromPath(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// The user's configuration folder, or an empty path when it cannot be determined.
fs::path configFolder() {
#ifdef _WIN32
    // Read as wide text so that a non-ASCII user name survives; the narrow variant would go
    // through the ANSI code page.
#ifdef _MSC_VER
#pragma warning(suppress : 4996)
#endif
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0') return {};
    return fs::path(appData);
#else
    // Relative XDG paths are invalid by the XDG rules and are ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0' && pathFromUtf8(xdg).is_absolute()) return pathFromUtf8(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return pathFromUtf8(home) / ".config";
#endif
}

fs::path settingsFile() {
    const fs::path folder = configFolder();
    if (folder.empty()) return {};
    return (folder / "Nivalo" / "settings.json").lexically_normal();
}

std::optional<std::string> readSmallFile(const fs::path& file) {
    // Only a regular file: opening a named pipe or a device could block or never end.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk{};
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        text.append(chunk.data(), static_cast<size_t>(in.gcount()));
        if (text.size() > largestFile) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The member that fills a field: the one named exactly like it, else the last one whose name
// matches without regard to case. Sets bad when any member aimed at the field fails check.
template <typename Check>
const json* member(const json& object, std::string_view name, Check check, bool& bad) {
    const json* exact = nullptr;
    const json* folded = nullptr;
    for (const auto& [key, value] : object.items()) {
        if (!sameIgnoringCase(key, name)) continue;
        if (!check(value)) bad = true;
        (key == name ? exact : folded) = &value;
    }
    return exact != nullptr ? exact : folded;
}

bool isInt64(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return true;
    return v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
}

int64_t asInt64(const json& v) {
    return v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
}

bool isValid(const settings& s) {
    return s.Mode >= 0 && s.Mode < 6 && s.Density >= 0 && s.Density <= 2;
}

std::optional<settings> decodeObject(const json& doc) {
    if (!doc.is_object()) return std::nullopt;
    settings s;
    bool bad = false;
    const auto isBool = [](const json& v) { return v.is_boolean(); };
    if (const json* v = member(doc, "Mode", isInt64, bad); v != nullptr && !bad) s.Mode = asInt64(*v);
    if (const json* v = member(doc, "Paused", isBool, bad); v != nullptr && !bad) s.Paused = v->get<bool>();
    if (const json* v = member(doc, "Density", isInt64, bad); v != nullptr && !bad) s.Density = asInt64(*v);
    if (const json* v = member(doc, "Scenes", isBool, bad); v != nullptr && !bad) s.Scenes = v->get<bool>();
    if (bad) return std::nullopt;
    return s;
}

#ifdef _WIN32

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

bool createFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

bool writeNewFile(const fs::path& file, const std::string& text) {
    fileHandle out(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const auto size = static_cast<DWORD>(text.size());
    if (!WriteFile(out.h, text.data(), size, &written, nullptr) || written != size) return false;
    return FlushFileBuffers(out.h) != 0;
}

bool replaceFile(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

// Owns a POSIX file descriptor.
struct fileDescriptor {
    int fd = -1;
    fileDescriptor(const fileDescriptor&) = delete;
    fileDescriptor& operator=(const fileDescriptor&) = delete;
    explicit fileDescriptor(int descriptor) : fd(descriptor) {}
    ~fileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Creates the folder and any missing parents, each owner-only.
bool createFolder(const fs::path& folder) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        std::error_code ec;
        if (::mkdir(prefix.c_str(), 0700) != 0 && !fs::is_directory(prefix, ec)) return false;
    }
    return true;
}

bool writeNewFile(const fs::path& file, const std::string& text) {
    fileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(out.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    // Reach the disk before the rename makes this the settings file.
    return ::fsync(out.fd) == 0;
}

bool replaceFile(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

#endif

} // namespace

std::string settingsPath() {
    try {
        return utf8FromPath(settingsFile());
    } catch (...) {
        return {}; // a folder name that has no UTF-8 form
    }
}

std::string encodeSettings(const settings& s) {
    json doc;
    doc["Mode"] = s.Mode;
    doc["Paused"] = s.Paused;
    doc["Density"] = s.Density;
    doc["Scenes"] = s.Scenes;
    return doc.dump();
}

settings decodeSettings(const std::string& text) {
    try {
        const json doc = json::parse(text, nullptr, false);
        const std::optional<settings> decoded = decodeObject(doc);
        if (decoded && isValid(*decoded)) return *decoded;
    } catch (...) {
        // Out of memory on absurd input: the defaults, like any other damage.
    }
    return {};
}

settings loadSettings() {
    const fs::path file = settingsFile();
    if (file.empty()) return {};
    const std::optional<std::string> text = readSmallFile(file);
    if (!text) return {};
    return decodeSettings(*text);
}

void settings::save() const {
    const fs::path file = settingsFile();
    if (file.empty()) return;
    const std::string text = encodeSettings(*this);
    if (!createFolder(file.parent_path())) return;
    // Written aside and renamed over the old file, so a crash or a full disk mid-write leaves
    // the previous settings intact.
    std::error_code ec;
    // A symlinked settings file keeps its link: the file it points at is replaced.
    fs::path target = file;
    if (fs::is_symlink(file, ec)) {
        fs::path resolved = fs::canonical(file, ec);
        if (!ec) target = std::move(resolved);
    }
    fs::path temp = target;
    temp += ".tmp";
    fs::remove(temp, ec); // a leftover from an interrupted save
    if (writeNewFile(temp, text) && replaceFile(temp, target)) return;
    fs::remove(temp, ec);
}

} // namespace nivalo
