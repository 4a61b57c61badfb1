#pragma once
// What sway (and i3-compatible compositors) say about their windows, read without any socket:
// the i3-ipc message framing and the get_tree answer. Portable and unit-tested; the socket in
// sway_ipc.h feeds them. Nothing in an answer is trusted: any bytes give a verdict, never a crash.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "scene/scene.h"

namespace nivalo {

// i3-ipc: "i3-ipc", then the payload's length and the message type as 32-bit integers in the
// machine's byte order, then the payload.
inline constexpr std::string_view ipcMagic = "i3-ipc";
inline constexpr size_t ipcHeaderSize = 14;
inline constexpr uint32_t ipcGetTree = 4;
// Longest answer read. A tree of a few hundred windows takes well under a megabyte.
inline constexpr uint32_t ipcMaxPayload = 8u << 20;

// Replaces out with a whole request of type with an empty payload.
void ipcRequest(uint32_t type, std::vector<uint8_t>& out);

enum class ipcHeaderState : uint8_t { incomplete, ready, bad };

struct ipcHeader {
    uint32_t length = 0;
    uint32_t type = 0;
};

// The header at the front of bytes: incomplete before 14 bytes, bad when the magic is wrong or
// the payload is longer than ipcMaxPayload, else ready with out filled in.
ipcHeaderState readIpcHeader(std::span<const uint8_t> bytes, ipcHeader& out);

// The desktop as a get_tree answer shows it.
struct swayDesktop {
    std::vector<windowRect> windows; // visible windows, topmost first, in overlay pixels
    bool fullscreen = false;         // a visible window is fullscreen on its workspace or globally
};

// Reads a get_tree answer: on every output's visible workspace, the visible windows (tiled
// below floating, floating in their stacking order) with their outer rectangles, title bar and
// border included, moved by -originX, -originY; windows smaller than 45 x 25 are left out.
// Replaces out's contents (its storage is kept); false, with out empty, when the text is not a
// tree. Subtrees nested deeper than 64 levels are ignored.
bool parseSwayTree(std::string_view text, int64_t originX, int64_t originY, swayDesktop& out);

} // namespace nivalo
