// The frame tick's decisions and the panel clicks of the application core, driven the way a
// host drives them, with a clock the test sets.

#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "config_folder.h"
#include "pictures/panel.h"

namespace nivalo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int64_t screenW = 800;
constexpr int64_t screenH = 600;
constexpr int64_t windowId = 0x42;

// A core with a surface whose clock starts at t0; the tick helpers play the host's part.
struct coreTick : ::testing::Test {
    appCore core;
    canvas surface = newCanvas(screenW, screenH);
    monoClock::time_point t0 = monoClock::time_point{} + 1000s;
    monoClock::time_point now = t0;
    std::vector<windowRect> desktop{{windowId, 100, 300, 500, 500}};
    bool fullscreen = false;
    int64_t scans = 0;
    region lastDrawn; // what the last drawn frame reported

    void SetUp() override {
        core.surfaceMade(screenW, screenH);
        core.startClock(t0);
    }

    // One tick after the given delay; returns the last step the host was told.
    tickStep tickAfter(monoClock::duration delay) {
        now += delay;
        tickStep step = core.beginTick(now);
        if (step == tickStep::scan) {
            ++scans;
            step = core.scanned(desktop, fullscreen);
        }
        if (step == tickStep::draw) lastDrawn = core.drawFrame(surface, false, point{10, 10});
        return step;
    }
    double sceneTime() const { return core.activeScene->t; }
};

TEST_F(coreTick, scansAtMostEvery125Milliseconds) {
    EXPECT_EQ(tickAfter(33ms), tickStep::draw);
    EXPECT_EQ(scans, 1) << "the first tick of a scene scans at once";
    ASSERT_FALSE(core.activeScene->edges.empty());
    EXPECT_EQ(core.activeScene->edges.front().id, windowId) << "the scanned window became a ledge";
    tickAfter(100ms);
    EXPECT_EQ(scans, 1);
    tickAfter(25ms);
    EXPECT_EQ(scans, 1) << "125 ms after the scan is not yet more than 125 ms";
    tickAfter(1ns);
    EXPECT_EQ(scans, 2);
}

TEST_F(coreTick, frameTimeIsClampedAndMeasuredOnEveryTick) {
    tickAfter(33ms);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033);
    tickAfter(500ms);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033 + 0.08);

    core.current.Paused = true;
    EXPECT_EQ(tickAfter(5s), tickStep::hide);
    EXPECT_EQ(tickAfter(5s), tickStep::hide);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.113) << "a paused scene does not move";
    const int64_t scansWhilePaused = scans;
    core.current.Paused = false;
    EXPECT_EQ(tickAfter(33ms), tickStep::draw);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.113 + 0.033) << "the pause did not become one long step";
    EXPECT_EQ(scans, scansWhilePaused + 1) << "the scan was overdue after the pause";
}

TEST_F(coreTick, clockRunningBackwardsGivesNoTime) {
    tickAfter(33ms);
    now -= 1s;
    tickAfter(0ms);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033);
}

TEST_F(coreTick, fullscreenHidesWhileScansGoOn) {
    tickAfter(33ms);
    const double before = sceneTime();
    fullscreen = true;
    tickAfter(126ms);
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(tickAfter(33ms), tickStep::hide) << "the verdict holds between scans";
    EXPECT_EQ(tickAfter(100ms), tickStep::hide);
    EXPECT_EQ(scans, 3);
    EXPECT_DOUBLE_EQ(sceneTime(), before) << "the scene is frozen behind a fullscreen window";
    fullscreen = false;
    EXPECT_EQ(tickAfter(33ms), tickStep::hide) << "no scan yet, so the old verdict stands";
    EXPECT_EQ(tickAfter(100ms), tickStep::draw);
    EXPECT_DOUBLE_EQ(sceneTime(), before + 0.08);
}

TEST_F(coreTick, modeChangeMakesANewSceneScannedInTheSameTick) {
    tickAfter(33ms);
    tickAfter(33ms);
    const int64_t scansBefore = scans;
    core.current.Mode = modeRain;
    EXPECT_EQ(tickAfter(33ms), tickStep::draw);
    EXPECT_EQ(core.activeScene->mode, modeRain);
    EXPECT_EQ(scans, scansBefore + 1);
    EXPECT_DOUBLE_EQ(sceneTime(), 0.033) << "the old scene's clock did not carry over";
    EXPECT_EQ(core.activeScene->width, screenW);
    EXPECT_EQ(core.activeScene->height, screenH);
}

TEST_F(coreTick, monitorsReachEverySceneMadeLater) {
    const std::vector<windowRect> two{{0, 0, 0, 300, 200}, {0, 300, 0, 800, 600}};
    core.setMonitors(two);
    tickAfter(33ms);
    EXPECT_FALSE(core.activeScene->layout.whole);
    EXPECT_EQ(core.activeScene->edges.back().y, 592) << "the larger monitor's ground";
    core.current.Mode = modeLeaves;
    tickAfter(33ms);
    EXPECT_EQ(core.activeScene->layout.monitors.size(), 2u) << "the new mode's scene";
    core.surfaceMade(screenW, screenH);
    EXPECT_EQ(core.activeScene->layout.monitors.size(), 2u) << "a new surface's scene";
    core.setMonitors({});
    EXPECT_TRUE(core.activeScene->layout.whole);
}

