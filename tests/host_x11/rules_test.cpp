/*
 * Tests the X11 host's rules that work on plain values rather than a live server. Property replies
 * are trusted only with the expected type and format, and frame extents only as four plausible
 * widths; with outerFrame they give a client's outer rectangle. The kept-client, kept-child,
 * monitor-covering and active-window rules decide which windows count. exposedArea, iconDocking,
 * the launch-time parser, input marker, Xwayland height and pixel packing cover redrawing, the
 * tray, activation and drawing.
 */
#include "host_x11/rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace nivalo {
namespace {

// Two distinct type atoms for the replies below; the tests only need them to differ.
constexpr uint32_t cardinal = 6;
constexpr uint32_t windowAtom = 33;

// The span points into items rather than copying them, so the reply is valid only while items
// lives; each use below stays within the same full expression.
propertyReply replyOf(uint32_t type, uint8_t format, const std::vector<uint32_t>& items) {
    return propertyReply{
        type, format,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(items.data()), items.size() * 4)};
}

TEST(PropertyReply, TrustsOnlyTheExpectedTypeAndFormat) {
    const std::vector<uint32_t> values{7, 8, 9};
    // items32 yields the items only when both the type and the 32-bit format match the wanted
    // type; otherwise it yields nothing.
    EXPECT_EQ(items32(replyOf(cardinal, 32, values), cardinal)->size(), 3u);
    EXPECT_FALSE(items32(replyOf(windowAtom, 32, values), cardinal));
    EXPECT_FALSE(items32(replyOf(cardinal, 8, values), cardinal));
    // firstItem on an empty list yields nothing rather than zero.
    EXPECT_FALSE(firstItem(replyOf(cardinal, 32, {}), cardinal));
    EXPECT_EQ(firstItem(replyOf(cardinal, 32, values), cardinal), 7u);
    // A value that is not a whole number of items loses its tail rather than being overread.
    const std::vector<uint8_t> ragged(6, 1);
    // Six bytes hold one whole 32-bit item; the last two bytes are dropped.
    EXPECT_EQ(items32(propertyReply{cardinal, 32, ragged}, cardinal)->size(), 1u);
}

TEST(FrameExtents, AcceptOnlyFourPlausibleWidths) {
    const std::vector<uint32_t> good{1, 2, 20, 4};
    // The four values are read as left, right, top, bottom: {1, 2, 20, 4} gives top 20 and right
    // 2.
    EXPECT_EQ(extentsFrom(good).top, 20);
    EXPECT_EQ(extentsFrom(good).right, 2);
    const std::vector<uint32_t> three{1, 2, 3};
    const std::vector<uint32_t> five{1, 2, 3, 4, 5};
    const std::vector<uint32_t> huge{1, 2, 0xFFFFFFF0u, 4};
    // Three or five values, or one width as large as 0xFFFFFFF0, give all-zero extents rather than
    // a partial or huge frame.
    for (const auto& bad : {three, five, huge}) {
        const frameExtents e = extentsFrom(bad);
        EXPECT_EQ(e.left + e.right + e.top + e.bottom, 0);
    }
}

TEST(FrameExtents, OuterFrameWrapsClientBorderAndFrame) {
    // A client whose inside starts at (105, 230), 400 x 300, border 1, frame 4/4/25/4.
    const windowRect r = outerFrame(9, 105, 230, 400, 300, 1, frameExtents{4, 4, 25, 4});
    // Left is 105 - 1 border - 4 frame = 100 and top is 230 - 1 - 25 = 204. Right is 105 + 400 + 1
    // + 4 = 510 and bottom is 230 + 300 + 1 + 4 = 535.
    EXPECT_EQ(r, (windowRect{9, 100, 204, 510, 535}));
}

// Fills only id and frame; the other clientFacts defaults must describe a client that keptClient
// keeps, as the next test shows.
clientFacts clientAt(const windowRect& frame) {
    clientFacts c;
    c.id = frame.id;
    c.frame = frame;
    return c;
}

