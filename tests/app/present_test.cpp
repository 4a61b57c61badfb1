// What each frame hands to the overlay window: the band lists, their union with the last
// frame's, the whole surface when the window may not show the last frame, and the bounding box.

#include "app/present.h"

#include <gtest/gtest.h>

#include <vector>

namespace nivalo {
namespace {

TEST(MergeBands, JoinsOverlappingAndNearRunsOfTheSameBandOnly) {
    const std::vector<region> last{{0, 0, 32, 16}, {200, 0, 240, 16}, {64, 16, 96, 32}};
    const std::vector<region> now{{16, 0, 48, 16}, {260, 0, 280, 16}, {500, 0, 520, 16}, {0, 32, 16, 48}};
    std::vector<region> out;
    mergeBands(last, now, 24, out);
    const std::vector<region> expected{
        {0, 0, 48, 16}, {200, 0, 280, 16}, {500, 0, 520, 16}, {64, 16, 96, 32}, {0, 32, 16, 48}};
    EXPECT_EQ(out, expected);
    mergeBands({}, now, 24, out);
    EXPECT_EQ(out, now);
}

TEST(PresentBounds, HoldsEveryRectangleAndSkipsEmptyOnes) {
    EXPECT_TRUE(presentBounds({}).empty());
    const std::vector<region> rects{{40, 64, 80, 96}, {5, 5, 5, 90}, {0, 0, 16, 32}, {300, 32, 320, 40}};
    EXPECT_EQ(presentBounds(rects), (region{0, 0, 320, 96}));
}

// True when every pixel of r lies in one of rects.
bool covered(const std::vector<region>& rects, const region& r) {
    for (int64_t y = r.top; y < r.bottom; ++y) {
        for (int64_t x = r.left; x < r.right; ++x) {
            bool in = false;
            for (const region& c : rects)
                in = in || (x >= c.left && x < c.right && y >= c.top && y < c.bottom);
            if (!in) return false;
        }
    }
    return true;
}

struct presentFrames : ::testing::Test {
    canvas surface = newCanvas(640, 200);
    presentList list;

    std::vector<region> frame(const std::vector<region>& boxes) {
        startFrame(surface);
        for (const region& b : boxes) {
            box(surface, frost, static_cast<double>(b.left), static_cast<double>(b.top),
                static_cast<double>(b.right - b.left), static_cast<double>(b.bottom - b.top));
        }
        const std::span<const region> out = list.next(surface);
        return {out.begin(), out.end()};
    }
};

TEST_F(presentFrames, WholeFirstThenWhatWasErasedAndDrawnInBands) {
    EXPECT_EQ(frame({{10, 10, 20, 20}}), (std::vector<region>{{0, 0, 640, 200}})) << "a new surface";
    const region moved{300, 100, 310, 110};
    const std::vector<region> next = frame({moved});
    EXPECT_TRUE(covered(next, {10, 10, 20, 20})) << "the last frame's box, which the clear erased";
    EXPECT_TRUE(covered(next, moved));
    EXPECT_EQ(next.size(), 2u) << "bands apart stay apart";
    for (const region& r : next) EXPECT_EQ(r.top % bandHeight, 0) << "whole bands";
    EXPECT_FALSE(covered(next, {100, 50, 101, 51})) << "nothing far from what changed";

    EXPECT_EQ(frame({}).size(), 1u) << "only what the clear erased";
    EXPECT_TRUE(frame({}).empty()) << "nothing drawn, nothing erased";
}

TEST_F(presentFrames, WholeAgainWhenTheWindowLostItAndClippedToTheSurface) {
    frame({});
    frame({{630, 190, 700, 260}});
    list.presentWhole();
    EXPECT_EQ(frame({}), (std::vector<region>{{0, 0, 640, 200}}));
    for (const region& r : frame({{600, 180, 700, 260}})) {
        EXPECT_LE(r.right, 640);
        EXPECT_LE(r.bottom, 200);
    }
}

// Every list handed out is counted, an empty one as a frame that presented nothing.
TEST_F(presentFrames, TallyCountsFramesRectanglesAndPixels) {
    frame({});                                      // whole: 640 x 200
    frame({{2, 10, 12, 20}, {290, 100, 300, 110}}); // two bands of 32 rows by 16 columns
    frame({});                                      // what the clear erased: the same two
    frame({});                                      // nothing
    EXPECT_EQ(list.tally.frames, 4);
    EXPECT_EQ(list.tally.rects, 1 + 2 + 2);
    EXPECT_EQ(list.tally.pixels, 640 * 200 + 4 * 16 * 32);
}

} // namespace
} // namespace nivalo
