/*
 * Tests the command-line side of launching. `parseLaunch` sorts arguments into a `launchKind` with
 * a complaint, and `autostartEntryPath` picks the autostart file by the XDG rules.
 * `desktopExecArgument` quotes the program path for an Exec line. `answerCommandLine` acts on a
 * request against a scratch folder, writing to two streams and returning an exit code, or nothing
 * when the program should simply run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "launch/autostart.h"
#include "launch/launch.h"
#include "nivalo_version.h"

namespace nivalo {
namespace {

namespace fs = std::filesystem;

// Taking the vector by value lets each table row's braced list of literals convert to string_views
// at the call.
launchRequest parse(std::vector<std::string_view> args) {
    return parseLaunch(args);
}

// At most one request is accepted. Any extra argument, unknown word or empty string gives
// `badUsage`, with a complaint that quotes the offending text.
TEST(ParseLaunch, ReadsEveryFormAndRefusesTheRest) {
    struct row {
        std::vector<std::string_view> args;
        launchKind kind;
        std::string complaintHas;
    };
    const row rows[] = {
        {{}, launchKind::run, ""},
        {{"--version"}, launchKind::version, ""},
        {{"--help"}, launchKind::help, ""},
        {{"-h"}, launchKind::help, ""},
        {{"--autostart", "on"}, launchKind::autostartOn, ""},
        {{"--autostart", "off"}, launchKind::autostartOff, ""},
        {{"--autostart=on"}, launchKind::autostartOn, ""},
        {{"--autostart=off"}, launchKind::autostartOff, ""},
        {{"--autostart"}, launchKind::badUsage, "needs on or off"},
        {{"--autostart", "yes"}, launchKind::badUsage, "not 'yes'"},
        {{"--autostart="}, launchKind::badUsage, "not ''"},
        {{"--autostart", "on", "off"}, launchKind::badUsage, "unexpected 'off'"},
        {{"--version", "--help"}, launchKind::badUsage, "unexpected '--help'"},
        {{"--verbose"}, launchKind::badUsage, "unknown option '--verbose'"},
        {{"on"}, launchKind::badUsage, "unknown option 'on'"},
        {{""}, launchKind::badUsage, "unknown option ''"},
    };
    for (const row& r : rows) {
        const launchRequest got = parse(r.args);
        std::string line;
        // Joins the row's arguments into one line so a failure shows which input caused it.
        for (const auto a : r.args) line.append(a).append(" ");
        EXPECT_EQ(got.kind, r.kind) << line;
        // `find("")` returns 0, so rows with no expected text pass this check for any complaint.
        // The next check then pins whether a complaint exists at all.
        EXPECT_NE(got.complaint.find(r.complaintHas), std::string::npos) << line << "-> " << got.complaint;
        EXPECT_EQ(got.complaint.empty(), r.kind != launchKind::badUsage) << line;
    }
}

// `XDG_CONFIG_HOME` is used only when it is absolute. A trailing slash makes no difference.
TEST(AutostartEntryPath, FollowsTheXdgRules) {
    EXPECT_EQ(autostartEntryPath("/cfg", "/home/u"), fs::path("/cfg/autostart/nivalo.desktop"));
    EXPECT_EQ(autostartEntryPath("/cfg/", "/home/u"), fs::path("/cfg/autostart/nivalo.desktop"));
    // Relative or empty XDG_CONFIG_HOME is ignored; HOME is the fallback.
    EXPECT_EQ(autostartEntryPath("cfg", "/home/u"), fs::path("/home/u/.config/autostart/nivalo.desktop"));
    EXPECT_EQ(autostartEntryPath("", "/home/u"), fs::path("/home/u/.config/autostart/nivalo.desktop"));
    EXPECT_EQ(autostartEntryPath(nullptr, "/home/u"), fs::path("/home/u/.config/autostart/nivalo.desktop"));
    // With no usable base, the result is an empty path, which the caller later reports as an
    // error.
    EXPECT_TRUE(autostartEntryPath(nullptr, nullptr).empty());
    EXPECT_TRUE(autostartEntryPath("relative", "").empty());
}

// Escaping is done in two layers: Exec quoting first, then the key file's own backslash doubling.
// For example, `a\b` becomes `a\\b` for Exec, then `a\\\\b` in the file. Quotes appear only when a
// reserved character or an empty path needs them. A percent sign is always doubled.
TEST(DesktopExecArgument, QuotesAndEscapesTwice) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"/usr/bin/nivalo", "/usr/bin/nivalo"},
        {"/opt/my apps/nivalo", "\"/opt/my apps/nivalo\""},
        {"/opt/a\"b", "\"/opt/a\\\\\"b\""},   // \" for Exec, its backslash doubled
        {"/opt/$HOME", "\"/opt/\\\\$HOME\""}, // $ is reserved and escaped
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""}, // one backslash becomes four
        {"/opt/100%", "/opt/100%%"},          // a literal percent, not a field code
        {"/opt/it's", "\"/opt/it's\""},       // reserved, but needs no escape inside quotes
        {"/opt/`x`", "\"/opt/\\\\`x\\\\`\""},
        {"", "\"\""},
    };
    for (const auto& [argument, want] : rows) EXPECT_EQ(desktopExecArgument(argument), want) << argument;
}

// A scratch configuration folder, removed at the end of each test.
struct AutostartFixture : ::testing::Test {
    // The process id and test name keep parallel or repeated runs from sharing a folder.
    fs::path root =
        fs::temp_directory_path() / ("nivalo-launch-" + std::to_string(getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The program path goes in the entry's Exec line, and the second path is where the entry is
    // written.
    launchPlaces places{"/usr/bin/nivalo", root / "config" / "autostart" / "nivalo.desktop"};
    std::ostringstream out;
    std::ostringstream err;

    // Clearing first also removes leftovers from an interrupted earlier run.
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }

    // The streams are emptied so each check sees only this call's output.
    std::optional<int> answer(std::vector<std::string_view> args) {
        out.str({});
        err.str({});
        return answerCommandLine(args, places, out, err);
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(AutostartFixture, OnWritesTheEntryAndOffRemovesIt) {
    EXPECT_EQ(answer({"--autostart", "on"}), 0) << err.str();
    ASSERT_TRUE(fs::is_regular_file(places.autostartEntry));
    const std::string text = read(places.autostartEntry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/usr/bin/nivalo\n"), std::string::npos);
    EXPECT_NE(out.str().find(places.autostartEntry.string()), std::string::npos);
    // A successful write leaves no `.new` file next to the entry.
    EXPECT_FALSE(fs::exists(places.autostartEntry.string() + ".new"));

    // On again replaces the entry with the current program's path.
    places.program = "/opt/nivalo 2/nivalo";
    EXPECT_EQ(answer({"--autostart=on"}), 0);
    const std::string replaced = read(places.autostartEntry);
    EXPECT_NE(replaced.find("\nExec=\"/opt/nivalo 2/nivalo\"\n"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("\nTryExec=/opt/nivalo 2/nivalo\n"), std::string::npos) << replaced;

    EXPECT_EQ(answer({"--autostart", "off"}), 0);
    EXPECT_FALSE(fs::exists(places.autostartEntry));
    // Off is idempotent. It deletes only the entry and keeps the autostart folder.
    EXPECT_EQ(answer({"--autostart", "off"}), 0) << "off without an entry is not an error";
    EXPECT_TRUE(fs::exists(places.autostartEntry.parent_path())) << "the autostart folder is the desktop's";
}

TEST_F(AutostartFixture, FailuresSayWhyAndLeaveNothingBehind) {
    // A file where the autostart folder should be.
    fs::create_directories(root / "config");
    // A plain file in the folder's place makes folder creation fail, so the command exits with 1.
    std::ofstream(root / "config" / "autostart") << "in the way";
    EXPECT_EQ(answer({"--autostart", "on"}), 1);
    EXPECT_NE(err.str().find("cannot create the folder"), std::string::npos) << err.str();

    // An empty entry path means neither environment variable gave a location.
    places.autostartEntry.clear();
    EXPECT_EQ(answer({"--autostart", "on"}), 1);
    EXPECT_NE(err.str().find("XDG_CONFIG_HOME nor HOME"), std::string::npos) << err.str();

    places = {"nivalo", root / "elsewhere" / "nivalo.desktop"};
    // A relative program path, or one containing a newline, is rejected before anything is
    // created.
    EXPECT_EQ(answer({"--autostart", "on"}), 1) << "a relative program path cannot start at logon";
    places.program = "/opt/new\nline/nivalo";
    EXPECT_EQ(answer({"--autostart", "on"}), 1);
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

// Only autostart requests touch the disk. Running gives no code, version and help give 0, and bad
// usage gives 2 with the complaint and usage text on the error stream only.
TEST_F(AutostartFixture, OtherRequestsAnswerWithoutTouchingTheEntry) {
    EXPECT_EQ(answer({}), std::nullopt);
    EXPECT_EQ(answer({"--version"}), 0);
    EXPECT_EQ(out.str(), std::string("nivalo ") + NIVALO_VERSION_TEXT + "\n");
    EXPECT_EQ(answer({"--help"}), 0);
    EXPECT_NE(out.str().find("--autostart on|off"), std::string::npos);
    EXPECT_EQ(answer({"--autostart", "maybe"}), 2);
    EXPECT_TRUE(out.str().empty());
    EXPECT_NE(err.str().find("not 'maybe'"), std::string::npos);
    EXPECT_NE(err.str().find("Usage:"), std::string::npos);
    EXPECT_FALSE(fs::exists(root));
}

} // namespace
} // namespace nivalo
