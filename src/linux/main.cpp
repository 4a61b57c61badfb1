// nivalo: the weather over a Linux desktop. Answers the command line, then runs the host that
// this session can carry without taking the desktop's clicks, or says why none can.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "host_x11/host.h"
#ifdef NIVALO_WAYLAND_HOST
#include "host_wayland/host.h"
#endif
#include "launch/host_choice.h"
#include "launch/launch.h"

int main(int argc, char** argv) {
    using namespace nivalo;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const std::optional<int> answered =
            answerCommandLine(args, currentLaunchPlaces(), std::cout, std::cerr)) {
        return *answered;
    }
    sessionFacts facts = sessionFromEnvironment();
#ifdef NIVALO_WAYLAND_HOST
    facts.waylandHost = !facts.waylandDisplay.empty() && waylandHostCanRun();
#endif
    const hostChoice choice = chooseHost(facts);
    switch (choice.kind) {
    case hostKind::x11:
        return runX11Host();
    case hostKind::wayland:
#ifdef NIVALO_WAYLAND_HOST
        return runWaylandHost();
#endif
    case hostKind::none:
        break;
    }
    std::fprintf(stderr, "%s\n", choice.reason.c_str());
    return 1;
}
