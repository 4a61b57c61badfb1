#pragma once
// Where the Wayland host learns the desktop's windows. No common Wayland protocol tells a client
// where other windows are, so each compositor family has its own source, chosen once at start:
// sway and i3-compatible compositors over $SWAYSOCK now; others (KWin, Hyprland, GNOME) are more
// kinds of the same struct. Without a source the weather falls to the ground only.

#include <cstdint>
#include <string>
#include <vector>

#include "host_wayland/sway_tree.h"

namespace nivalo {

// A file descriptor closed with its owner.
struct ownedFd {
    int fd = -1;

    ownedFd() = default;
    explicit ownedFd(int f) : fd(f) {}
    ownedFd(ownedFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    ownedFd& operator=(ownedFd&& o) noexcept;
    ownedFd(const ownedFd&) = delete;
    ownedFd& operator=(const ownedFd&) = delete;
    ~ownedFd() { reset(); }
    void reset();
    bool open() const { return fd >= 0; }
};

// sway's i3-ipc socket. One get_tree request per scan, its answer read within a short deadline;
// a socket that closes, stalls, answers garbage or too much is closed and connected again at the
// next scan, and the scan keeps the last good answer meanwhile.
struct swayIpc {
    std::string path;
    ownedFd socket;
    std::vector<uint8_t> request;
    std::vector<uint8_t> answer;
    swayDesktop last; // the last good answer, in overlay pixels

    // Asks for the tree; true when a good answer came, which last now holds.
    bool scan(int64_t originX, int64_t originY);

  private:
    swayDesktop fresh; // the answer being read
    bool connectSocket();
    bool exchange();
    bool readExactly(uint8_t* into, size_t count);
};

enum class windowSourceKind : uint8_t { none, sway };

struct windowSource {
    windowSourceKind kind = windowSourceKind::none;
    swayIpc sway; // for kind sway
    bool warned = false;

    // The visible windows and whether one is fullscreen, as the source last learnt them, after
    // asking it again; none and no fullscreen without a source.
    const swayDesktop& scan(int64_t originX, int64_t originY);
};

// The source for this session: sway's when swaySocket (from $SWAYSOCK) is set, else none.
windowSource chooseWindowSource(const char* swaySocket);

} // namespace nivalo
