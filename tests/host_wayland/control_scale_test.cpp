#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host_wayland/control_scale.h"
#include "pictures/panel.h"

namespace nivalo {
namespace {

TEST(WindowScale, TakesTheHighestScaleOfTheOutputsItIsOn) {
    struct row {
        std::vector<int32_t> scales;
        int32_t want;
    };
    const row rows[] = {
        {{}, 1},
        {{1}, 1},
        {{2}, 2},
        {{1, 2}, 2},
        {{2, 1, 3}, 3},
        {{0, -1}, 1}, // nonsense from a compositor counts as 1
        {{4, 7}, maxWindowScale},
    };
    for (const row& r : rows) EXPECT_EQ(windowScale(r.scales), r.want) << r.scales.size();
}

TEST(FractionalDpi, IsNinetySixTimesThePreferredScaleRounded) {
    struct row {
        uint32_t scale120;
        int64_t want;
    };
    const row rows[] = {
        {120, 96}, {150, 120}, {180, 144}, {210, 168}, {240, 192}, {125, 100}, // 1.0417: 100 dpi
        {0, 96},   {90, 96},   {600, 480}, {900, 480}, // outside the panel's range: its ends
    };
    for (const row& r : rows) EXPECT_EQ(fractionalDpi(r.scale120), r.want) << r.scale120;
}

// Every logical pixel of a row's band (wl_pointer's positions come in 1/256 pixel) lands in that
// row of the panel drawn at the scale, below our title bar or none; at fractional scales the row
// edges fall inside logical pixels, where a plain y times scale lands a row too low.
TEST(PointOnControl, EveryLogicalPixelOfARowHitsItAtEveryScale) {
    constexpr double lastOfPixel = 255.0 / 256;
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 4.0, 5.0, 1.0 + 1.0 / 120}) {
        for (const int64_t title : {int64_t{0}, titleBarHeight}) {
            const auto at = [&](double panelY) {
                const controlPoint p = pointOnControl(160, panelY + double(title), title, scale);
                EXPECT_EQ(p.hit, controlHit::panel);
                return rowAt(p.panelY, scale);
            };
            for (int64_t row = 0; row < int64_t(menuLabels.size()); ++row) {
                const double top = rowTop(row);
                for (double y = top; y < top + double(panelRowPitch); y += 0.5)
                    EXPECT_EQ(at(y), row) << "scale " << scale << " title " << title << " y " << y;
                EXPECT_EQ(at(top + double(panelRowPitch) - 1 + lastOfPixel), row) << scale << " " << title;
            }
            EXPECT_EQ(at(rowTop(0) - 1 + lastOfPixel), -1) << scale;
            EXPECT_EQ(at(rowTop(int64_t(menuLabels.size()))), -1) << scale;
            EXPECT_EQ(at(double(panelHeight) + 50), -1) << scale; // under the window: no row
        }
    }
}

// The title bar, its close button and the window's edge are where they are at scale 1.
TEST(PointOnControl, TitleBarAndCloseButtonKeepTheirLogicalPlace) {
    struct row {
        double x, y;
        controlHit hit;
    };
    const row rows[] = {
        {10, 5, controlHit::title},
        {double(panelWidth - closeButtonWidth) - 0.5, 27.5, controlHit::title},
        {double(panelWidth - closeButtonWidth), 0, controlHit::close},
        {double(panelWidth) - 0.5, 5, controlHit::close},
        {double(panelWidth), 100, controlHit::none},
        {500, 100, controlHit::none}, // inside the buffer's width, outside the window
        {NAN, 100, controlHit::none},
    };
    for (const row& r : rows) {
        EXPECT_EQ(pointOnControl(r.x, r.y, titleBarHeight, 2).hit, r.hit) << r.x << "," << r.y;
        EXPECT_EQ(pointOnControl(r.x, r.y, titleBarHeight, 3).hit, r.hit) << r.x << "," << r.y;
        EXPECT_EQ(pointOnControl(r.x, r.y, titleBarHeight, 1.5).hit, r.hit) << r.x << "," << r.y;
    }
    const controlPoint first = pointOnControl(10, double(titleBarHeight), titleBarHeight, 2);
    EXPECT_EQ(first.hit, controlHit::panel);
    EXPECT_EQ(first.panelY, 0);
}

} // namespace
} // namespace nivalo
