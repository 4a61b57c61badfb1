#include "host_x11/rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace nivalo {
namespace {

constexpr uint32_t cardinal = 6;
constexpr uint32_t windowAtom = 33;

propertyReply replyOf(uint32_t type, uint8_t format, const std::vector<uint32_t>& items) {
    return propertyReply{
        type, format,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(items.data()), items.size() * 4)};
}

TEST(PropertyReply, TrustsOnlyTheExpectedTypeAndFormat) {
    const std::vector<uint32_t> values{7, 8, 9};
    EXPECT_EQ(items32(replyOf(cardinal, 32, values), cardinal)->size(), 3u);
    EXPECT_FALSE(items32(replyOf(windowAtom, 32, values), cardinal));
    EXPECT_FALSE(items32(replyOf(cardinal, 8, values), cardinal));
    EXPECT_FALSE(firstItem(replyOf(cardinal, 32, {}), cardinal));
    EXPECT_EQ(firstItem(replyOf(cardinal, 32, values), cardinal), 7u);
    // A value that is not a whole number of items loses its tail rather than being overread.
    const std::vector<uint8_t> ragged(6, 1);
    EXPECT_EQ(items32(propertyReply{cardinal, 32, ragged}, cardinal)->size(), 1u);
}

TEST(FrameExtents, AcceptOnlyFourPlausibleWidths) {
    const std::vector<uint32_t> good{1, 2, 20, 4};
    EXPECT_EQ(extentsFrom(good).top, 20);
    EXPECT_EQ(extentsFrom(good).right, 2);
    const std::vector<uint32_t> three{1, 2, 3};
    const std::vector<uint32_t> five{1, 2, 3, 4, 5};
    const std::vector<uint32_t> huge{1, 2, 0xFFFFFFF0u, 4};
    for (const auto& bad : {three, five, huge}) {
        const frameExtents e = extentsFrom(bad);
        EXPECT_EQ(e.left + e.right + e.top + e.bottom, 0);
    }
}

TEST(FrameExtents, OuterFrameWrapsClientBorderAndFrame) {
    // A client whose inside starts at (105, 230), 400 x 300, border 1, frame 4/4/25/4.
    const windowRect r = outerFrame(9, 105, 230, 400, 300, 1, frameExtents{4, 4, 25, 4});
    EXPECT_EQ(r, (windowRect{9, 100, 204, 510, 535}));
}

clientFacts clientAt(const windowRect& frame) {
    clientFacts c;
    c.id = frame.id;
    c.frame = frame;
    return c;
}

TEST(KeptClient, KeepsAnOrdinaryWindowAndDocks) {
    clientFacts c = clientAt(windowRect{5, 0, 1040, 1920, 1080}); // a panel at the bottom
    EXPECT_EQ(keptClient(c, 0), c.frame);
    c.desktop = allDesktops;
    EXPECT_EQ(keptClient(c, 3), c.frame);
    c.desktop = 2;
    EXPECT_EQ(keptClient(c, std::nullopt), c.frame) << "no current desktop known: shown";
}

TEST(KeptClient, SkipsWhatCarriesNoLedge) {
    struct skipCase {
        const char* name;
        void (*apply)(clientFacts&);
    };
    const skipCase cases[] = {
        {"vanished", [](clientFacts& c) { c.known = false; }},
        {"unmapped", [](clientFacts& c) { c.viewable = false; }},
        {"minimised", [](clientFacts& c) { c.hidden = true; }},
        {"desktop window", [](clientFacts& c) { c.desktopType = true; }},
        {"ours", [](clientFacts& c) { c.own = true; }},
        {"other desktop", [](clientFacts& c) { c.desktop = 1; }},
        {"44 wide", [](clientFacts& c) { c.frame.right = c.frame.left + 44; }},
        {"24 high", [](clientFacts& c) { c.frame.bottom = c.frame.top + 24; }},
    };
    for (const skipCase& k : cases) {
        clientFacts c = clientAt(windowRect{5, 100, 200, 500, 400});
        c.desktop = 0;
        k.apply(c);
        EXPECT_FALSE(keptClient(c, 0)) << k.name;
    }
    const clientFacts smallest = clientAt(windowRect{5, 100, 200, 145, 225});
    EXPECT_TRUE(keptClient(smallest, 0)) << "45 x 25 is big enough";
}

TEST(KeptChild, SkipsWhatShowsNothingOrIsNotAnApplicationWindow) {
    childFacts plain;
    plain.id = 3;
    plain.frame = windowRect{3, 10, 40, 300, 200};
    EXPECT_EQ(keptChild(plain), plain.frame);
    childFacts c = plain;
    c.inputOnly = true;
    EXPECT_FALSE(keptChild(c));
    c = plain;
    c.overrideRedirect = true;
    EXPECT_FALSE(keptChild(c));
    c = plain;
    c.viewable = false;
    EXPECT_FALSE(keptChild(c));
    c = plain;
    c.frame.right = 40;
    EXPECT_FALSE(keptChild(c));
}

TEST(HidesMonitor, CoversOneMonitorWithinTwoPixels) {
    const std::vector<windowRect> monitors{{0, 0, 0, 1920, 1080}, {0, 1920, 0, 3200, 1024}};
    const windowRect right{1, 1922, 2, 3198, 1022};
    EXPECT_TRUE(hidesMonitor(right, false, monitors, 3200, 1080));
    const windowRect shortOne{1, 1923, 0, 3200, 1024};
    EXPECT_FALSE(hidesMonitor(shortOne, false, monitors, 3200, 1080));
    EXPECT_TRUE(hidesMonitor(shortOne, true, monitors, 3200, 1080)) << "the window says it is fullscreen";
    const windowRect whole{1, 0, 0, 1920, 1080};
    EXPECT_TRUE(hidesMonitor(whole, false, {}, 1920, 1080)) << "no monitors known: the screen";
    const windowRect maximised{1, 0, 30, 1920, 1080};
    EXPECT_FALSE(hidesMonitor(maximised, false, {}, 1920, 1080));
}

TEST(OpaqueRuns, MergesEqualRunsOfConsecutiveRowsAndSkipsFaintPixels) {
    canvas cv = newCanvas(8, 4);
    auto setAlpha = [&](int64_t x, int64_t y, uint8_t a) { cv.pix[(y * 8 + x) * 4 + 3] = a; };
    for (int64_t y = 0; y < 3; ++y) {
        setAlpha(1, y, 255);
        setAlpha(2, y, 200);
    }
    setAlpha(5, 1, 255);
    setAlpha(6, 1, 40); // too faint to keep
    setAlpha(1, 3, 255);
    opaqueRuns runs;
    runs.build(cv, 128);
    const std::vector<region> expected{{1, 0, 3, 3}, {5, 1, 6, 2}, {1, 3, 2, 4}};
    EXPECT_EQ(runs.rects, expected);
}

TEST(SmallHelpers, RequestRowsAltSelectionAndDock) {
    EXPECT_EQ(rowsPerRequest(1920, 262140), 34);
    EXPECT_EQ(rowsPerRequest(100000, 1000), 1);
    EXPECT_TRUE(altHeld(0x08));
    EXPECT_FALSE(altHeld(0x04)); // Control
    EXPECT_EQ(screenSelection("_NET_WM_CM_S", 1), "_NET_WM_CM_S1");
    EXPECT_EQ(dockRequest(42, 0x1200003), (std::array<uint32_t, 5>{42, 0, 0x1200003, 0, 0}));
}

} // namespace
} // namespace nivalo
