/*
 * Tests the settings record of Mode, Paused, Density and Scenes in two layers. encodeSettings and
 * decodeSettings convert it to and from compact JSON. save, loadSettings and settingsPath store it
 * as settings.json in a Nivalo folder under the configuration folder. Decoding is all or nothing:
 * any fault in the text gives the four defaults. The SettingsFile fixture points XDG_CONFIG_HOME
 * at a new temporary folder before each test and restores the environment afterwards, so each file
 * test starts with no settings folder.
 */
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include "scene/settings.h"

namespace nivalo {
namespace {

namespace fs = std::filesystem;

// Value-initialized settings; the tests show these as Mode 0, Paused false, Density 1 and Scenes
// true.
const settings defaults{};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a missing or unopenable file reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::string& text) {
    // Creates missing parent folders first, so a test can place a file in a settings folder that
    // no save has made yet.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Restores an environment variable on destruction.
struct savedVariable {
    std::string name;
    // Empty when the variable was unset at construction, so the destructor unsets it rather than
    // setting it to an empty string.
    std::optional<std::string> value;
    explicit savedVariable(std::string n) : name(std::move(n)) {
        // Copies the value into a string at once, so the pointer getenv returns is not kept.
        if (const char* v = std::getenv(name.c_str())) value = v;
    }
    ~savedVariable() {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Points the configuration folder at a fresh temporary folder for each test.
class SettingsFile : public testing::Test {
  protected:
    // These members are built before SetUp and destroyed after TearDown, so every setenv or
    // unsetenv a test makes is undone.
    savedVariable xdg{"XDG_CONFIG_HOME"};
    savedVariable home{"HOME"};
    fs::path root;
    fs::path folder;
    fs::path file;

    void SetUp() override {
        // mkdtemp replaces the six X characters in place and creates the folder, so the pattern's
        // own buffer ends up holding the unique path.
        std::string pattern = (fs::temp_directory_path() / "nivalo-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Only the environment changes here; the config folder does not exist until a save creates
        // it.
        useConfigFolder(root / "config");
    }
    void TearDown() override {
        std::error_code ec;
        // Adds owner rights back to the root before removing it. The error_code overloads keep a
        // failure here from throwing.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    void useConfigFolder(const fs::path& config) {
        // Each call moves the whole fixture: folder and file are recomputed to where settingsPath
        // should now point.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        folder = config / "Nivalo";
        file = folder / "settings.json";
    }
    // Files in the settings folder other than settings.json.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error code, a missing folder yields no entries instead of throwing.
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename() != "settings.json") out.push_back(entry.path().filename().string());
        return out;
    }
};

TEST(SettingsCodec, EncodesTheExactCompactForm) {
    // No spaces and a fixed member order, which comes to 51 bytes for the defaults.
    EXPECT_EQ(encodeSettings(defaults), R"({"Mode":0,"Paused":false,"Density":1,"Scenes":true})");
    EXPECT_EQ(encodeSettings(defaults).size(), 51u);
    EXPECT_EQ(encodeSettings({5, true, 2, false}), R"({"Mode":5,"Paused":true,"Density":2,"Scenes":false})");
    for (int64_t mode = 0; mode < 6; ++mode) {
        for (int64_t density = 0; density < 3; ++density) {
            // Covers all 6 modes and all 3 densities with Paused and Scenes varied; each record
            // must survive a round trip.
            const settings s{mode, mode % 2 == 0, density, density != 1};
            EXPECT_EQ(decodeSettings(encodeSettings(s)), s);
        }
    }
}

struct goodCase {
    std::string text;
    settings expected;
};

TEST(SettingsCodec, DecodesSoundFiles) {
    // Sound text: missing members keep their defaults, order does not matter, names match in any
    // letter case, unknown members of any type are skipped, whitespace around tokens is allowed,
    // and -0 reads as 0. Among duplicates an exactly spelled name wins over case-folded ones
    // whichever comes first, and among equals the last one wins.
    const goodCase cases[] = {
        {R"({"Mode":5})", {5, false, 1, true}},
        {R"({})", defaults},
        {R"({"Mode":3,"Paused":true,"Density":0,"Scenes":false})", {3, true, 0, false}},
        {R"({"Scenes":false,"Density":2,"Paused":true,"Mode":1})", {1, true, 2, false}},
        {R"({"mode":2,"paused":true,"density":0,"scenes":false})", {2, true, 0, false}},
        {R"({"MODE":4,"PAUSED":true,"DENSITY":2,"SCENES":false})", {4, true, 2, false}},
        {R"({"mOdE":1})", {1, false, 1, true}},
        {R"({"mode":2,"Mode":3})", {3, false, 1, true}},
        {R"({"Mode":3,"mode":2})", {3, false, 1, true}},
        {R"({"Mode":1,"Mode":4})", {4, false, 1, true}},
        {R"({"Other":[1,{"x":"y"}],"Mode":2,"Modes":"x","Theme":null})", {2, false, 1, true}},
        {" \n\t{ \"Mode\" : 1 , \"Paused\" : true }\r\n", {1, true, 1, true}},
        {R"({"Mode":-0})", defaults},
        {R"({"Density":0})", {0, false, 0, true}},
    };
    for (const goodCase& c : cases) EXPECT_EQ(decodeSettings(c.text), c.expected) << c.text;
}

TEST(SettingsCodec, AnyDamageGivesAllFourDefaults) {
    // Each starts from a file whose other members differ from the defaults, so that a partly
    // applied decode would show.
    const std::string cases[] = {
        "",
        " ",
        "{",
        R"({"Mode":3,"Pau)",
        R"({"Mode":3,"Paused":true)",
        R"({"Mode":3,"Paused":true,})",
        R"({"Mode":3,"Paused":true} x)",
        R"({"Mode":3,"Paused":true}{})",
        R"({"Mode":3,"Paused":true,"Density":3})",
        R"({"Mode":3,"Paused":true,"Density":-1})",
        R"({"Paused":true,"Mode":6})",
        R"({"Paused":true,"Mode":-1})",
        R"({"Paused":true,"Mode":"1"})",
        R"({"Paused":true,"Mode":1.5})",
        R"({"Paused":true,"Mode":1.0})",
        R"({"Paused":true,"Mode":1e0})",
        R"({"Paused":true,"Mode":true})",
        R"({"Paused":true,"Mode":null})",
        R"({"Paused":true,"Mode":[1]})",
        R"({"Paused":true,"Mode":9223372036854775807})",
        R"({"Paused":true,"Mode":9223372036854775808})",
        R"({"Paused":true,"Mode":-9223372036854775809})",
        R"({"Paused":true,"Mode":123456789012345678901234567890})",
        R"({"Mode":2,"Paused":1})",
        R"({"Mode":2,"Paused":"true"})",
        R"({"Mode":2,"Scenes":"false"})",
        R"({"Mode":2,"Scenes":null})",
        R"({"Mode":2,"mode":"x"})",
        R"({"Mode":2,"Mode":7})",
        R"([{"Mode":2}])",
        R"("Mode")",
        "2",
        "null",
        "true",
        R"({'Mode':2})",
        R"({Mode:2})",
        R"({"Mode":02})",
        R"({"Mode":+2})",
        R"({"Mode":0x2})",
        R"({"Mode":2 /* snow */})",
        std::string("{\"Mode\":2\0}", 11),
        std::string("\xff\xfe{\0\"\0M\0", 8),
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
        std::string(100000, '[') + std::string(100000, ']'),
        std::string(100000, '{'),
    };
    // Mode must be 0 to 5 and Density 0 to 2, as plain JSON integers, so 1.0, 1e0, 02, +2,
    // strings, null and arrays all fail. So do text after the closing brace, a top level that is
    // not an object, embedded NUL bytes and non-text bytes.
    for (const std::string& text : cases) EXPECT_EQ(decodeSettings(text), defaults) << text.substr(0, 60);
}

// Text nested depth levels deep: arrays "[[...]]" or objects {"a":{"a":...{}}}.
std::string nested(size_t depth, bool objects) {
    // An array level takes 2 bytes; an object level takes 6, the five of {"a": plus one closing
    // brace.
    if (!objects) return std::string(depth, '[') + std::string(depth, ']');
    std::string text;
    text.reserve(depth * 6);
    for (size_t i = 0; i < depth; ++i) text += R"({"a":)";
    text += "{}";
    return text + std::string(depth, '}');
}

TEST(SettingsCodec, DeepNestingNeverStopsTheReader) {
    // 17,500 levels in a 35 KB file once overflowed the stack; a 1 MiB file holds far more.
    for (const size_t depth : {size_t{17500}, size_t{150000}}) {
        for (const bool objects : {false, true}) {
            const std::string deep = nested(depth, objects);
            const std::string where = std::to_string(depth) + (objects ? " objects" : " arrays");
            // Depth under an unknown member is only skipped, whether it comes first, in the
            // middle, last or inside an array, and the known members around it still apply.
            const goodCase sound[] = {
                {R"({"x":)" + deep + R"(,"Mode":3,"Paused":true,"Density":0,"Scenes":false})",
                 {3, true, 0, false}},
                {R"({"Mode":3,"Paused":true,"x":)" + deep + R"(,"Density":0,"Scenes":false})",
                 {3, true, 0, false}},
                {R"({"Mode":3,"Paused":true,"Density":0,"Scenes":false,"x":)" + deep + "}",
                 {3, true, 0, false}},
                {R"({"x":[1,)" + deep + R"(],"Mode":4})", {4, false, 1, true}},
            };
            for (const goodCase& c : sound) EXPECT_EQ(decodeSettings(c.text), c.expected) << where;
            // Depth must still fail when it is the top level, the value of a known member, cut
            // short or mismatched at its end, or followed by more text.
            const std::string damaged[] = {
                deep,
                R"({"Paused":true,"Mode":)" + deep + "}",
                R"({"Paused":true,"Scenes":)" + deep + "}",
                R"({"Paused":true,"x":)" + deep.substr(0, deep.size() - 1) + "}",
                R"({"Paused":true,"x":)" + deep + "}" + deep,
            };
            for (const std::string& text : damaged) EXPECT_EQ(decodeSettings(text), defaults) << where;
        }
    }
}

TEST(SettingsCodec, EveryDuplicateIsCheckedAndTheLastSoundOneWins) {
    // A wrong type anywhere gives the defaults, even when a later duplicate is sound.
    const std::string damaged[] = {
        R"({"Mode":"x","Mode":2,"Paused":true})",
        R"({"Mode":1.5,"Mode":2,"Paused":true})",
        R"({"Mode":[2],"Mode":2,"Paused":true})",
        R"({"Mode":{"Mode":2},"Mode":2,"Paused":true})",
        R"({"mode":null,"Mode":2,"Paused":true})",
        R"({"Mode":2,"Paused":1,"Paused":true})",
        R"({"Mode":2,"Scenes":"no","SCENES":false})",
        R"({"Mode":2,"Density":9223372036854775808,"Density":1})",
    };
    // Every duplicate is type-checked even when a later one would replace it, including a
    // case-folded one such as mode with null.
    for (const std::string& text : damaged) EXPECT_EQ(decodeSettings(text), defaults) << text;
    // Between two case-folded spellings the later one wins, as scenes true followed by SCENES
    // false shows.
    const goodCase sound[] = {
        {R"({"Mode":1,"Mode":2,"Mode":4})", {4, false, 1, true}},
        {R"({"Mode":7,"Mode":2})", {2, false, 1, true}}, // the range applies to the value kept
        {R"({"Paused":true,"Paused":false})", defaults},
        {R"({"mode":1,"Mode":2,"mode":3})", {2, false, 1, true}}, // an exact name beats case-folded ones
        {R"({"scenes":true,"SCENES":false})", {0, false, 1, false}},
        {R"({"x":{"Mode":"y","Paused":1},"Mode":5})", {5, false, 1, true}}, // nested names are not members
    };
    for (const goodCase& c : sound) EXPECT_EQ(decodeSettings(c.text), c.expected) << c.text;
}

TEST_F(SettingsFile, NoFileGivesTheDefaults) {
    // Loading with no file must not create the settings folder.
    EXPECT_EQ(loadSettings(), defaults);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SettingsFile, SaveCreatesOwnerOnlyFolderAndFile) {
    const settings chosen{4, true, 0, false};
    // save is callable on a const record. The folder must get mode 0700 and the file 0600, with no
    // temporary left beside them.
    chosen.save();
    EXPECT_EQ(readAll(file), R"({"Mode":4,"Paused":true,"Density":0,"Scenes":false})");
    EXPECT_EQ(loadSettings(), chosen);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(strays().empty());

    // A second save replaces the first whole.
    defaults.save();
    EXPECT_EQ(readAll(file), encodeSettings(defaults));
    EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, SaveCreatesMissingParents) {
    useConfigFolder(root / "a" / "b" / "c");
    // save creates every missing folder down to Nivalo.
    settings{2, false, 2, true}.save();
    EXPECT_EQ(loadSettings(), (settings{2, false, 2, true}));
}

TEST_F(SettingsFile, DamagedFileOnDiskGivesDefaultsAndIsRepairedBySave) {
    // Density 9 is out of range, so the whole file is rejected although Mode and Paused are sound;
    // the next save overwrites it.
    writeAll(file, R"({"Mode":3,"Paused":true,"Density":9})");
    EXPECT_EQ(loadSettings(), defaults);
    settings{3, true, 1, true}.save();
    EXPECT_EQ(loadSettings(), (settings{3, true, 1, true}));
}

TEST_F(SettingsFile, OversizedOrUnreadableFileGivesDefaults) {
    // 2 << 20 spaces push the file past 2 MiB while its JSON stays valid, so only the size can
    // make it fail.
    writeAll(file, R"({"Mode":3})" + std::string(2 << 20, ' '));
    EXPECT_EQ(loadSettings(), defaults);
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); // would block a plain open
    EXPECT_EQ(loadSettings(), defaults);
    fs::remove(file);
    fs::create_symlink("/dev/zero", file); // would never end
    EXPECT_EQ(loadSettings(), defaults);
    fs::remove(file);
    fs::create_directories(file); // a folder where the file should be
    EXPECT_EQ(loadSettings(), defaults);
}

TEST_F(SettingsFile, WorksUnderACyrillicFolder) {
    useConfigFolder(root / "Пользователь" / "Настройки");
    settings{1, true, 2, false}.save();
    EXPECT_EQ(loadSettings(), (settings{1, true, 2, false}));
    // settingsPath must give back the folder exactly as set, including non-ASCII names.
    EXPECT_EQ(settingsPath(), (root / "Пользователь" / "Настройки" / "Nivalo" / "settings.json").string());
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
    const settings old{5, true, 2, false};
    old.save();
    const std::string before = readAll(file);

    // A full disk: writes beyond 10 bytes fail (SIGXFSZ is ignored so that write reports EFBIG).
    struct rlimit saved {};
    // The old limit and the old handler are kept so that both can be put back right after the one
    // save, before any check runs.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // With only 10 bytes writable, the 51-byte defaults cannot be written, so this save must fail.
    // The old file must stay whole and the temporary must be removed.
    defaults.save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(loadSettings(), old);
    EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, SaveThatCannotRenameLeavesNoTemporary) {
    fs::create_directories(file / "inner"); // settings.json is a non-empty folder: rename fails
    // The rename onto a non-empty folder fails; save must remove its own temporary and leave the
    // folder in place.
    defaults.save();
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, LeftoverTemporaryIsReplaced) {
    // The leftover is read-only and an hour old; the save must still succeed and the leftover must
    // be gone afterwards.
    writeAll(folder / "settings.json.tmp", "garbage from a crash");
    fs::permissions(folder / "settings.json.tmp", fs::perms::owner_read);
    fs::last_write_time(folder / "settings.json.tmp",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    settings{2, false, 0, true}.save();
    EXPECT_EQ(loadSettings(), (settings{2, false, 0, true}));
    EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, DeeplyNestedFileOnDiskLoads) {
    // The shape that once stopped every start: a 35 KB first member, then another member.
    writeAll(file, R"({"x":)" + nested(17500, false) + R"(,"Mode":2})");
    EXPECT_EQ(loadSettings(), (settings{2, false, 1, true}));
}

TEST_F(SettingsFile, LeftoversThatCannotBeRemovedDoNotBlockSaves) {
    // Folders with something in them, named like temporaries of earlier saves.
    fs::create_directories(folder / "settings.json.tmp" / "inner");
    fs::create_directories(folder / "settings.json.0123456789abcdef.tmp" / "inner");
    for (const settings& s : {settings{1, true, 2, false}, settings{4, false, 0, true}}) {
        s.save();
        EXPECT_EQ(loadSettings(), s);
    }
    EXPECT_EQ(strays().size(), 2u);
}

TEST_F(SettingsFile, SaveRemovesOnlyLeftoversThatAreSafeToRemove) {
    struct leftoverCase {
        const char* name;
        bool folder;
        bool old; // untouched for an hour
        // Whether save is expected to delete this entry.
        bool removed;
    };
    const leftoverCase cases[] = {
        {"settings.json.0123456789abcdef.tmp", false, true, true},
        {"settings.json.tmp", false, true, true},                    // the name earlier versions used
        {"settings.json.fedcba9876543210.tmp", false, false, false}, // may be another save's
        {"settings.json.00000000000000aa.tmp", true, true, false},   // a folder
        {"settings.json.0123456789ABCDEF.tmp", false, true, false},  // not a name a save makes
        {"settings.json.0123.tmp", false, true, false},
        {"settings.json.bak", false, true, false},
        {"other.json.0123456789abcdef.tmp", false, true, false},
    };
    // From the cases, save deletes a leftover only when it is a regular file, untouched for an
    // hour, and named either settings.json.tmp or settings.json. followed by 16 lowercase hex
    // digits and .tmp. The fresh, folder, uppercase, short, .bak and other-base entries all stay.
    for (const leftoverCase& c : cases) {
        const fs::path p = folder / c.name;
        if (c.folder)
            fs::create_directories(p / "inner");
        else
            writeAll(p, "left over");
        if (c.old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // The save that cleans the folder must still store its own values.
    settings{3, false, 2, true}.save();
    EXPECT_EQ(loadSettings(), (settings{3, false, 2, true}));
    for (const leftoverCase& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
}

TEST_F(SettingsFile, SymlinkedFileKeepsItsLink) {
    const fs::path real = root / "dotfiles" / "nivalo.json";
    writeAll(real, encodeSettings(defaults));
    fs::create_directories(folder);
    // settings.json is a link into another folder; the save must write through it to the target
    // and keep the link.
    fs::create_symlink(real, file);
    settings{1, false, 0, false}.save();
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readAll(real), encodeSettings({1, false, 0, false}));
}

TEST_F(SettingsFile, ThroughALinkNothingBesideTheTargetIsRemoved) {
    // The link's target lives in the user's own folder, next to files named like temporaries.
    const fs::path dotfiles = root / "dotfiles";
    const fs::path real = dotfiles / "nivalo.json";
    writeAll(real, encodeSettings(defaults));
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"nivalo.json.tmp", "nivalo.json.0123456789abcdef.tmp"}) {
        writeAll(dotfiles / name, "the user's");
        fs::last_write_time(dotfiles / name, hourAgo);
    }
    fs::create_directories(folder);
    fs::create_symlink(real, file);
    // Names like temporaries beside the link's target, though an hour old, must keep their
    // contents.
    settings{1, false, 0, false}.save();
    EXPECT_EQ(readAll(real), encodeSettings({1, false, 0, false}));
    EXPECT_EQ(readAll(dotfiles / "nivalo.json.tmp"), "the user's");
    EXPECT_EQ(readAll(dotfiles / "nivalo.json.0123456789abcdef.tmp"), "the user's");
}

TEST_F(SettingsFile, ALeftoverOfAnotherUserStays) {
    // Changing a file's owner needs root, so the test is skipped otherwise. A leftover that meets
    // every other removal rule but belongs to another user must stay.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const fs::path stray = folder / "settings.json.0123456789abcdef.tmp";
    writeAll(stray, "not ours");
    fs::last_write_time(stray, fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(chown(stray.c_str(), 65534, 65534), 0);
    settings{1, false, 0, false}.save();
    EXPECT_TRUE(fs::exists(stray));
}

TEST_F(SettingsFile, ConfigurationFolderLookup) {
    // HOME points under the test root so that the fallback path is known.
    setenv("HOME", (root / "home").c_str(), 1);
    struct row {
        const char* xdg; // nullptr: unset
        std::string expected;
    };
    const std::string viaHome = (root / "home" / ".config" / "Nivalo" / "settings.json").string();
    const row rows[] = {
        {nullptr, viaHome},
        {"", viaHome},
        {"relative/config", viaHome},
        {"/x/y/", "/x/y/Nivalo/settings.json"},
        {"/x/./z/../y", "/x/y/Nivalo/settings.json"},
    };
    // XDG_CONFIG_HOME is used only when it is set to an absolute path; unset, empty or relative
    // falls back to HOME/.config. The result is normalized, so a trailing slash, . and ..
    // disappear.
    for (const row& r : rows) {
        if (r.xdg)
            setenv("XDG_CONFIG_HOME", r.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(settingsPath(), r.expected) << (r.xdg ? r.xdg : "(unset)");
    }
}

TEST_F(SettingsFile, UnknownFolderLoadsDefaultsAndSavesNothing) {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    // Without XDG_CONFIG_HOME or HOME there is no path: settingsPath is empty, loading gives the
    // defaults and a save writes nothing.
    EXPECT_EQ(settingsPath(), "");
    EXPECT_EQ(loadSettings(), defaults);
    settings{3, true, 0, false}.save(); // must not write anywhere, e.g. relative to the working folder
    EXPECT_FALSE(fs::exists("Nivalo"));
    EXPECT_FALSE(fs::exists(".config"));
}

} // namespace
} // namespace nivalo
