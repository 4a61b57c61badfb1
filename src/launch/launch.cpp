/*
 * Turns the arguments after the program name into a launchRequest and answers every kind except
 * run, writing to the given streams. Only the autostart kinds touch the file system, through
 * setAutostart with the places from currentLaunchPlaces.
 */
#include "launch/launch.h"

#include <cstdlib>
#include <ostream>
#include <system_error>

#include "launch/autostart.h"
#include "nivalo_version.h"

namespace nivalo {

namespace {

constexpr std::string_view usage = "Usage: nivalo [--version | --help | --autostart on|off]\n"
                                   "\n"
                                   "Without options, starts Nivalo: weather over the desktop.\n"
                                   "  --version         prints the version\n"
                                   "  --help            prints this text\n"
                                   "  --autostart on    starts Nivalo at every logon from now on\n"
                                   "  --autostart off   no longer starts it at logon\n";

launchRequest bad(std::string complaint) {
    return {launchKind::badUsage, std::move(complaint)};
}

launchRequest autostartChoice(std::string_view value) {
    if (value == "on") return {launchKind::autostartOn, {}};
    if (value == "off") return {launchKind::autostartOff, {}};
    return bad("--autostart takes on or off, not '" + std::string(value) + "'");
}

} // namespace

launchRequest parseLaunch(std::span<const std::string_view> args) {
    // No arguments means run, the default launchRequest.
    if (args.empty()) return {};
    const std::string_view first = args[0];
    // --autostart is the only option that takes a second argument, so anything past that count is
    // refused first. --version extra gives unexpected 'extra', and --autostart on now gives
    // unexpected 'now'.
    const size_t count = first == "--autostart" ? 2 : 1;
    if (args.size() > count) return bad("unexpected '" + std::string(args[count]) + "'");
    if (first == "--version") return {launchKind::version, {}};
    if (first == "--help" || first == "-h") return {launchKind::help, {}};
    if (first == "--autostart")
        return args.size() == 2 ? autostartChoice(args[1]) : bad("--autostart needs on or off");
    // The value is everything after the first '=', so --autostart= is refused with the value ''.
    if (first.starts_with("--autostart=")) return autostartChoice(first.substr(first.find('=') + 1));
    return bad("unknown option '" + std::string(first) + "'");
}

std::optional<int> answerCommandLine(std::span<const std::string_view> args, const launchPlaces& places,
                                     std::ostream& out, std::ostream& err) {
    const launchRequest request = parseLaunch(args);
    // Every kind except the two autostart ones returns inside the switch.
    switch (request.kind) {
    case launchKind::run:
        return std::nullopt;
    case launchKind::version:
        out << "nivalo " << NIVALO_VERSION_TEXT << '\n';
        return 0;
    case launchKind::help:
        out << usage;
        return 0;
    case launchKind::badUsage:
        err << "nivalo: " << request.complaint << "\n\n" << usage;
        return 2;
    case launchKind::autostartOn:
    case launchKind::autostartOff:
        break;
    }
    // Reached only for autostartOn or autostartOff.
    const bool on = request.kind == launchKind::autostartOn;
    const std::string problem = setAutostart(places.autostartEntry, on, places.program);
    if (!problem.empty()) {
        err << "nivalo: " << problem << '\n';
        return 1;
    }
    out << (on ? "Nivalo will start at logon (" + places.autostartEntry.string() + ").\n"
               : std::string("Nivalo will not start at logon.\n"));
    return 0;
}

launchPlaces currentLaunchPlaces() {
    std::error_code ec;
    launchPlaces places;
    // On failure ec is set and program stays empty, which setAutostart refuses as not absolute.
    places.program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // getenv gives null for an unset variable, and autostartEntryPath accepts null.
    places.autostartEntry = autostartEntryPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    return places;
}

} // namespace nivalo
