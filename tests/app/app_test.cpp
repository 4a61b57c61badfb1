// The application core driven the way a host drives it, through the scripted host and a clock
// the test sets: the tick's order and decisions, the presented rectangles, the surface's making,
// the panel clicks and the close decision.

#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/scripted.h"
#include "config_folder.h"
#include "pictures/panel.h"

namespace nivalo {
namespace {

using namespace std::chrono_literals;

// Every coreTick scene is made at this size; the mode-change test checks that a new scene keeps
// it.
constexpr int64_t screenW = 800;
constexpr int64_t screenH = 600;
// The id of the single scripted window. The first scan should turn its top edge into the scene's
// first ledge.
constexpr int64_t windowId = 0x42;

// What one tick did, as the host saw it.
enum class did { nothing, hid, drew };

// A core with a surface whose clock starts at t0.
struct coreTick : ::testing::Test {
    appCore core;
    scriptedHost host;
    // `now` starts at t0, and each tickAfter adds its delay to it, so the delays in a test add up
    // to the clock the core sees.
    monoClock::time_point t0 = monoClock::time_point{} + 1000s;
    monoClock::time_point now = t0;

    void SetUp() override {
        host.windows = {{windowId, 100, 300, 500, 500}};
        // screenChanged returns nullptr when the surface is made, and an error string such as
        // errorSurface otherwise. The clock is started only after that.
        ASSERT_EQ(core.screenChanged(host, screenW, screenH), nullptr);
        core.startClock(t0);
    }

    // One tick after the given delay.
    did tickAfter(monoClock::duration delay) {
        now += delay;
        const scriptedHost::counts before = host.asked;
        // A tick counts as drawn only if it asked for the pointer. Hidden ticks and idle ticks
        // never ask for it, as the order table in coreCalls shows with its "h" and "" rows.
        core.tick(host, now);
        if (host.asked.pointers > before.pointers) return did::drew;
        return host.asked.hides > before.hides ? did::hid : did::nothing;
    }
    int64_t scans() const { return host.asked.scans; }
    double sceneTime() const { return core.activeScene->t; }
};

// scanDue fires only strictly after 125 ms. So 100 + 25 ms after the first scan gives no new scan,
// and one more nanosecond does.
TEST_F(coreTick, scansAtMostEvery125Milliseconds) {
    EXPECT_EQ(tickAfter(33ms), did::drew);
    EXPECT_EQ(scans(), 1) << "the first tick of a scene scans at once";
    ASSERT_FALSE(core.activeScene->edges.empty());
    EXPECT_EQ(core.activeScene->edges.front().id, windowId) << "the scanned window became a ledge";
    tickAfter(100ms);
    EXPECT_EQ(scans(), 1);
    tickAfter(25ms);
    EXPECT_EQ(scans(), 1) << "125 ms after the scan is not yet more than 125 ms";
    tickAfter(1ns);
    EXPECT_EQ(scans(), 2);
}

// clampedSeconds caps the 500 ms tick at 0.08 s. The paused ticks hide and add nothing. On resume
// the step is just the 33 ms since the last tick, and because the last scan was over 10 s earlier,
// a scan is due at once.
TEST_F(coreTick, frameTimeIsClampedAndMeasuredOnEveryTick) {
    tickAfter(33ms);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033);
    tickAfter(500ms);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033 + 0.08);

    core.current.Paused = true;
    EXPECT_EQ(tickAfter(5s), did::hid);
    EXPECT_EQ(tickAfter(5s), did::hid);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.113) << "a paused scene does not move";
    const int64_t scansWhilePaused = scans();
    core.current.Paused = false;
    EXPECT_EQ(tickAfter(33ms), did::drew);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.113 + 0.033) << "the pause did not become one long step";
    EXPECT_EQ(scans(), scansWhilePaused + 1) << "the scan was overdue after the pause";
}

// Moving the clock back 1 s makes the elapsed time negative, and clampedSeconds turns that into a
// step of 0.
TEST_F(coreTick, clockRunningBackwardsGivesNoTime) {
    tickAfter(33ms);
    now -= 1s;
    tickAfter(0ms);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033);
}

