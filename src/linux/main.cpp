// nivalo: the weather over a Linux desktop. Answers the command line, then runs the host that
// this session can carry without taking the desktop's clicks, or says why none can.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "host_x11/host.h"
#include "launch/host_choice.h"
#include "launch/launch.h"

int main(int argc, char** argv) {
    using namespace nivalo;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const std::optional<int> answered =
            answerCommandLine(args, currentLaunchPlaces(), std::cout, std::cerr)) {
        return *answered;
    }
    const hostChoice choice = chooseHost(sessionFromEnvironment());
    switch (choice.kind) {
    case hostKind::x11:
        return runX11Host();
    case hostKind::wayland:
    case hostKind::none:
        break;
    }
    std::fprintf(stderr, "%s\n", choice.reason.c_str());
    return 1;
}