TEST(KeptClient, KeepsAnOrdinaryWindowAndDocks) {
    clientFacts c = clientAt(windowRect{5, 0, 1040, 1920, 1080}); // a panel at the bottom
    EXPECT_EQ(keptClient(c, 0), c.frame);
    // allDesktops keeps a window whatever the current desktop is, here 3.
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
    // Desktop 1 differs from the current desktop 0 passed below; 44 and 24 are each one pixel
    // under the sizes kept.
    const skipCase cases[] = {
        {"vanished", [](clientFacts& c) { c.known = false; }},
        {"unmapped", [](clientFacts& c) { c.viewable = false; }},
        {"minimised", [](clientFacts& c) { c.hidden = true; }},
        {"desktop window", [](clientFacts& c) { c.desktopType = true; }},
        {"our overlay", [](clientFacts& c) { c.own = true; }},
        {"the root, listed by a confused manager", [](clientFacts& c) { c.root = true; }},
        {"other desktop", [](clientFacts& c) { c.desktop = 1; }},
        {"44 wide", [](clientFacts& c) { c.frame.right = c.frame.left + 44; }},
        {"24 high", [](clientFacts& c) { c.frame.bottom = c.frame.top + 24; }},
    };
    for (const skipCase& k : cases) {
        // A 400 by 200 client on the current desktop 0, kept until the case flips one fact.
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
    // A plain child is kept with its frame. Being input-only, override-redirect or unmapped each
    // drops it, and so does a width of 30.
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

TEST(ActiveWindow, NeitherNoneNorTheRootNorOursMayHide) {
    constexpr uint32_t root = 0x50d;
    const std::vector<uint32_t> own{0x600001, 0x600004};
    EXPECT_TRUE(activeMayHide(0x200261, root, own));
    EXPECT_FALSE(activeMayHide(0, root, own));
    EXPECT_FALSE(activeMayHide(root, root, own));
    EXPECT_FALSE(activeMayHide(0x600004, root, own));
}

TEST(HidesMonitor, CoversOneMonitorWithinTwoPixels) {
    const std::vector<windowRect> monitors{{0, 0, 0, 1920, 1080}, {0, 1920, 0, 3200, 1024}};
    // Within two pixels of the second monitor {1920, 0, 3200, 1024} on every side, so it hides
    // that monitor.
    const windowRect right{1, 1922, 2, 3198, 1022};
    EXPECT_TRUE(hidesMonitor(right, false, monitors, 3200, 1080));
    // Its left edge lies 3 pixels in, one more than allowed; only the window's own fullscreen
    // claim makes it count.
    const windowRect shortOne{1, 1923, 0, 3200, 1024};
    EXPECT_FALSE(hidesMonitor(shortOne, false, monitors, 3200, 1080));
    EXPECT_TRUE(hidesMonitor(shortOne, true, monitors, 3200, 1080)) << "the window says it is fullscreen";
    const windowRect whole{1, 0, 0, 1920, 1080};
    // With no monitors the 1920 by 1080 screen serves as the monitor; a window 30 pixels short at
    // the top does not cover it.
    EXPECT_TRUE(hidesMonitor(whole, false, {}, 1920, 1080)) << "no monitors known: the screen";
    const windowRect maximised{1, 0, 30, 1920, 1080};
    EXPECT_FALSE(hidesMonitor(maximised, false, {}, 1920, 1080));
}

TEST(ExposedArea, KeepsRectanglesInsideTheScreenUntilTooManyMakeItWhole) {
    exposedArea a;
    // Rectangles are clipped to the 400 by 300 screen: {-10, -10, 50, 20} keeps {0, 0, 50, 20} and
    // {390, 290, 500, 400} keeps {390, 290, 400, 300}.
    a.add({-10, -10, 50, 20}, 400, 300);
    a.add({390, 290, 500, 400}, 400, 300);
    a.add({400, 0, 450, 10}, 400, 300); // beside the screen: nothing to draw again
    EXPECT_EQ(a.rects, (std::vector<region>{{0, 0, 50, 20}, {390, 290, 400, 300}}));
    EXPECT_FALSE(a.whole);
    // A hundred more small rectangles pass the list's limit, which turns the area into the whole
    // screen and empties the list.
    for (int64_t i = 0; i < 100; ++i) a.add({i, i, i + 2, i + 2}, 400, 300);
    EXPECT_TRUE(a.whole);
    EXPECT_TRUE(a.rects.empty()) << "a whole screen needs no list";
    // After clear nothing is left to draw, the whole-screen flag included.
    a.clear();
    EXPECT_TRUE(a.empty());
}

TEST(IconDocking, ShownOnlyWhileEmbeddedAndMapped) {
    struct step {
        const char* what;
        void (*apply)(iconDocking&);
        bool shown;
    };
    // The icon counts as shown only while embedded and mapped. Mapping on the root shows nothing.
    // Reparenting into the tray (false) or an embedded notice makes it embedded, and reparenting
    // back to the root (true) or reset ends that.
    const std::vector<step> steps{
        {"asked, never embedded", [](iconDocking&) {}, false},
        {"mapped by itself on the root", [](iconDocking& d) { d.mapChanged(true); }, false},
        {"reparented into the tray", [](iconDocking& d) { d.reparented(false); }, true},
        {"unmapped by the tray", [](iconDocking& d) { d.mapChanged(false); }, false},
        {"mapped again", [](iconDocking& d) { d.mapChanged(true); }, true},
        {"given back to the root", [](iconDocking& d) { d.reparented(true); }, false},
        {"mapped on the root", [](iconDocking& d) { d.mapChanged(true); }, false},
        {"told it is embedded", [](iconDocking& d) { d.embeddedNotify(); }, true},
        {"destroyed", [](iconDocking& d) { d.reset(); }, false},
    };
    iconDocking docking;
    for (const step& s : steps) {
        s.apply(docking);
        EXPECT_EQ(docking.shown(), s.shown) << s.what;
    }
}

TEST(Activation, UserRequestsSpeakAsAPager) {
    // A request made by the user passes source 2; any other passes 1.
    EXPECT_EQ(activationSource(true), 2u);
    EXPECT_EQ(activationSource(false), 1u);
}

// launchTime takes the number after the last _TIME mark, provided that number ends the string and
// fits in 32 bits. The startup id is tried first and the token only when the id gives nothing;
// anything else yields 0.
TEST(Activation, LaunchTimeFromTheLaunchersStartupId) {
    struct idCase {
        const char* startupId;
        const char* token;
        uint32_t time;
    };
    const idCase cases[] = {
        {"gnome-shell/nivalo/2841-0-vm_TIME152731", "", 152731},
        {"", "gnome-shell/nivalo/2841-1-vm_TIME99", 99}, // only the token carries it
        {"a_TIME5", "b_TIME7", 5},                       // the startup id first
        {"xdg-launch/_TIME2-x", "t_TIME8", 8},           // not at the end: the token's
        {"x_TIME1_TIME4294967295", "", 4294967295u},     // the last mark, up to 32 bits
        {"x_TIME4294967296", "", 0},                     // past 32 bits
        {"x_TIME", "", 0},
        {"x_TIME12a", "", 0},
        {"x_TIME-3", "", 0}, // no number
        {"8a1e7d1b-2e0f-4a52-93a8-42c1f0d1e0f7", "", 0},
        {"", "", 0}, // a token with no time
    };
    for (const idCase& c : cases) {
        EXPECT_EQ(launchTime(c.startupId, c.token), c.time) << c.startupId << " | " << c.token;
    }
}

TEST(InputMarker, OffTheScreenAndMovedEachFrame) {
    // The sizes include a 1 by 1 screen, where the marker has one place only and cannot move.
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1920, 1080}, {40, 30}, {1, 1}}) {
        region previous{};
        std::vector<region> cycle;
        // Three full cycles of inputMarkerTurns turns.
        for (int64_t turn = 0; turn < 3 * inputMarkerTurns; ++turn) {
            const region r = inputMarker(turn, w, h);
            // One pixel of the window's extra row: inside the window, outside the screen.
            EXPECT_EQ(r.right - r.left, 1);
            EXPECT_EQ(r.top, h);
            EXPECT_EQ(r.bottom, h + 1);
            EXPECT_GE(r.left, 0);
            EXPECT_LT(r.left, w);
            // With width 1 every turn must reuse column 0, so only wider screens need a change.
            if (w > 1 && turn > 0) {
                EXPECT_NE(r, previous) << "turn " << turn;
            }
            // Collects the first cycle, cut to w places when the screen is narrower than a cycle.
            if (turn < std::min<int64_t>(w, inputMarkerTurns)) cycle.push_back(r);
            previous = r;
        }
        // Where a frame is read late, every place of the cycle differs from every other one.
        for (size_t i = 0; i < cycle.size(); ++i)
            for (size_t j = i + 1; j < cycle.size(); ++j) EXPECT_NE(cycle[i], cycle[j]);
    }
}