// The scans fall at 33, 159 and 292 ms. The ticks at 192 ms and 325 ms are only 33 ms past a scan,
// so each keeps the last verdict. At 425 ms the gap is 133 ms, so a scan clears the verdict, and
// the 100 ms step is clamped to 0.08 s.
TEST_F(coreTick, fullscreenHidesWhileScansGoOn) {
    tickAfter(33ms);
    const double before = sceneTime();
    host.fullscreen = true;
    tickAfter(126ms);
    EXPECT_EQ(scans(), 2);
    EXPECT_EQ(tickAfter(33ms), did::hid) << "the verdict holds between scans";
    EXPECT_EQ(tickAfter(100ms), did::hid);
    EXPECT_EQ(scans(), 3);
    EXPECT_DOUBLE_EQ(sceneTime(), before) << "the scene is frozen behind a fullscreen window";
    host.fullscreen = false;
    EXPECT_EQ(tickAfter(33ms), did::hid) << "no scan yet, so the old verdict stands";
    EXPECT_EQ(tickAfter(100ms), did::drew);
    EXPECT_DOUBLE_EQ(sceneTime(), before + 0.08);
}

// A mode change replaces the scene during the tick. The new scene's first tick scans at once, and
// its clock starts from 0 with only this tick's 33 ms.
TEST_F(coreTick, modeChangeMakesANewSceneScannedInTheSameTick) {
    tickAfter(33ms);
    tickAfter(33ms);
    const int64_t scansBefore = scans();
    core.current.Mode = modeRain;
    EXPECT_EQ(tickAfter(33ms), did::drew);
    EXPECT_EQ(core.activeScene->mode, modeRain);
    EXPECT_EQ(scans(), scansBefore + 1);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033) << "the old scene's clock did not carry over";
    EXPECT_EQ(core.activeScene->width, screenW);
    EXPECT_EQ(core.activeScene->height, screenH);
}

// setMonitors reaches both the scene already running and every scene made later, whether by a mode
// change or by a new surface. An empty list goes back to the whole overlay.
TEST_F(coreTick, monitorsReachEverySceneMadeLater) {
    const std::vector<windowRect> two{{0, 0, 0, 300, 200}, {0, 300, 0, 800, 600}};
    core.setMonitors(two);
    tickAfter(33ms);
    EXPECT_FALSE(core.activeScene->layout.whole);
    EXPECT_EQ(core.activeScene->edges.back().y, 592) << "the larger monitor's ground";
    core.current.Mode = modeLeaves;
    tickAfter(33ms);
    EXPECT_EQ(core.activeScene->layout.monitors.size(), 2u) << "the new mode's scene";
    ASSERT_EQ(core.screenChanged(host, screenW, screenH), nullptr);
    EXPECT_EQ(core.activeScene->layout.monitors.size(), 2u) << "a new surface's scene";
    core.setMonitors({});
    EXPECT_TRUE(core.activeScene->layout.whole);
}

// Without a surface, ticks ask nothing of the host, except that a paused tick still hides. A
// failed surface leaves the ticks idle. Sizes outside screenSizeSupported are refused before the
// host is asked, so the surface count stays at two: one from SetUp and one from the failed 400 ×
// 300.
TEST_F(coreTick, idleWithoutASurface) {
    appCore fresh;
    scriptedHost bare;
    EXPECT_FALSE(fresh.started());
    fresh.startClock(t0);
    fresh.tick(bare, t0 + 33ms);
    EXPECT_EQ(bare.asked.scans + bare.asked.pointers + bare.asked.hides, 0);
    fresh.current.Paused = true;
    fresh.tick(bare, t0 + 66ms);
    EXPECT_EQ(bare.asked.hides, 1) << "paused hides even before the surface";

    tickAfter(33ms);
    host.surfaceFails = true;
    EXPECT_STREQ(core.screenChanged(host, 400, 300), errorSurface);
    EXPECT_EQ(tickAfter(200ms), did::nothing);
    EXPECT_STREQ(core.screenChanged(host, 0, 300), errorScreenSize);
    EXPECT_STREQ(core.screenChanged(host, 16001, 300), errorScreenSize);
    EXPECT_EQ(host.asked.surfaces, 2) << "no surface asked for a size that cannot have one";
    EXPECT_EQ(tickAfter(200ms), did::nothing);
    host.surfaceFails = false;
    ASSERT_EQ(core.screenChanged(host, 400, 300), nullptr);
    const int64_t scansBefore = scans();
    EXPECT_EQ(tickAfter(33ms), did::drew);
    EXPECT_EQ(scans(), scansBefore + 1) << "a new surface's scene scans at once";
    EXPECT_EQ(core.activeScene->width, 400);
    // The first frame on a new surface presents the whole surface as one rectangle.
    EXPECT_EQ(host.presented, (std::vector<region>{{0, 0, 400, 300}})) << "a new surface goes whole";
}

