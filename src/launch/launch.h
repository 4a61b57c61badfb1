#pragma once
// What a start of the native program is asked to do by its command line, answered before any
// window opens: print the version or the usage, or switch starting at logon on or off. Portable;
// the host passes in where the program and the user's autostart entry are.
//
//   nivalo                      runs the program
//   nivalo --version            prints "nivalo <version>"
//   nivalo --help               prints the usage
//   nivalo --autostart on|off   writes or removes the XDG autostart entry
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nivalo {

enum class launchKind { run, version, help, autostartOn, autostartOff, badUsage };

// A parsed command line; complaint says what was wrong when kind is badUsage.
struct launchRequest {
    launchKind kind = launchKind::run;
    std::string complaint;
    bool operator==(const launchRequest&) const = default;
};

// Where a command line's answer reads and writes: the running program's absolute path and the
// autostart entry's path (empty when the configuration folder is unknown).
struct launchPlaces {
    std::filesystem::path program;
    std::filesystem::path autostartEntry;
};

// Reads the arguments after the program's name. None means run; --autostart takes on or off as
// the next argument or after '='.
launchRequest parseLaunch(std::span<const std::string_view> args);

// The exit status when the command line is answered without running the program (0 done, 1 the
// autostart entry could not be changed, 2 a bad command line), nothing when the program should
// run. Messages go to out, complaints to err.
std::optional<int> answerCommandLine(std::span<const std::string_view> args, const launchPlaces& places,
                                     std::ostream& out, std::ostream& err);

// This process's places: /proc/self/exe and the entry under $XDG_CONFIG_HOME or ~/.config.
launchPlaces currentLaunchPlaces();

} // namespace nivalo
