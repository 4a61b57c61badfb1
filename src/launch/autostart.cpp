/*
 * Builds the XDG autostart desktop entry for this program, then writes or removes it. Paths become
 * text and back through u8string, so the UTF-8 bytes of environment values and file names are kept
 * as they are. setAutostart first checks that the program can be named in an Exec line. writeWhole
 * then writes the text beside the entry and renames it over the entry, so the desktop reads either
 * the old entry whole or the new one whole.
 */
#include "launch/autostart.h"

#include <fstream>
#include <system_error>

namespace nivalo {

namespace fs = std::filesystem;

namespace {

fs::path pathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// Any of these characters makes desktopExecArgument put the whole argument in double quotes.
bool reservedInExec(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// Text as a desktop entry's string value, where a backslash starts an escape.
std::string stringValue(std::string_view text) {
    std::string value;
    // Each backslash is doubled, so unescaping the string value gives the text back: \$ becomes
    // \\$.
    for (const char c : text) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// A control character cannot be written in an Exec argument at all.
bool writableInExec(std::string_view text) {
    for (const char c : text) {
        // Bytes from 0x80 up pass, since the cast makes them large unsigned values, so UTF-8 names
        // are allowed; only ASCII controls and DEL fail.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string failure(std::string_view what, const fs::path& file, const std::error_code& ec) {
    return std::string(what) + " " + utf8FromPath(file) + ": " + ec.message();
}

std::string writeWhole(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return failure("cannot create the folder of", file, ec);
    // The temporary sits in the entry's own folder, so the rename stays within one file system.
    fs::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            return "cannot write " + utf8FromPath(temporary);
        }
    }
    fs::rename(temporary, file, ec);
    if (!ec) return {};
    const std::string message = failure("cannot replace", file, ec);
    fs::remove(temporary, ec);
    return message;
}

} // namespace

fs::path autostartEntryPath(const char* xdgConfigHome, const char* home) {
    fs::path config;
    // An empty XDG_CONFIG_HOME is not absolute, so it falls through to HOME just as an unset one
    // does.
    if (xdgConfigHome != nullptr && pathFromUtf8(xdgConfigHome).is_absolute()) {
        config = pathFromUtf8(xdgConfigHome);
    } else if (home != nullptr && *home != '\0') {
        config = pathFromUtf8(home) / ".config";
    } else {
        return {};
    }
    // lexically_normal removes . and .. steps, so XDG_CONFIG_HOME=/home/u/./cfg gives
    // /home/u/cfg/autostart/nivalo.desktop.
    return (config / "autostart" / "nivalo.desktop").lexically_normal();
}

// Examples: /opt/my app/nivalo holds a space and comes out as "/opt/my app/nivalo". a$b becomes
// "a\$b", then "a\\$b" after stringValue. An empty argument is quoted so it stays one argument:
// "".
std::string desktopExecArgument(std::string_view argument) {
    bool quote = argument.empty();
    std::string exec;
    for (const char c : argument) {
        quote = quote || reservedInExec(c);
        if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
        if (c == '%') exec += '%';
        exec += c;
    }
    if (quote) exec = '"' + exec + '"';
    return stringValue(exec);
}

std::string autostartEntryText(const fs::path& program) {
    // TryExec makes the desktop skip the entry once the program is gone (a removed package).
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nivalo\n"
           "Comment=Weather over the desktop\n"
           "TryExec=" +
           stringValue(utf8FromPath(program)) +
           "\n"
           "Exec=" +
           desktopExecArgument(utf8FromPath(program)) +
           "\n"
           "Icon=nivalo\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string setAutostart(const fs::path& entry, bool on, const fs::path& program) {
    if (entry.empty()) return "cannot find the configuration folder: neither XDG_CONFIG_HOME nor HOME is set";
    if (!on) {
        std::error_code ec;
        // Removing a missing file is no error, so off with no entry returns an empty string.
        fs::remove(entry, ec);
        return ec ? failure("cannot remove", entry, ec) : std::string{};
    }
    // An empty program path, as when /proc/self/exe could not be read, is not absolute and is
    // refused here.
    if (!program.is_absolute() || !writableInExec(utf8FromPath(program))) {
        return "cannot name this program in an autostart entry: " + utf8FromPath(program);
    }
    return writeWhole(entry, autostartEntryText(program));
}

} // namespace nivalo