// While unwatched, ticks do nothing at all: no hide even when paused, no scan and no scene time.
// Each setWatched call passes `now`, so the return restarts the clock there. A repeated
// setWatched(true) with a later time is ignored, which gives 0.01 + 0.033 = 0.043.
TEST_F(coreTick, nobodyLookingIdlesAndTheClockRestartsOnReturn) {
    tickAfter(33ms);
    const double before = sceneTime();
    const int64_t scansBefore = scans();
    core.setWatched(false, now);
    EXPECT_EQ(tickAfter(33ms), did::nothing);
    core.current.Paused = true;
    EXPECT_EQ(tickAfter(10min), did::nothing) << "not even hidden: nothing is done at all";
    core.current.Paused = false;
    core.setWatched(false, now);
    EXPECT_EQ(tickAfter(1s), did::nothing);
    EXPECT_EQ(scans(), scansBefore) << "no desktop scans while nobody looks";
    EXPECT_DOUBLE_EQ(sceneTime(), before);

    now += 5s;
    core.setWatched(true, now);
    EXPECT_EQ(tickAfter(10ms), did::drew);
    EXPECT_DOUBLE_EQ(sceneTime(), before + 0.01) << "the first frame back is only the time since the return";
    EXPECT_EQ(scans(), scansBefore + 1) << "the desktop is looked at again at once";
    core.setWatched(true, now + 1h);
    EXPECT_EQ(tickAfter(33ms), did::drew);
    EXPECT_DOUBLE_EQ(sceneTime(), before + 0.043) << "telling it again while watched restarts nothing";
}

// Here the monitors are set before any tick. The scene that exists at that point already takes the
// layout.
TEST_F(coreTick, monitorsHoldForTheRunningSceneAndEveryNewOne) {
    const std::vector<windowRect> two{{1, 0, 0, 400, 600}, {2, 400, 100, 800, 500}};
    core.setMonitors(two);
    EXPECT_EQ(core.activeScene->layout.monitors.size(), 2u);
    core.current.Mode = modeRain;
    tickAfter(33ms);
    ASSERT_EQ(core.activeScene->mode, modeRain);
    EXPECT_FALSE(core.activeScene->layout.whole) << "a new mode's scene keeps the monitors";
    ASSERT_EQ(core.screenChanged(host, screenW, screenH), nullptr);
    EXPECT_EQ(core.activeScene->layout.monitors.size(), 2u) << "so does a new surface's";
    core.setMonitors({});
    EXPECT_TRUE(core.activeScene->layout.whole);
}

TEST_F(coreTick, presentsWhatItDrewInsideTheSurface) {
    // Fireflies draw from the first frame, so every tick must present something.
    core.current.Mode = modeFireflies; // fireflies appear anywhere at once
    for (int i = 0; i < 20; ++i) ASSERT_EQ(tickAfter(33ms), did::drew);
    ASSERT_FALSE(host.presented.empty());
    for (const region& r : host.presented) {
        EXPECT_FALSE(r.empty());
        // Each presented rectangle must be non-empty and lie inside the 800 × 600 surface.
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= screenW && r.bottom <= screenH);
    }
}

// Records the order of the core's calls: s scan, p pointer, h hide, P present, m surface made,
// r panel repainted.
struct loggingHost {
    scriptedHost inner;
    std::string calls;

    // Each call appends its letter and then forwards through the comma operator. hideOverlay and
    // repaintPanel do not forward, so the inner host's hide and repaint counts stay at zero.
    desktopView scanDesktop() { return calls += 's', inner.scanDesktop(); }
    pointerState pointer() { return calls += 'p', inner.pointer(); }
    void hideOverlay() { calls += 'h'; }
    void present(std::span<const region> rects) { calls += 'P', inner.present(rects); }
    canvas* makeSurface(int64_t w, int64_t h) { return calls += 'm', inner.makeSurface(w, h); }
    void repaintPanel() { calls += 'r'; }
};

