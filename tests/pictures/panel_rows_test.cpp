// The control panel's rows as clicks find them, and its refresh from the settings.

#include <gtest/gtest.h>

#include <algorithm>

#include "pictures/panel.h"

namespace nivalo {
namespace {

TEST(panelRows, rowBandsCoverEveryPixelOfTheMenu) {
    EXPECT_EQ(rowAt(68), -1);
    for (int64_t y = 69; y <= 420; ++y) EXPECT_EQ(rowAt(y), (y - 69) / 32) << y;
    EXPECT_EQ(rowAt(421), -1);
}

TEST(panelRefresh, redrawsTheImageFromTheSettings) {
    canvas image;
    refreshImage(image, settings{2, true, 0, false});
    const canvas expected = controlImage(2, true, 0, false);
    ASSERT_EQ(image.w, expected.w);
    ASSERT_EQ(image.h, expected.h);
    EXPECT_TRUE(std::equal(image.pix, image.pix + image.bytes(), expected.pix));
}

} // namespace
} // namespace nivalo
