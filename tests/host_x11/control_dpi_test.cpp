#include "host_x11/control_dpi.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "pictures/panel.h"

namespace nivalo {
namespace {

TEST(ResourceDpi, ReadsXftDpiAsDesktopsWriteIt) {
    struct row {
        std::string_view resources;
        int64_t want;
    };
    const row rows[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xft.dpi:\t192", 192}, // no final newline
        {"Xft.dpi:\t144.0\n", 144},
        {"Xft.dpi:\t120.6\n", 121},
        {"Xft.dpi:\t96.4\n", 96},
        {"  Xft.dpi \t:  \t240  \t\r\n", 240},
        // Other resources around it, as a desktop's settings daemon leaves them.
        {"Xcursor.size:\t48\nXcursor.theme:\tAdwaita\nXft.antialias:\t1\nXft.dpi:\t192\n"
         "Xft.hinting:\t1\nXft.hintstyle:\thintslight\nXft.rgba:\trgb\n",
         192},
        {"Xft.dpi:\t144\nXft.dpi:\t192\n", 192}, // the last one counts, as Xrm's merge leaves it
        // Names that are not Xft.dpi.
        {"", 96},
        {"Xft.antialias:\t1\n", 96},
        {"Xft.dpix:\t192\nXXft.dpi:\t192\nxft.dpi:\t192\n*dpi:\t192\n", 96},
        {"! Xft.dpi: 192 is a comment\n", 96},
        {"Xft.dpi 192\n", 96}, // no colon
        // Values that are no DPI.
        {"Xft.dpi:\n", 96},
        {"Xft.dpi:\tlarge\n", 96},
        {"Xft.dpi:\t192dpi\n", 96},
        {"Xft.dpi:\t1 92\n", 96},
        {"Xft.dpi:\t0\n", 96},
        {"Xft.dpi:\t-192\n", 96},
        {"Xft.dpi:\tnan\n", 96},
        {"Xft.dpi:\tinf\n", 96},
        {"Xft.dpi:\t0x100\n", 96},
        {"Xft.dpi:\t1e400\n", 96}, // out of range of a double
    };
    for (const row& r : rows) EXPECT_EQ(resourceDpi(r.resources), r.want) << r.resources;
}

// What the panel makes of values beyond its range: its smallest and largest scale.
TEST(ResourceDpi, ValuesBeyondThePanelsRangeGiveItsEndScales) {
    EXPECT_EQ(panelScale(resourceDpi("Xft.dpi:\t72\n")), minPanelScale);
    EXPECT_EQ(panelScale(resourceDpi("Xft.dpi:\t0.2\n")), minPanelScale);
    EXPECT_EQ(panelScale(resourceDpi("Xft.dpi:\t100000000\n")), maxPanelScale);
    EXPECT_EQ(panelScale(resourceDpi("Xft.dpi:\t1e300\n")), maxPanelScale);
}

TEST(ResizedFrame, KeepsTheCornerUnlessGrowingPastItsMonitor) {
    const std::vector<windowRect> monitors{{0, 0, 0, 1920, 1080}, {0, 1920, 0, 3840, 2160}};
    struct row {
        const char* what;
        windowRect frame;
        int64_t width, height;
        windowRect want;
    };
    const row rows[] = {
        {"grows with room", {7, 100, 100, 440, 580}, 670, 960, {7, 100, 100, 770, 1060}},
        {"shrinks", {7, 1500, 600, 2170, 1560}, 340, 480, {7, 1500, 600, 1840, 1080}},
        {"grows past the bottom", {7, 100, 500, 440, 980}, 670, 960, {7, 100, 120, 770, 1080}},
        {"grows past the right", {7, 1700, 50, 1900, 250}, 400, 400, {7, 1520, 50, 1920, 450}},
        {"stops at the top", {7, 100, 500, 440, 980}, 670, 1200, {7, 100, 0, 770, 1200}},
        // Already sticking out by 20: it moves only by what it would stick out more.
        {"partly off already", {7, 1600, 100, 1940, 545}, 680, 890, {7, 1260, 100, 1940, 990}},
        {"partly off at the left", {7, -50, 100, 290, 545}, 3000, 890, {7, -50, 100, 2950, 990}},
        // The second monitor, whose bottom lies lower than the first's.
        {"on the second monitor", {7, 2000, 1000, 2340, 1445}, 680, 890, {7, 2000, 1000, 2680, 1890}},
        {"past the second monitor", {7, 3400, 1500, 3740, 1945}, 680, 890, {7, 3160, 1270, 3840, 2160}},
    };
    for (const row& r : rows)
        EXPECT_EQ(resizedFrame(r.frame, r.width, r.height, monitors, 3840, 2160), r.want) << r.what;
}

TEST(ResizedFrame, WithoutAMonitorUnderItsCentreTheScreenCounts) {
    // No monitors known (no RandR), and a centre in a hole between monitors.
    EXPECT_EQ(resizedFrame({7, 100, 500, 440, 945}, 680, 890, {}, 1280, 1024),
              (windowRect{7, 100, 134, 780, 1024}));
    const std::vector<windowRect> apart{{0, 0, 0, 1000, 800}, {0, 2000, 0, 3000, 800}};
    EXPECT_EQ(resizedFrame({7, 1300, 100, 1640, 545}, 680, 890, apart, 3000, 800),
              (windowRect{7, 1300, 0, 1980, 890}));
}

} // namespace
} // namespace nivalo