TEST(coreCalls, eachTickAsksInOrderAndOnlyWhatItNeeds) {
    struct item {
        const char* what;
        settings choice;
        bool fullscreen;
        bool watched;
        bool surface;
        const char* firstTick;
        // The second tick comes 40 ms after the first. That is under the 125 ms scan interval, so
        // no second-tick string can contain "s".
        const char* secondTick; // 40 ms later
    };
    const settings snowQuiet{modeSnow, false, 1, false}; // nothing on screen in its first frames
    const settings paused{modeSnow, true, 1, false};
    const item items[] = {
        {"first frames", snowQuiet, false, true, true, "spP", "p"},
        {"paused", paused, false, true, true, "h", "h"},
        {"fullscreen", snowQuiet, true, true, true, "sh", "h"},
        {"nobody looks", snowQuiet, false, false, true, "", ""},
        {"no surface", snowQuiet, false, true, false, "", ""},
    };
    for (const item& it : items) {
        appCore core;
        loggingHost host;
        core.current = it.choice;
        host.inner.fullscreen = it.fullscreen;
        host.inner.surfaceFails = !it.surface;
        const auto t0 = monoClock::time_point{} + 1h;
        // The result is ignored because the "no surface" row makes this call fail. The host is
        // still asked once, which logs "m".
        static_cast<void>(core.screenChanged(host, 640, 480));
        EXPECT_EQ(host.calls, "m") << it.what;
        core.startClock(t0);
        core.setWatched(it.watched, t0);
        host.calls.clear();
        core.tick(host, t0 + 33ms);
        EXPECT_EQ(host.calls, it.firstTick) << it.what;
        host.calls.clear();
        core.tick(host, t0 + 73ms);
        EXPECT_EQ(host.calls, it.secondTick) << it.what;
    }
}

// A window that keeps what it was last shown, the way the overlay windows do, and loses it
// whenever it is hidden.
struct keepingHost {
    scriptedHost inner;
    // A copy of the window's pixels, 4 bytes per pixel. It is filled with 0x5A when made and on
    // every hide, so any part that was hidden and then not presented again fails to match the
    // surface.
    std::vector<uint8_t> window;
    bool shown = false;

    desktopView scanDesktop() { return inner.scanDesktop(); }
    pointerState pointer() { return inner.pointer(); }
    void hideOverlay() {
        shown = false;
        std::fill(window.begin(), window.end(), uint8_t{0x5A});
    }
    void present(std::span<const region> rects) {
        const canvas& s = inner.surface;
        for (const region& r : rects) {
            for (int64_t y = r.top; y < r.bottom; ++y) {
                // The byte offset of the rectangle's first pixel in row y. Each row of the
                // rectangle is copied on its own because only the rectangle's columns change.
                const size_t at = static_cast<size_t>(4 * (y * s.w + r.left));
                std::memcpy(window.data() + at, s.pix + at, static_cast<size_t>(4 * (r.right - r.left)));
            }
        }
        shown = true;
    }
    canvas* makeSurface(int64_t w, int64_t h) {
        window.assign(static_cast<size_t>(w * h * 4), 0x5A);
        return inner.makeSurface(w, h);
    }
    void repaintPanel() {}
    bool showsTheSurface() const {
        // The whole buffer is compared, so any pixel changed but left out of the presented
        // rectangles fails the check.
        return shown && std::equal(window.begin(), window.end(), inner.surface.pix);
    }
};

// Over 120 frames the run has a fullscreen spell, a pause, a mode switch and a lost window at
// frame 100. The 0x11 fill imitates lost contents, so the next shown frame passes only if the core
// presents everything again.
TEST(corePresent, theWindowShowsEveryFrameThroughSpellsOfHidingAndLoss) {
    appCore core;
    keepingHost host;
    core.current.Mode = modeFireflies;
    host.inner.windows = {{7, 50, 200, 400, 380}};
    host.inner.at.cursor = {300, 190};
    ASSERT_EQ(core.screenChanged(host, 500, 400), nullptr);
    scriptedClock clock;
    core.startClock(clock.now());
    int64_t hiddenFrames = 0;
    for (int frame = 0; frame < 120; ++frame) {
        host.inner.fullscreen = frame >= 40 && frame < 50;
        core.current.Paused = frame >= 70 && frame < 75;
        if (frame == 90) core.current.Mode = modeSnow;
        if (frame == 100) {
            core.contentsLost();
            std::fill(host.window.begin(), host.window.end(), uint8_t{0x11});
        }
        core.tick(host, clock.next());
        if (!host.shown) {
            ++hiddenFrames;
            continue;
        }
        ASSERT_TRUE(host.showsTheSurface()) << "frame " << frame;
    }
    // The fullscreen verdict starts and ends with a scan, one every fourth frame.
    EXPECT_GE(hiddenFrames, 5 + 7);
    // The 5 is the pause. The fullscreen spell starts at the first scan at or after frame 40
    // (frames 40–43) and ends at the first scan at or after frame 50 (frames 50–53). That hides 7
    // to 13 frames.
    EXPECT_LE(hiddenFrames, 5 + 13);
}

