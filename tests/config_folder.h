#pragma once
// For tests that save settings: points XDG_CONFIG_HOME at a fresh temporary folder for the
// object's life, then puts the variable back and removes the folder. `folder` is empty when no
// folder could be made; a test should assert it is not.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace nivalo {

struct configFolder {
    std::filesystem::path folder;
    std::optional<std::string> previous;

    configFolder() {
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) previous = v;
        std::string pattern = (std::filesystem::temp_directory_path() / "nivalo-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~configFolder() {
        if (previous) {
            setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    configFolder(const configFolder&) = delete;
    configFolder& operator=(const configFolder&) = delete;
};

} // namespace nivalo
