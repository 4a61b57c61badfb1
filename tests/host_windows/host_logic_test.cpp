#include "host_windows/host_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivalo {
namespace {

// A window as the scan would see it; records which questions were asked.
struct fakeWindow {
    uint64_t handle = 0x1234;
    bool isVisible = true;
    bool isIconic = false;
    uint32_t pid = 77;
    bool isCloaked = false;
    std::optional<screenRect> rect = screenRect{100, 200, 900, 800};
    bool isShell = false;
    uint32_t ex = 0;
    std::vector<std::string> asked;

    uint64_t id() { return handle; }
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

TEST(KeptWindow, KeepsAnOrdinaryWindowInOverlayCoordinates) {
    fakeWindow w;
    const auto kept = keptWindow(w, ownPid, -1920, -100);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, (windowRect{0x1234, 2020, 300, 2820, 900}));
}

TEST(KeptWindow, SkipsWhatCarriesNoLedge) {
    struct skipCase {
        const char* name;
        void (*apply)(fakeWindow&);
    };
    const skipCase cases[] = {
        {"hidden", [](fakeWindow& w) { w.isVisible = false; }},
        {"minimised", [](fakeWindow& w) { w.isIconic = true; }},
        {"own process", [](fakeWindow& w) { w.pid = ownPid; }},
        {"cloaked", [](fakeWindow& w) { w.isCloaked = true; }},
        {"no rectangle", [](fakeWindow& w) { w.rect.reset(); }},
        {"44 wide",
         [](fakeWindow& w) {
             w.rect = screenRect{0, 0, 44, 300};
         }},
        {"24 high",
         [](fakeWindow& w) {
             w.rect = screenRect{0, 0, 300, 24};
         }},
        {"inverted",
         [](fakeWindow& w) {
             w.rect = screenRect{500, 500, 100, 100};
         }},
        {"shell window", [](fakeWindow& w) { w.isShell = true; }},
        {"click-through layered overlay", [](fakeWindow& w) { w.ex = exLayered | exTransparent | 0x8; }},
    };
    for (const skipCase& c : cases) {
        fakeWindow w;
        c.apply(w);
        EXPECT_FALSE(keptWindow(w, ownPid, 0, 0).has_value()) << c.name;
    }
}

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
        const auto kept = keptWindow(w, ownPid, 0, 0);
        ASSERT_TRUE(kept.has_value()) << c.name;
        EXPECT_EQ(kept->right - kept->left, int64_t{c.rect.right} - c.rect.left) << c.name;
    }
}

TEST(KeptWindow, HiddenWindowsCostOneQuestion) {
    fakeWindow hidden;
    hidden.isVisible = false;
    keptWindow(hidden, ownPid, 0, 0);
    EXPECT_EQ(hidden.asked, std::vector<std::string>{"visible"});

    fakeWindow own;
    own.pid = ownPid;
    keptWindow(own, ownPid, 0, 0);
    EXPECT_EQ(own.asked, (std::vector<std::string>{"visible", "iconic", "pid"}));
}

TEST(CoversScreen, BorderlessWithinTwoPixels) {
    constexpr int64_t w = 1920;
    constexpr int64_t h = 1080;
    struct coverCase {
        const char* name;
        windowRect rect;
        uint32_t style;
        bool covers;
        int64_t screenWidth = w;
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
        {"one of two monitors", {1, 0, 0, w, h}, 0, false, 2 * w},
    };
    for (const coverCase& c : cases) {
        EXPECT_EQ(coversScreen(c.rect, c.style, c.screenWidth, h), c.covers) << c.name;
    }
}

TEST(TrayRestores, OnlyTheThreeClicks) {
    for (uint64_t m : {0x0202u, 0x0203u, 0x0205u}) EXPECT_TRUE(trayRestores(m)) << m;
    for (uint64_t m : {0x0200u, 0x0201u, 0x0204u, 0x0206u, 0u}) EXPECT_FALSE(trayRestores(m)) << m;
}

} // namespace
} // namespace nivalo