struct coreClick : coreTick {
    // The clicks save settings, so they need the temporary configuration folder that configFolder
    // provides.
    configFolder config;
};

int64_t rowY(int64_t row) {
    // A y 14 pixels into row `row`, using the panel's own constants rather than the literal 69 and
    // 32 that actions_test uses.
    return panelRowsTop + panelRowPitch * row + 14;
}

// A click changes the settings, saves them, redraws panelImage and asks the host to repaint once.
// The scene changes only on the next tick. Exit also repaints before it returns quit.
TEST_F(coreClick, rowsChangeSettingsSaveAndRepaintThePanel) {
    ASSERT_FALSE(config.folder.empty());
    core.refreshPanel();
    const std::vector<uint8_t> snowPanel(core.panelImage.pix,
                                         core.panelImage.pix + core.panelImage.w * core.panelImage.h * 4);
    EXPECT_EQ(core.click(host, rowY(modeRain)), outcome::carryOn);
    EXPECT_EQ(host.asked.repaints, 1);
    EXPECT_EQ(core.current.Mode, modeRain);
    EXPECT_EQ(loadSettings(), core.current) << "saved at once";
    const canvas expected = controlImage(modeRain, false, 1, true);
    ASSERT_EQ(core.panelImage.w, expected.w);
    EXPECT_TRUE(std::equal(expected.pix, expected.pix + expected.w * expected.h * 4, core.panelImage.pix))
        << "the panel shows the new settings";
    EXPECT_FALSE(std::equal(snowPanel.begin(), snowPanel.end(), core.panelImage.pix));
    EXPECT_EQ(core.activeScene->mode, modeSnow) << "the next tick makes the new scene";
    EXPECT_EQ(core.click(host, rowY(10)), outcome::quit) << "Exit ends the program";
    EXPECT_EQ(host.asked.repaints, 2);
}

TEST_F(coreClick, panelFollowsTheWindowsDpi) {
    core.setPanelDpi(144);
    // At 144 dpi the scale is 1.5, so 495 × 668 puts the 96-dpi panel at 330 wide.
    EXPECT_EQ(core.panelImage.w, 495);
    EXPECT_EQ(core.panelImage.h, 668);
    // Row 1 ("Дождь") spans 69 + 32 = 101 to 132 at scale 1, so 152 to 198 at 1.5.
    EXPECT_EQ(core.click(host, 151), outcome::carryOn);
    EXPECT_EQ(core.current.Mode, modeSnow) << "y 151 is still row 0 at 150 %";
    EXPECT_EQ(core.click(host, 152), outcome::carryOn);
    EXPECT_EQ(core.current.Mode, modeRain);
    EXPECT_EQ(core.panelImage.w, 495) << "the redrawn panel keeps the scale";
    // 421 × 1.5 = 631.5, so y 631 is the last y that still hits Exit.
    EXPECT_EQ(core.click(host, 631), outcome::quit) << "Exit's band ends at 421 * 1.5";
    EXPECT_EQ(core.click(host, 632), outcome::carryOn);

    core.setPanelDpi(20);
    EXPECT_EQ(core.panelImage.w, panelWidth) << "below 96 dpi the panel keeps its 96-dpi size";
    core.setPanelDpi(100000);
    // 1650 is 330 × 5, the largest scale.
    EXPECT_EQ(core.panelImage.w, 1650) << "above 480 dpi it stays at 500 %";
}

TEST_F(coreClick, plowRowCallsThePlowOnTheActiveScene) {
    tickAfter(33ms);
    EXPECT_FALSE(core.activeScene->truck.has_value());
    EXPECT_EQ(core.click(host, rowY(9)), outcome::carryOn);
    EXPECT_TRUE(core.activeScene->truck.has_value());

    appCore noScene;
    // A core with no scene yet still handles the plow row and carries on.
    EXPECT_EQ(noScene.click(host, rowY(9)), outcome::carryOn) << "no scene yet: nothing to call, no crash";
}

TEST(coreClose, hidesThePanelWhileATrayCanBringItBackElseQuits) {
    const appCore core;
    // A close hides the panel when a tray can bring it back. Without a tray it quits.
    EXPECT_EQ(core.closeRequested(true), outcome::hidePanel);
    EXPECT_EQ(core.closeRequested(false), outcome::quit);
}

} // namespace
} // namespace nivalo
