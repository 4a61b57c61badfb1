#pragma once
// The user's four choices and their file, "settings.json" in the folder "Nivalo" of the user's
// configuration folder. Field names are also the JSON member names.

#include <cstdint>
#include <string>

namespace nivalo {

struct settings {
    int64_t Mode = 0;    // weather mode 0..5
    bool Paused = false; // animation paused; the overlay is hidden
    int64_t Density = 1; // 0 low, 1 medium, 2 high
    bool Scenes = true;  // extra animations on

    // Writes the settings file; failures are silent. The file on disk is always either the
    // old or the new settings, never a partial write: each save writes a temporary file of its
    // own name beside it and renames it over the file.
    void save() const;

    bool operator==(const settings&) const = default;
};

// Full path of the settings file, or empty when the configuration folder is unknown.
// Windows: %AppData%\Nivalo\settings.json; elsewhere $XDG_CONFIG_HOME, else ~/.config.
std::string settingsPath();

// The stored settings; the defaults for a missing, unreadable, damaged or out-of-range file.
settings loadSettings();

// The compact JSON text of the settings, as written to the file.
std::string encodeSettings(const settings& s);

// Decodes file text; the defaults for anything damaged or out of range, including a wrong-typed
// member that a later duplicate repeats. Any text, however deeply nested, is read without
// recursion. Never throws.
settings decodeSettings(const std::string& text);

} // namespace nivalo
