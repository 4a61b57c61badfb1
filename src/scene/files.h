#pragma once
// The few file-system calls of the settings file that differ between platforms; one source file
// per platform implements them (files_windows.cpp, files_posix.cpp). Nothing here reports why a
// call failed: the settings file degrades silently.

#include <filesystem>
#include <string_view>

namespace nivalo {

// The user's configuration folder, or an empty path when it cannot be determined.
// Windows: %AppData%. Elsewhere: $XDG_CONFIG_HOME when it is absolute, else $HOME/.config.
std::filesystem::path configFolder();

// Creates the folder and any missing parents, owner-only where the platform has permission bits.
// True when the folder exists afterwards.
bool createPrivateFolder(const std::filesystem::path& folder);

enum class newFileResult {
    written,    // the file holds the whole text and has reached the disk
    notCreated, // the name is taken (a file, a folder, anything) or the folder refuses new files
    failed,     // created, but the text could not be written whole; the partial file is left
};

// Creates a file that does not exist yet (owner-only where the platform has permission bits),
// writes text to it and flushes it to the disk. Never opens or truncates something that exists.
newFileResult writeNewFile(const std::filesystem::path& file, std::string_view text);

// True when the entry itself (a link is not followed) belongs to the user running the program.
// Windows: always, as the per-user folders it is asked about belong to the user.
bool ownedByUser(const std::filesystem::path& entry);

// Renames from to to in one step, replacing an existing file at to.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace nivalo
