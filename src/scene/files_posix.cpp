/*
 * Implements the settings file's platform calls with POSIX functions. Environment text is turned
 * into paths as UTF-8. writeNewFile creates, writes and syncs a new file through a descriptor
 * owned by fileDescriptor, so every return path closes it. The other calls wrap mkdir, lstat and
 * rename directly.
 */
#include "scene/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace nivalo {

namespace {

namespace fs = std::filesystem;

fs::path pathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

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

bool writeWhole(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried. A short write advances done, and the loop
        // sends the rest. A zero or other failing write gives false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

fs::path configFolder() {
    // Relative XDG paths are invalid by the XDG rules and are ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0' && pathFromUtf8(xdg).is_absolute()) return pathFromUtf8(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return pathFromUtf8(home) / ".config";
}

bool createPrivateFolder(const fs::path& folder) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        std::error_code ec;
        // Each prefix is created in turn. A prefix that already exists makes mkdir fail but passes
        // the directory check, so existing parents are accepted. Mode 0700 applies only to folders
        // created here.
        if (::mkdir(prefix.c_str(), 0700) != 0 && !fs::is_directory(prefix, ec)) return false;
    }
    return true;
}

newFileResult writeNewFile(const fs::path& file, std::string_view text) {
    const fileDescriptor out(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.fd < 0) return newFileResult::notCreated;
    // Reach the disk before a rename makes this the settings file.
    return writeWhole(out.fd, text) && ::fsync(out.fd) == 0 ? newFileResult::written : newFileResult::failed;
}

bool ownedByUser(const fs::path& entry) {
    struct stat facts {};
    // Compares against the effective user id, which is the owner that files created by this
    // process receive.
    return ::lstat(entry.c_str(), &facts) == 0 && facts.st_uid == ::geteuid();
}

bool replaceFile(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace nivalo
