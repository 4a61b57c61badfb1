#pragma once
// Which host the native program runs on this session, decided before any window opens. The one
// rule that matters most: never lay an X11 overlay over a Wayland session whose compositor lets
// it take the pointer (sway, KWin and the like ignore the X input shape of a click-through
// window under XWayland), since that blocks every click on the desktop. Portable: the
// environment and the compositor's answer are passed in.
#include <cstdint>
#include <string>

namespace nivalo {

enum class hostKind : uint8_t {
    wayland, // the layer-shell overlay on the Wayland compositor
    x11,     // the X11 overlay on $DISPLAY
    none,    // neither is safe here: print the reason and end with a non-zero status
};

// What the session says about itself: the environment's values ("" when unset) and whether the
// Wayland compositor was reached and offers zwlr_layer_shell_v1 with what the host needs.
struct sessionFacts {
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string currentDesktop; // XDG_CURRENT_DESKTOP, a colon-separated list
    std::string sessionDesktop; // XDG_SESSION_DESKTOP
    bool waylandHost = false;   // the compositor can carry the Wayland host
};

struct hostChoice {
    hostKind kind = hostKind::x11;
    std::string reason; // for none: one line for the user, without a newline
};

// True when the session is a Wayland one: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says so.
bool waylandSession(const sessionFacts& facts);

// True on GNOME's session, the one Wayland desktop whose XWayland passes clicks through an X
// overlay's empty input shape: GNOME among XDG_CURRENT_DESKTOP's entries, or a session desktop
// named gnome (any case).
bool gnomeSession(const sessionFacts& facts);

// The Wayland host where it can run; on any other Wayland session the X11 host only on GNOME's,
// else none; outside Wayland the X11 host.
hostChoice chooseHost(const sessionFacts& facts);

// The facts of this process's environment; waylandHost is left false for the caller to ask the
// compositor when WAYLAND_DISPLAY is set.
sessionFacts sessionFromEnvironment();

} // namespace nivalo
