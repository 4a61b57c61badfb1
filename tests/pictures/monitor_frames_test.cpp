// Frames on several monitors: nothing is drawn where no monitor shows, lightning lights only the
// monitors, and piles lie along every monitor's ground.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "draw/pixels.h"
#include "pictures/frame.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

// A small laptop beside a larger screen, tops aligned: the strip under the laptop is hidden.
constexpr int64_t width = 1120;
constexpr int64_t height = 360;
const std::vector<windowRect> laptopAndScreen{{0, 0, 0, 480, 270}, {0, 480, 0, 1120, 360}};

bool blankWithin(const canvas& cv, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const std::vector<uint8_t> zeros(static_cast<size_t>(4 * (right - left)), 0);
    for (int64_t y = top; y < bottom; ++y)
        if (std::memcmp(cv.pix + 4 * (y * cv.w + left), zeros.data(), zeros.size()) != 0) return false;
    return true;
}

TEST(MonitorFrames, LightningLightsOnlyTheMonitors) {
    scene s = newScene(width, height, modeRain);
    s.setMonitors(laptopAndScreen);
    s.flash = 0.5;
    canvas cv = newCanvas(width, height);
    draw(s, cv, settings{});
    const bgra lit{127, 122, 114, 127};
    EXPECT_EQ(at(cv, 0, 0), lit);
    EXPECT_EQ(at(cv, 479, 269), lit);
    EXPECT_EQ(at(cv, 480, 359), lit);
    EXPECT_EQ(at(cv, 1119, 0), lit);
    EXPECT_TRUE(blankWithin(cv, 0, 270, 480, 360));
}

// Every mode with its scenery, windows near the hidden strip and a sweeping cursor: not one
// pixel of any frame lands in the strip, though flakes, splashes and trails reach over its edge.
struct HiddenStrip : ::testing::TestWithParam<int64_t> {};

TEST_P(HiddenStrip, NothingIsDrawnWhereNoMonitorShows) {
    const std::vector<windowRect> windows{{11, 300, 200, 700, 330}, {12, 485, 120, 1000, 300}};
    const int64_t mode = GetParam();
    seedRandom(4 + static_cast<uint64_t>(mode));
    scene s = newScene(width, height, mode);
    s.setMonitors(laptopAndScreen);
    s.windows(windows);
    canvas cv = newCanvas(width, height);
    const settings current{.Mode = mode, .Paused = false, .Density = 2, .Scenes = true};
    for (int f = 0; f < 200; ++f) {
        if (f == 120 && mode == modeSnow) s.callPlow(true);
        s.advance(false, current, 0.08, 470 + f % 30, 265);
        draw(s, cv, current);
        ASSERT_TRUE(blankWithin(cv, 0, 270, 480, 360)) << "mode " << mode << " frame " << f;
    }
    if (mode == modeSnow) {
        // Piles along the laptop's bottom and along the screen's.
        EXPECT_FALSE(blankWithin(cv, 0, 250, 300, 262));
        EXPECT_FALSE(blankWithin(cv, 700, 340, 1120, 352));
    }
}

INSTANTIATE_TEST_SUITE_P(modes, HiddenStrip, ::testing::Range<int64_t>(0, modeCount));

} // namespace
} // namespace nivalo