TEST_F(coreTick, idleWithoutASurface) {
    appCore fresh;
    fresh.startClock(t0);
    EXPECT_EQ(fresh.beginTick(t0 + 33ms), tickStep::idle);
    fresh.current.Paused = true;
    EXPECT_EQ(fresh.beginTick(t0 + 66ms), tickStep::hide) << "paused hides even before the surface";

    tickAfter(33ms);
    core.surfaceLost();
    EXPECT_EQ(tickAfter(200ms), tickStep::idle);
    core.surfaceMade(400, 300);
    EXPECT_EQ(core.beginTick(now + 33ms), tickStep::scan) << "a new surface's scene scans at once";
    EXPECT_EQ(core.activeScene->width, 400);
}

TEST_F(coreTick, nobodyLookingIdlesAndTheClockRestartsOnReturn) {
    tickAfter(33ms);
    const double before = sceneTime();
    const int64_t scansBefore = scans;
    core.setWatched(false, now);
    EXPECT_EQ(tickAfter(33ms), tickStep::idle);
    core.current.Paused = true;
    EXPECT_EQ(tickAfter(10min), tickStep::idle) << "not even hidden: nothing is done at all";
    core.current.Paused = false;
    core.setWatched(false, now);
    EXPECT_EQ(tickAfter(1s), tickStep::idle);
    EXPECT_EQ(scans, scansBefore) << "no desktop scans while nobody looks";
    EXPECT_DOUBLE_EQ(sceneTime(), before);

    now += 5s;
    core.setWatched(true, now);
    EXPECT_EQ(tickAfter(10ms), tickStep::draw);
    EXPECT_DOUBLE_EQ(sceneTime(), before + 0.01) << "the first frame back is only the time since the return";
    EXPECT_EQ(scans, scansBefore + 1) << "the desktop is looked at again at once";
    core.setWatched(true, now + 1h);
    EXPECT_EQ(tickAfter(33ms), tickStep::draw);
    EXPECT_DOUBLE_EQ(sceneTime(), before + 0.043) << "telling it again while watched restarts nothing";
}

TEST_F(coreTick, drawFrameReportsWhatItDrew) {
    core.current.Mode = modeFireflies; // fireflies appear anywhere at once
    for (int i = 0; i < 20; ++i) ASSERT_EQ(tickAfter(33ms), tickStep::draw);
    EXPECT_FALSE(lastDrawn.empty());
    EXPECT_LE(lastDrawn.right, screenW);
    EXPECT_LE(lastDrawn.bottom, screenH);
}

struct coreClick : coreTick {
    configFolder config;
};

int64_t rowY(int64_t row) {
    return panelRowsTop + panelRowPitch * row + 14;
}

TEST_F(coreClick, rowsChangeSettingsSaveAndRedrawThePanel) {
    ASSERT_FALSE(config.folder.empty());
    core.refreshPanel();
    const std::vector<uint8_t> snowPanel(core.panelImage.pix,
                                         core.panelImage.pix + core.panelImage.w * core.panelImage.h * 4);
    EXPECT_FALSE(core.click(rowY(modeRain)));
    EXPECT_EQ(core.current.Mode, modeRain);
    EXPECT_EQ(loadSettings(), core.current) << "saved at once";
    const canvas expected = controlImage(modeRain, false, 1, true);
    ASSERT_EQ(core.panelImage.w, expected.w);
    EXPECT_TRUE(std::equal(expected.pix, expected.pix + expected.w * expected.h * 4, core.panelImage.pix))
        << "the panel shows the new settings";
    EXPECT_FALSE(std::equal(snowPanel.begin(), snowPanel.end(), core.panelImage.pix));
    EXPECT_EQ(core.activeScene->mode, modeSnow) << "the next tick makes the new scene";
    EXPECT_TRUE(core.click(rowY(10))) << "Exit ends the program";
}

TEST_F(coreClick, panelFollowsTheWindowsDpi) {
    core.setPanelDpi(144);
    EXPECT_EQ(core.panelImage.w, 495);
    EXPECT_EQ(core.panelImage.h, 668);
    // Row 1 ("Дождь") spans 69 + 32 = 101 to 132 at scale 1, so 152 to 198 at 1.5.
    EXPECT_FALSE(core.click(151));
    EXPECT_EQ(core.current.Mode, modeSnow) << "y 151 is still row 0 at 150 %";
    EXPECT_FALSE(core.click(152));
    EXPECT_EQ(core.current.Mode, modeRain);
    EXPECT_EQ(core.panelImage.w, 495) << "the redrawn panel keeps the scale";
    EXPECT_TRUE(core.click(631)) << "Exit's band ends at 421 * 1.5";
    EXPECT_FALSE(core.click(632));

    core.setPanelDpi(20);
    EXPECT_EQ(core.panelImage.w, panelWidth) << "below 96 dpi the panel keeps its 96-dpi size";
    core.setPanelDpi(100000);
    EXPECT_EQ(core.panelImage.w, 1650) << "above 480 dpi it stays at 500 %";
}

TEST_F(coreClick, plowRowCallsThePlowOnTheActiveScene) {
    tickAfter(33ms);
    EXPECT_FALSE(core.activeScene->truck.has_value());
    EXPECT_FALSE(core.click(rowY(9)));
    EXPECT_TRUE(core.activeScene->truck.has_value());

    appCore noScene;
    EXPECT_FALSE(noScene.click(rowY(9))) << "no scene yet: nothing to call, no crash";
}

} // namespace
} // namespace nivalo
