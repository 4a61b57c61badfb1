/*
 * Exercises the Windows host's decisions on plain values. keptWindow questions a window object and
 * decides whether it becomes a ledge, and fullscreenWindow judges whether a window fills its
 * monitor or the virtual screen. The logon helpers build and recognise the startup entry, presence
 * follows lock and display events, and trayRestores sorts tray messages. fakeWindow records each
 * question asked, so one test also fixes the order in which keptWindow asks them.
 */
#include "host_windows/host_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivalo {
namespace {

// A window as the scan would see it; records which questions were asked.
struct fakeWindow {
    // The defaults describe a visible, 800 by 600 window of another process that keptWindow keeps;
    // each case changes one field.
    uint64_t handle = 0x1234;
    bool isVisible = true;
    bool isIconic = false;
    uint32_t pid = 77;
    bool isCloaked = false;
    std::optional<screenRect> rect = screenRect{100, 200, 900, 800};
    bool isShell = false;
    uint32_t ex = 0;
    std::vector<std::string> asked;

    // Each accessor records its name through the comma operator before returning its field, so
    // asked holds the questions in call order.
    uint64_t id() { return note("id"), handle; }
    bool visible() { return note("visible"), isVisible; }
    bool iconic() { return note("iconic"), isIconic; }
    uint32_t ownerPid() { return note("pid"), pid; }
    bool cloaked() { return note("cloaked"), isCloaked; }
    std::optional<screenRect> frame() { return note("frame"), rect; }
    bool shellWindow() { return note("shell"), isShell; }
    uint32_t exStyle() { return note("ex"), ex; }
    void note(const char* q) { asked.emplace_back(q); }
};

constexpr uint32_t ownPid = 5;
// Differs from the default handle, so a fakeWindow is this control window only when a test sets
// it.
constexpr uint64_t controlId = 0x4321; // this program's control window

TEST(KeptWindow, KeepsAnOrdinaryWindowInOverlayCoordinates) {
    fakeWindow w;
    const auto kept = keptWindow(w, ownPid, controlId, -1920, -100);
    ASSERT_TRUE(kept.has_value());
    // Overlay coordinates are screen minus origin: 100 - (-1920) = 2020, 200 - (-100) = 300, and
    // likewise 2820 and 900.
    EXPECT_EQ(*kept, (windowRect{0x1234, 2020, 300, 2820, 900}));
}

TEST(KeptWindow, OurControlWindowCoversLedgesLikeAnyOther) {
    fakeWindow control;
    control.pid = ownPid;
    control.handle = controlId;
    EXPECT_TRUE(keptWindow(control, ownPid, controlId, 0, 0).has_value());
    control.handle = controlId + 1; // the overlay, or any other window of ours
    EXPECT_FALSE(keptWindow(control, ownPid, controlId, 0, 0).has_value());
}

TEST(KeptWindow, SkipsWhatCarriesNoLedge) {
    struct skipCase {
        const char* name;
        void (*apply)(fakeWindow&);
    };
    // Each case changes one fact of an otherwise kept window and expects keptWindow to refuse it.
    const skipCase cases[] = {
        {"hidden", [](fakeWindow& w) { w.isVisible = false; }},
        {"minimised", [](fakeWindow& w) { w.isIconic = true; }},
        {"own process", [](fakeWindow& w) { w.pid = ownPid; }},
        {"cloaked", [](fakeWindow& w) { w.isCloaked = true; }},
        {"no rectangle", [](fakeWindow& w) { w.rect.reset(); }},
        {"44 wide",
         [](fakeWindow& w) {
             // One pixel under the 45-pixel width that the next test keeps.
             w.rect = screenRect{0, 0, 44, 300};
         }},
        {"24 high",
         [](fakeWindow& w) {
             // One pixel under the 25-pixel height that is kept.
             w.rect = screenRect{0, 0, 300, 24};
         }},
        {"inverted",
         [](fakeWindow& w) {
             // Left lies beyond right and top beyond bottom.
             w.rect = screenRect{500, 500, 100, 100};
         }},
        {"shell window", [](fakeWindow& w) { w.isShell = true; }},
        {"click-through layered overlay", [](fakeWindow& w) { w.ex = exLayered | exTransparent | 0x8; }},
    };
    for (const skipCase& c : cases) {
        fakeWindow w;
        c.apply(w);
        EXPECT_FALSE(keptWindow(w, ownPid, controlId, 0, 0).has_value()) << c.name;
    }
}

// Only the combination of layered and transparent, as in the last skip case, is refused; either
// one alone is kept. The extreme-edges case expects the full width of almost 2^32, which does not
// fit in 32 bits.
TEST(KeptWindow, KeepsBoundaryAndMerelyLayeredOrTransparentWindows) {
    struct keepCase {
        const char* name;
        screenRect rect;
        uint32_t ex;
    };
    const keepCase cases[] = {
        {"45 by 25", {10, 20, 55, 45}, 0},
        {"layered only", {0, 0, 300, 300}, exLayered},
        {"transparent only", {0, 0, 300, 300}, exTransparent},
        {"extreme edges", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0},
    };
    for (const keepCase& c : cases) {
        fakeWindow w;
        w.rect = c.rect;
        w.ex = c.ex;
        const auto kept = keptWindow(w, ownPid, controlId, 0, 0);
        ASSERT_TRUE(kept.has_value()) << c.name;
        EXPECT_EQ(kept->right - kept->left, int64_t{c.rect.right} - c.rect.left) << c.name;
    }
}

// Visibility is asked first, and a hidden window is refused on that answer alone. A window of this
// process is asked visible, iconic, cloaked, pid and then id. It is refused before its frame is
// read, because its id is not the control window's.
TEST(KeptWindow, HiddenWindowsCostOneQuestion) {
    fakeWindow hidden;
    hidden.isVisible = false;
    keptWindow(hidden, ownPid, controlId, 0, 0);
    EXPECT_EQ(hidden.asked, std::vector<std::string>{"visible"});

    fakeWindow own;
    own.pid = ownPid;
    keptWindow(own, ownPid, controlId, 0, 0);
    EXPECT_EQ(own.asked, (std::vector<std::string>{"visible", "iconic", "cloaked", "pid", "id"}));
}

// A borderless window covers the screen when no edge is more than two pixels inside it, and any
// overhang is allowed. Going by the case names, a caption, a thin border or a dialog frame each
// disqualify a window of full size.
TEST(FullscreenWindow, OneMonitorBorderlessWithinTwoPixels) {
    constexpr int64_t w = 1920;
    constexpr int64_t h = 1080;
    struct coverCase {
        const char* name;
        windowRect rect;
        uint32_t style;
        bool covers;
    };
    const coverCase cases[] = {
        {"exact", {1, 0, 0, w, h}, 0x80000000u, true},
        {"2 short on each side", {1, 2, 2, w - 2, h - 2}, 0, true},
        {"beyond the screen", {1, -8, -8, w + 8, h + 8}, 0, true},
        {"right edge 3 short", {1, 0, 0, w - 3, h}, 0, false},
        {"bottom edge 3 short", {1, 0, 0, w, h - 3}, 0, false},
        {"left edge 3 in", {1, 3, 0, w, h}, 0, false},
        {"top edge 3 in", {1, 0, 3, w, h}, 0, false},
        {"caption", {1, 0, 0, w, h}, captionBits, false},
        {"thin border only", {1, 0, 0, w, h}, 0x00800000u, false},
        {"dialog frame only", {1, 0, 0, w, h}, 0x00400000u, false},
    };
    // With one monitor Windows reports the screen itself as the window's monitor; the verdict is
    // the same as without a monitor.
    const windowRect screen{0, 0, 0, w, h};
    for (const coverCase& c : cases) {
        // A monitor equal to the screen and no monitor at all must give the same verdict in every
        // case.
        EXPECT_EQ(fullscreenWindow(c.rect, c.style, w, h, screen), c.covers) << c.name;
        EXPECT_EQ(fullscreenWindow(c.rect, c.style, w, h, std::nullopt), c.covers)
            << c.name << ", no monitor";
    }
}

TEST(FullscreenWindow, TwoMonitorsEitherOneOrBoth) {
    // A 1920 x 1080 primary at (0, 0) and a 1280 x 1024 monitor left of it and 200 pixels up:
    // the virtual screen starts at (-1280, -200) and is 3200 x 1280.
    constexpr int64_t left = -1280;
    constexpr int64_t top = -200;
    constexpr int64_t w = 3200;
    constexpr int64_t h = 1280;
    // Wraps toOverlay with id 1 and this virtual screen's corner, so windows and monitors below
    // share one coordinate system.
    const auto overlay = [](screenRect r) { return toOverlay(1, r, left, top); };
    const windowRect primary = overlay({0, 0, 1920, 1080});
    const windowRect secondary = overlay({-1280, -200, 0, 824});
    struct monitorCase {
        const char* name;
        screenRect window;
        uint32_t style;
        windowRect monitor;
        bool fullscreen;
    };
    // A window must fill the monitor it is given to within two pixels, or else fill the whole
    // virtual screen. Having another monitor's size, or the height of both, is not enough, and a
    // caption still disqualifies it.
    const monitorCase cases[] = {
        {"video filling the primary", {0, 0, 1920, 1080}, 0, primary, true},
        {"game filling the left monitor", {-1280, -200, 0, 824}, 0, secondary, true},
        {"2 short on the left monitor", {-1278, -198, -2, 822}, 0, secondary, true},
        {"3 short on the left monitor", {-1277, -200, 0, 824}, 0, secondary, false},
        {"left monitor's size, placed on the primary", {0, 0, 1280, 1024}, 0, primary, false},
        {"spanning both, filling neither", {-640, 0, 960, 900}, 0, primary, false},
        {"both monitors' height, not the whole width", {-1280, -200, 1900, 1080}, 0, primary, false},
        {"the whole virtual screen", {-1280, -200, 1920, 1080}, 0, primary, true},
        {"maximised with a caption", {0, 0, 1920, 1080}, captionBits, primary, false},
    };
    for (const monitorCase& c : cases) {
        EXPECT_EQ(fullscreenWindow(overlay(c.window), c.style, w, h, c.monitor), c.fullscreen) << c.name;
    }
    EXPECT_FALSE(fullscreenWindow(overlay({0, 0, 1920, 1080}), 0, w, h, std::nullopt))
        << "without its monitor only the whole virtual screen counts";
}

// logonCommand quotes the path. logonStartsThis accepts the entry with or without quotes and in
// any letter case. It refuses an absent or empty entry, another path, a trailing argument and a
// lone quote.
TEST(LogonEntry, NamesThisProgramQuotedOrNot) {
    const std::wstring exe = L"C:\\Program Files\\Nivalo\\nivalo.exe";
    EXPECT_EQ(logonCommand(exe), L"\"C:\\Program Files\\Nivalo\\nivalo.exe\"");
    struct entryCase {
        const char* name;
        std::optional<std::wstring> entry;
        bool startsThis;
    };
    const entryCase cases[] = {
        {"what we write", logonCommand(exe), true},
        {"unquoted", exe, true},
        {"other letter case", L"\"c:\\program files\\nivalo\\NIVALO.EXE\"", true},
        {"absent", std::nullopt, false},
        {"empty", L"", false},
        {"another copy", L"\"D:\\Nivalo\\nivalo.exe\"", false},
        {"with an argument", L"\"C:\\Program Files\\Nivalo\\nivalo.exe\" --hidden", false},
        {"a lone quote", L"\"", false},
    };
    for (const entryCase& c : cases) EXPECT_EQ(logonStartsThis(c.entry, exe), c.startsThis) << c.name;
    // An empty own path is never matched, not even by an entry that is just a pair of quotes.
    EXPECT_FALSE(logonStartsThis(L"\"\"", L"")) << "an unknown own path matches nothing";
}

// Nobody looks while the session is locked or while the displays are off; either condition alone
// is enough, and clearing one leaves the other in force.
TEST(Presence, LockedOrDisplaysOffMeansNobodyLooks) {
    constexpr uint64_t lock = 7;
    constexpr uint64_t unlock = 8;
    presence p;
    EXPECT_TRUE(p.looked());
    p.sessionChanged(lock);
    EXPECT_FALSE(p.looked());
    // Display state 0 counts as off; 1 and 2 both count as seen.
    p.displayState(0);
    p.sessionChanged(unlock);
    EXPECT_FALSE(p.looked()) << "unlocked, but the displays are still off";
    p.displayState(2);
    EXPECT_TRUE(p.looked()) << "a dimmed display is still seen";
    // Session codes other than the lock and unlock values change nothing.
    for (uint64_t other : {1u, 2u, 3u, 4u, 5u, 6u, 9u}) {
        p.sessionChanged(other);
        EXPECT_TRUE(p.looked()) << other;
    }
    p.displayState(0);
    p.displayState(1);
    EXPECT_TRUE(p.looked());
}

TEST(TrayRestores, OnlyTheThreeClicks) {
    // Only these three message values restore the window; their neighbours and zero do not.
    for (uint64_t m : {0x0202u, 0x0203u, 0x0205u}) EXPECT_TRUE(trayRestores(m)) << m;
    for (uint64_t m : {0x0200u, 0x0201u, 0x0204u, 0x0206u, 0u}) EXPECT_FALSE(trayRestores(m)) << m;
}

} // namespace
} // namespace nivalo
