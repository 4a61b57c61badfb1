// The program's icon: the sizes it comes in, its see-through rounded corners, the snowman on the
// night-blue tile, and the _NET_WM_ICON property and D-Bus pixmap made of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "draw/pixels.h"
#include "pictures/icon.h"
#include "pictures/looks.h"

namespace nivalo {
namespace {

// The pixel at a point of the icon's 64-unit grid.
bgra atGrid(const canvas& cv, double u, double v) {
    return atPoint(cv, u * static_cast<double>(cv.w) / 64, v * static_cast<double>(cv.h) / 64);
}

TEST(Icon, ShowsTheSnowmanOnTheTileWithTransparentCornersAtEverySide) {
    for (const int64_t side : {16, 24, 32, 48, 64, 256}) {
        SCOPED_TRACE(side);
        const canvas cv = iconImage(side);
        ASSERT_EQ(cv.w, side);
        ASSERT_EQ(cv.h, side);
        for (const auto& [x, y] :
             {std::pair<int64_t, int64_t>{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}})
            EXPECT_LE(at(cv, x, y)[3], 3) << x << "," << y; // at most the rim of a corner disc
        EXPECT_EQ(atGrid(cv, 4, 40), opaque(panelNight));   // the tile beside the snowman
        const bgra body = atGrid(cv, 32, 42);               // the bottom ball
        EXPECT_EQ(body[3], 255);
        EXPECT_GT(body[0] + body[1] + body[2], 3 * 170);
        if (side >= 32) {
            const bgra nose = atGrid(cv, 35, 26.5); // the carrot: red over green over blue
            EXPECT_GT(nose[2], nose[1]);
            EXPECT_GT(nose[1], nose[0]);
        }
    }
}

TEST(Icon, SidesAreClampedToTheDrawnRange) {
    EXPECT_EQ(iconImage(0).w, iconSideMin);
    EXPECT_EQ(iconImage(-5).h, iconSideMin);
    EXPECT_EQ(iconImage(int64_t{1} << 40).w, iconSideMax);
}

TEST(Icon, StraightPixelUndoesThePremultiplying) {
    canvas cv = newCanvas(2, 1);
    const uint8_t half[] = {64, 32, 16, 128}; // blue, green, red, alpha
    std::copy(half, half + 4, cv.pix);
    EXPECT_EQ(straightPixel(cv, 0, 0), (shade{32, 64, 128, 128}));
    EXPECT_EQ(straightPixel(cv, 1, 0), (shade{0, 0, 0, 0}));
}

TEST(Icon, NetWmIconHoldsEachSizeAsWidthHeightAndStraightArgbRows) {
    const int64_t sides[] = {16, 32};
    const std::vector<uint32_t> data = netWmIcon(sides);
    ASSERT_EQ(data.size(), 2 + 16 * 16 + 2 + 32 * 32);
    EXPECT_EQ(data[0], 16u);
    EXPECT_EQ(data[1], 16u);
    EXPECT_LE(data[2] >> 24, 3u); // the (nearly) transparent corner
    ASSERT_EQ(data[2 + 16 * 16], 32u);
    EXPECT_EQ(data[2 + 16 * 16 + 1], 32u);
    const canvas big = iconImage(32);
    const size_t row10 = 2 + 16 * 16 + 2 + 10 * 32;
    for (int64_t x = 0; x < 32; ++x) {
        const shade c = straightPixel(big, x, 10);
        EXPECT_EQ(data[row10 + static_cast<size_t>(x)],
                  uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
    }
    const uint32_t night =
        0xFF000000u | uint32_t{panelNight.r} << 16 | uint32_t{panelNight.g} << 8 | panelNight.b;
    EXPECT_EQ(data[row10 + 2], night); // the tile's left edge below its corner
}

TEST(Icon, ArgbBytesHoldStraightAlphaRedGreenBlueRowByRow) {
    const std::vector<uint8_t> bytes = iconArgbBytes(24);
    ASSERT_EQ(bytes.size(), 4u * 24 * 24);
    const canvas cv = iconImage(24);
    // A row through the snowman's head: tile, snow and the carrot, each byte in its place.
    for (int64_t x = 0; x < 24; ++x) {
        const shade c = straightPixel(cv, x, 10);
        const size_t at = static_cast<size_t>(4 * (10 * 24 + x));
        EXPECT_EQ(bytes[at], c.a);
        EXPECT_EQ(bytes[at + 1], c.r);
        EXPECT_EQ(bytes[at + 2], c.g);
        EXPECT_EQ(bytes[at + 3], c.b);
    }
    EXPECT_LE(bytes[0], 3); // the (nearly) transparent corner's alpha comes first
    const size_t edge = static_cast<size_t>(4 * (12 * 24 + 1));
    EXPECT_EQ(bytes[edge], 255);
    EXPECT_EQ(bytes[edge + 1], panelNight.r);
    EXPECT_EQ(bytes[edge + 3], panelNight.b);
}

} // namespace
} // namespace nivalo
