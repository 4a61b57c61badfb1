#include "scene/settings.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "scene/files.h"

namespace nivalo {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A real settings file is about 50 bytes; anything this large is not one and is not read whole.
constexpr std::uintmax_t largestFile = 1 << 20;

std::string utf8FromPath(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

fs::path settingsFile() {
    const fs::path folder = configFolder();
    if (folder.empty()) return {};
    return (folder / "Nivalo" / "settings.json").lexically_normal();
}

std::optional<std::string> readSmallFile(const fs::path& file) {
    // Only a regular file: opening a named pipe or a device could block or never end.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk{};
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        text.append(chunk.data(), static_cast<size_t>(in.gcount()));
        if (text.size() > largestFile) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The settings fields in file order; booleans are kept as 0 and 1 while reading.
enum field : size_t { modeField, pausedField, densityField, scenesField, fieldCount, noField = fieldCount };
constexpr std::array<std::string_view, fieldCount> fieldNames{"Mode", "Paused", "Density", "Scenes"};
constexpr std::array<bool, fieldCount> fieldIsInteger{true, false, true, false};

// Reads the settings object member by member while the text is parsed. Nothing is built, so
// nesting of any depth costs the parser one bit per level and no stack. Each member aimed at a
// field is checked as it appears, so a later duplicate cannot hide a wrong type. Returning false
// stops the parse: the text then gives the defaults.
struct settingsReader {
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // The last well-typed value of each field, from a member named exactly like it and from one
    // named like it only without regard to case. The exact one wins.
    std::array<std::optional<int64_t>, fieldCount> exact{};
    std::array<std::optional<int64_t>, fieldCount> folded{};
    size_t depth = 0;        // 1 inside the settings object
    size_t target = noField; // the field the current member of the settings object fills
    bool exactName = false;

    bool aimedAtField() const { return depth == 1 && target != noField; }

    bool store(int64_t value) {
        (exactName ? exact : folded)[target] = value;
        return true;
    }
    bool integer(int64_t value) {
        if (depth == 0) return false;
        if (!aimedAtField()) return true;
        return fieldIsInteger[target] && store(value);
    }
    bool otherScalar() { return depth != 0 && !aimedAtField(); }

    bool null() { return otherScalar(); }
    bool boolean(bool value) {
        if (depth == 0) return false;
        if (!aimedAtField()) return true;
        return !fieldIsInteger[target] && store(value ? 1 : 0);
    }
    bool number_integer(number_integer_t value) { return integer(value); }
    bool number_unsigned(number_unsigned_t value) {
        if (value > static_cast<number_unsigned_t>(INT64_MAX)) return otherScalar();
        return integer(static_cast<int64_t>(value));
    }
    bool number_float(number_float_t, const string_t&) { return otherScalar(); }
    bool string(string_t&) { return otherScalar(); }
    bool binary(binary_t&) { return otherScalar(); }

    bool start_object(std::size_t) {
        if (aimedAtField()) return false;
        ++depth;
        return true;
    }
    bool start_array(std::size_t) {
        if (depth == 0 || aimedAtField()) return false;
        ++depth;
        return true;
    }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool end() {
        --depth;
        target = noField;
        return true;
    }

    // Names are matched exactly, and failing that without regard to letter case.
    bool key(string_t& name) {
        if (depth != 1) return true;
        target = noField;
        for (size_t f = 0; f < fieldCount; ++f) {
            if (!sameIgnoringCase(name, fieldNames[f])) continue;
            target = f;
            exactName = name == fieldNames[f];
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<int64_t> value(size_t f) const { return exact[f] ? exact[f] : folded[f]; }

    settings result() const {
        settings s;
        if (const auto v = value(modeField)) s.Mode = *v;
        if (const auto v = value(pausedField)) s.Paused = *v != 0;
        if (const auto v = value(densityField)) s.Density = *v;
        if (const auto v = value(scenesField)) s.Scenes = *v != 0;
        return s;
    }
};

bool isValid(const settings& s) {
    return s.Mode >= 0 && s.Mode < 6 && s.Density >= 0 && s.Density <= 2;
}

// A name for one save's temporary file that no leftover of an earlier save can hold:
// "<file>.<16 hex digits>.tmp" next to the file.
fs::path temporaryName(const fs::path& target) {
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return std::mt19937_64(((static_cast<uint64_t>(device()) << 32) | device()) ^ now);
    }();
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix = ".";
    uint64_t bits = generator();
    for (int i = 0; i < 16; ++i, bits >>= 4) suffix += digits[bits & 15];
    suffix += ".tmp";
    fs::path name = target;
    name += suffix;
    return name;
}

enum class leftover { none, fixedName, uniqueName };

// Whether name is a temporary file of a save of the file settingsName: the fixed name that
// earlier versions used, or the unique form of temporaryName.
leftover temporaryOf(std::string_view name, std::string_view settingsName) {
    if (!name.starts_with(settingsName)) return leftover::none;
    const std::string_view rest = name.substr(settingsName.size());
    if (rest == ".tmp") return leftover::fixedName;
    if (rest.size() != 1 + 16 + 4 || !rest.starts_with('.') || !rest.ends_with(".tmp")) return leftover::none;
    const bool hex = rest.substr(1, 16).find_first_not_of("0123456789abcdef") == std::string_view::npos;
    return hex ? leftover::uniqueName : leftover::none;
}

} // namespace

std::string settingsPath() {
    try {
        return utf8FromPath(settingsFile());
    } catch (...) {
        return {}; // a folder name that has no UTF-8 form
    }
}

std::string encodeSettings(const settings& s) {
    json doc;
    doc["Mode"] = s.Mode;
    doc["Paused"] = s.Paused;
    doc["Density"] = s.Density;
    doc["Scenes"] = s.Scenes;
    return doc.dump();
}

settings decodeSettings(const std::string& text) {
    try {
        settingsReader reader;
        if (json::sax_parse(text, &reader) && isValid(reader.result())) return reader.result();
    } catch (...) {
        // Out of memory on absurd input: the defaults, like any other damage.
    }
    return {};
}

settings loadSettings() {
    const fs::path file = settingsFile();
    if (file.empty()) return {};
    const std::optional<std::string> text = readSmallFile(file);
    if (!text) return {};
    return decodeSettings(*text);
}

namespace {

// Removes temporaries that earlier saves left behind (after a crash or power loss), in the
// settings folder only: a settings file linked elsewhere shares its folder with files that may
// be the user's, whatever their names. Only plain files and links of our own naming, never
// folders, that belong to the user and have been untouched for a while (a save in progress in
// another copy keeps its file).
void removeStaleTemporaries(const fs::path& settingsFile) {
    constexpr auto settleTime = std::chrono::minutes(1);
    const std::string name = utf8FromPath(settingsFile.filename());
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(settingsFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (temporaryOf(utf8FromPath(entry.filename()), name) == leftover::none) continue;
        if (fs::is_directory(fs::symlink_status(entry, ec)) || ec || !ownedByUser(entry)) continue;
        const bool settled = now - fs::last_write_time(entry, ec) >= settleTime;
        if (!ec && settled) fs::remove(entry, ec);
    }
}

// Writes text to a new temporary file next to target and renames it over target.
bool replaceWhole(const fs::path& target, std::string_view text) {
    // A few names in case one is taken; a random 64-bit name is taken only by a leftover of an
    // earlier save, so this is never more than one try in practice.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const fs::path temp = temporaryName(target);
        const newFileResult written = writeNewFile(temp, text);
        if (written == newFileResult::notCreated) continue;
        if (written == newFileResult::written && replaceFile(temp, target)) return true;
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    return false;
}

} // namespace

void settings::save() const {
    try {
        const fs::path file = settingsFile();
        if (file.empty()) return;
        const std::string text = encodeSettings(*this);
        if (!createPrivateFolder(file.parent_path())) return;
        // A symlinked settings file keeps its link: the file it points at is replaced.
        std::error_code ec;
        fs::path target = file;
        if (fs::is_symlink(file, ec)) {
            fs::path resolved = fs::canonical(file, ec);
            if (!ec) target = std::move(resolved);
        }
        // Written aside and renamed over the old file, so a crash or a full disk mid-write leaves
        // the previous settings intact.
        if (replaceWhole(target, text)) removeStaleTemporaries(file);
    } catch (...) {
        // Out of memory or a name with no UTF-8 form: a failed save is ignored.
    }
}

} // namespace nivalo
