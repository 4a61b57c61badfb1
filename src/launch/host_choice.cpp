/*
 * Decides which host runs from the environment and from the compositor's answer. chooseHost
 * applies waylandSession and gnomeSession in a fixed order and gives a reason only for none.
 */
#include "launch/host_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace nivalo {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // ranges::equal compares lengths first, so GNOME and GNOME-Classic differ.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

bool waylandSession(const sessionFacts& facts) {
    return !facts.waylandDisplay.empty() || sameIgnoringCase(facts.sessionType, "wayland");
}

bool gnomeSession(const sessionFacts& facts) {
    std::string_view rest = facts.currentDesktop;
    // Example: ubuntu:GNOME splits into ubuntu, then GNOME, which matches. A trailing colon leaves
    // an empty rest and ends the loop.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        if (sameIgnoringCase(rest.substr(0, colon), "GNOME")) return true;
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return sameIgnoringCase(facts.sessionDesktop, "gnome");
}

hostChoice chooseHost(const sessionFacts& facts) {
    // This is checked first, so a compositor with layer shell wins even on GNOME.
    if (!facts.waylandDisplay.empty() && facts.waylandHost) return {hostKind::wayland, {}};
    // Outside Wayland, or on GNOME's Wayland, the X11 host runs; any other Wayland session gets
    // none.
    if (!waylandSession(facts) || gnomeSession(facts)) return {hostKind::x11, {}};
    const std::string why =
        facts.waylandDisplay.empty()
            ? "no Wayland compositor is named (WAYLAND_DISPLAY is unset)"
            : "the compositor at '" + facts.waylandDisplay + "' cannot be reached or offers no layer shell";
    return {hostKind::none, "nivalo: not started on this Wayland session: " + why +
                                ", and an X11 overlay here would take every click from the desktop"};
}

sessionFacts sessionFromEnvironment() {
    sessionFacts facts;
    facts.waylandDisplay = variable("WAYLAND_DISPLAY");
    facts.sessionType = variable("XDG_SESSION_TYPE");
    facts.currentDesktop = variable("XDG_CURRENT_DESKTOP");
    facts.sessionDesktop = variable("XDG_SESSION_DESKTOP");
    return facts;
}

} // namespace nivalo