// The marker's bottom is h + 1, so each height is h + 1 or h + 2. Since consecutive turns differ,
// the height alternates between the two, negative turns included.
TEST(XwaylandOverlayHeight, ChangesEveryFrameAndKeepsTheMarkersRow) {
    for (const int64_t h : {int64_t{1}, int64_t{1080}}) {
        for (int64_t turn = -2; turn < 6; ++turn) {
            const int64_t now = xwaylandOverlayHeight(turn, h);
            // Taller than the screen by one or two rows: the marker's row is always inside.
            EXPECT_GE(now, inputMarker(turn, 1920, h).bottom);
            EXPECT_LE(now, h + 2);
            EXPECT_NE(now, xwaylandOverlayHeight(turn + 1, h)) << "turn " << turn;
        }
    }
}

TEST(PixelFormat, PacksTheRootVisualsPixels) {
    // Two canvas pixels (B, G, R, A): an orange and a pale blue.
    const uint8_t bgra[] = {0x10, 0x80, 0xF0, 0xFF, 0xF8, 0xC4, 0x20, 0xFF};
    struct packCase {
        const char* name;
        std::optional<pixelFormat> format;
        std::vector<uint8_t> bytes;
    };
    // The 24-in-32 case writes zero where the canvas had alpha 0xFF, and the BGR case swaps the
    // red and blue bytes.
    const std::vector<packCase> cases{
        {"16-bit 565", pixelFormatOf(16, 0xF800, 0x07E0, 0x001F, false, 32), {0x02, 0xF4, 0x3F, 0x26}},
        {"16-bit 565, MSB first",
         pixelFormatOf(16, 0xF800, 0x07E0, 0x001F, true, 32),
         {0xF4, 0x02, 0x26, 0x3F}},
        {"24-bit in 32",
         pixelFormatOf(32, 0xFF0000, 0xFF00, 0xFF, false, 32),
         {0x10, 0x80, 0xF0, 0x00, 0xF8, 0xC4, 0x20, 0x00}},
        {"BGR order",
         pixelFormatOf(32, 0xFF, 0xFF00, 0xFF0000, false, 32),
         {0xF0, 0x80, 0x10, 0x00, 0x20, 0xC4, 0xF8, 0x00}},
    };
    for (const packCase& c : cases) {
        ASSERT_TRUE(c.format) << c.name;
        std::vector<uint8_t> out(c.bytes.size());
        packRow(bgra, 2, *c.format, out.data());
        EXPECT_EQ(out, c.bytes) << c.name;
    }
    // Rows are padded to the server's scanline unit: 3 pixels of 16 bits take 8 bytes.
    EXPECT_EQ(pixelFormatOf(16, 0xF800, 0x07E0, 0x001F, false, 32)->rowBytes(3), 8);
    // A default pixelFormat counts as native.
    EXPECT_TRUE(pixelFormat{}.native());
    EXPECT_FALSE(pixelFormatOf(8, 0xE0, 0x1C, 0x03, false, 32)) << "8 bits a pixel";
    EXPECT_FALSE(pixelFormatOf(24, 0xFF0000, 0xFF00, 0xFF, false, 32)) << "packed 24 bits";
    EXPECT_FALSE(pixelFormatOf(32, 0x3FF00000, 0xFFC00, 0x3FF, false, 32)) << "10 bits a colour";
    // The red mask 0xF801 has a gap between its top five bits and its lowest one.
    EXPECT_FALSE(pixelFormatOf(16, 0xF801, 0x07E0, 0x001E, false, 32)) << "a mask with a gap";
}

