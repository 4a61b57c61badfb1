/*
 * Checks how `chooseHost` turns a `sessionFacts` record into a `hostKind` and a reason. One table
 * test covers the main rule: a layer shell gives a Wayland host, and any sign of Wayland without
 * one refuses unless the desktop is GNOME. Every other session gets an X11 host. A second test
 * pins the wording of a refusal.
 */
#include <gtest/gtest.h>

#include <string>

#include "launch/host_choice.h"

namespace nivalo {
namespace {

// An exact "GNOME" entry in the colon-separated desktop list, or "gnome" as the session desktop,
// turns a refusal into X11. "GNOME-Flashback" and "gnomeish" don't match, so the matching is
// whole-name only.
TEST(ChooseHost, NeverLaysAnX11OverlayOnAWaylandSessionButGnomes) {
    struct row {
        const char* name;
        sessionFacts facts;
        hostKind kind;
    };
    // A socket name alone, or a session type of "wayland" in any case, counts as Wayland. A type
    // such as "x11", "tty" or nothing at all falls through to X11.
    const row rows[] = {
        {"sway with layer shell", {"wayland-1", "wayland", "sway", "sway", true}, hostKind::wayland},
        {"KWin with layer shell", {"wayland-0", "wayland", "KDE", "KDE", true}, hostKind::wayland},
        {"layer shell, type unset", {"wayland-1", "", "", "", true}, hostKind::wayland},
        {"sway unreachable", {"wayland-1", "wayland", "sway", "", false}, hostKind::none},
        {"KWin without layer shell", {"wayland-0", "wayland", "KDE", "plasmawayland", false}, hostKind::none},
        {"stale socket name, no type", {"wayland-9", "", "", "", false}, hostKind::none},
        {"Wayland type, no socket name", {"", "wayland", "Hyprland", "", false}, hostKind::none},
        {"type in capitals", {"", "WAYLAND", "", "", false}, hostKind::none},
        {"GNOME", {"wayland-0", "wayland", "GNOME", "gnome", false}, hostKind::x11},
        {"Ubuntu's GNOME", {"wayland-0", "wayland", "ubuntu:GNOME", "ubuntu", false}, hostKind::x11},
        {"GNOME Classic", {"wayland-0", "wayland", "GNOME-Classic:GNOME", "", false}, hostKind::x11},
        {"GNOME by session desktop", {"wayland-0", "wayland", "", "gnome", false}, hostKind::x11},
        {"GNOME-like names are not GNOME",
         {"wayland-0", "wayland", "GNOME-Flashback", "gnomeish", false},
         hostKind::none},
        {"X11 session", {"", "x11", "XFCE", "xfce", false}, hostKind::x11},
        {"nothing known", {"", "", "", "", false}, hostKind::x11},
        {"tty type", {"", "tty", "", "", false}, hostKind::x11},
    };
    for (const row& r : rows) {
        const hostChoice got = chooseHost(r.facts);
        EXPECT_EQ(got.kind, r.kind) << r.name;
        // A reason is given exactly when the choice is a refusal, so a non-empty reason can be
        // read as "no host".
        EXPECT_EQ(got.reason.empty(), r.kind != hostKind::none) << r.name;
        // The reason must fit on one line.
        EXPECT_EQ(got.reason.find('\n'), std::string::npos) << r.name;
    }
}

// The refusal quotes the socket name and warns about clicks, so a user can tell which session was
// declined and why.
TEST(ChooseHost, TheRefusalNamesTheCompositorAndTheDanger) {
    const hostChoice got = chooseHost({"wayland-1", "wayland", "sway", "sway", false});
    EXPECT_NE(got.reason.find("'wayland-1'"), std::string::npos) << got.reason;
    EXPECT_NE(got.reason.find("every click"), std::string::npos) << got.reason;
}

} // namespace
} // namespace nivalo
