#pragma once
// Starting at logon on Linux desktops: the XDG autostart convention, a desktop entry named
// nivalo.desktop in the autostart folder of the user's configuration folder, which every major
// desktop starts at logon. Portable: paths and environment values are passed in.
#include <filesystem>
#include <string>
#include <string_view>

namespace nivalo {

// <config>/autostart/nivalo.desktop, where <config> is xdgConfigHome when it is an absolute path
// (the XDG rules ignore a relative one), else home/.config; empty when neither is usable. Either
// argument may be null (the variable is unset).
std::filesystem::path autostartEntryPath(const char* xdgConfigHome, const char* home);

// One argument of a desktop entry's Exec key, quoted and escaped as the Desktop Entry rules
// ask: in double quotes when it holds a reserved character, with '"', '`', '$' and '\' escaped,
// '%' doubled, and then every backslash doubled again for the string value.
std::string desktopExecArgument(std::string_view argument);

// The text of the autostart entry that starts the program at `program` (an absolute path), and
// is skipped by the desktop while no file is there.
std::string autostartEntryText(const std::filesystem::path& program);

// Writes the entry (on), replacing the file whole, or removes it (off; nothing to remove is
// fine). Returns an empty string on success, else a message for the user.
std::string setAutostart(const std::filesystem::path& entry, bool on, const std::filesystem::path& program);

} // namespace nivalo