TEST(SmallHelpers, RequestRowsAltSelectionAndDock) {
    // Rows per request are the request size divided by a row's bytes, rounded down: 262140 / 7680
    // = 34.1 gives 34, with at least one row even when a single row exceeds the limit.
    EXPECT_EQ(rowsPerRequest(1920 * 4, 262140), 34);
    EXPECT_EQ(rowsPerRequest(100000 * 4, 1000), 1);
    // 0x08 counts as Alt; 0x04 does not.
    EXPECT_TRUE(altHeld(0x08));
    EXPECT_FALSE(altHeld(0x04)); // Control
    // The screen number is appended in decimal to the selection name.
    EXPECT_EQ(screenSelection("_NET_WM_CM_S", 1), "_NET_WM_CM_S1");
    EXPECT_EQ(dockRequest(42, 0x1200003), (std::array<uint32_t, 5>{42, 0, 0x1200003, 0, 0}));
}

// The number before the first dot decides: below 45 the input shape is forgotten, and a version
// that cannot be read counts the same, as 3.38.4 with major 3 also does.
TEST(MutterInputShape, OnlyShellsBefore45OrUnknownOnesNeedTheOverlayResized) {
    const struct {
        const char* version;
        bool forgets;
    } cases[] = {{"43.9", true},   {"44.0", true}, {"45.0", false}, {"48.7", false},
                 {"100.1", false}, {"", true},     {"beta", true},  {"3.38.4", true}};
    for (const auto& c : cases) EXPECT_EQ(mutterForgetsInputShape(c.version), c.forgets) << c.version;
}

} // namespace
} // namespace nivalo
