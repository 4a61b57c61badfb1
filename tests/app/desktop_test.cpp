/*
 * These tests check the desktop helpers the app core relies on. They cover finding a window by id,
 * whether a rectangle covers a monitor area within a 2-pixel slack, the supported screen sizes,
 * when a desktop scan is due, the clamping of frame time and turning a screen cursor into overlay
 * coordinates. Each test is a table of cases or a short run of checks.
 */
#include "app/desktop.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"

namespace nivalo {
namespace {

TEST(FindWindow, FirstMatchAndNoneForZero) {
    const std::vector<windowRect> list{{7, 0, 0, 10, 10}, {9, 1, 1, 20, 20}, {9, 5, 5, 50, 50}};
    // The test expects a pointer into the list itself. Of the two windows with id 9, the first one
    // is returned.
    EXPECT_EQ(findWindow(list, 9), &list[1]);
    EXPECT_EQ(findWindow(list, 8), nullptr);
    EXPECT_EQ(findWindow(list, 0), nullptr);
    EXPECT_EQ(findWindow({}, 7), nullptr);
}

// Each edge may fall up to 2 pixels short of the area, or go past it, and still cover it. At 3
// pixels short it does not.
TEST(CoversArea, EveryEdgeWithinTwoPixelsOrBeyond) {
    const windowRect area{0, 1920, 100, 3840, 1180}; // a monitor right of another, 100 down
    struct coverCase {
        const char* name;
        windowRect rect;
        bool covers;
    };
    const coverCase cases[] = {
        {"exact", {1, 1920, 100, 3840, 1180}, true},
        {"2 short on each side", {1, 1922, 102, 3838, 1178}, true},
        {"beyond", {1, 1900, 0, 4000, 1300}, true},
        {"left edge 3 in", {1, 1923, 100, 3840, 1180}, false},
        {"top edge 3 in", {1, 1920, 103, 3840, 1180}, false},
        {"right edge 3 short", {1, 1920, 100, 3837, 1180}, false},
        {"bottom edge 3 short", {1, 1920, 100, 3840, 1177}, false},
        {"the other monitor", {1, 0, 0, 1920, 1080}, false},
    };
    for (const coverCase& c : cases) EXPECT_EQ(coversArea(c.rect, area), c.covers) << c.name;
}

TEST(ScreenSizeSupported, InclusiveLimits) {
    struct sizeCase {
        int64_t w, h;
        bool ok;
    };
    // Each side may be 1 to 16000 inclusive. There is an area limit as well: 16000 × 3000 =
    // 48,000,000 passes, while 8000 × 6001 = 48,008,000 fails.
    const sizeCase cases[] = {
        {1920, 1080, true},  {16000, 3000, true},   {3000, 16000, true},   {1, 1, true},
        {16001, 100, false}, {100, 16001, false},   {8000, 6001, false},   {0, 1080, false},
        {1920, 0, false},    {-1920, -1080, false}, {16000, 16000, false},
    };
    for (const sizeCase& c : cases) EXPECT_EQ(screenSizeSupported(c.w, c.h), c.ok) << c.w << "x" << c.h;
}

TEST(ScanDue, StrictlyAfterTheInterval) {
    using namespace std::chrono;
    const monoClock::time_point last = monoClock::now();
    // A zero last-scan time always counts as due. A time before the last scan never does.
    EXPECT_TRUE(scanDue(monoClock::time_point{}, last));
    EXPECT_FALSE(scanDue(last, last + milliseconds(100)));
    EXPECT_FALSE(scanDue(last, last + milliseconds(125)));
    EXPECT_TRUE(scanDue(last, last + milliseconds(125) + nanoseconds(1)));
    EXPECT_TRUE(scanDue(last, last + milliseconds(126)));
    EXPECT_FALSE(scanDue(last, last - seconds(1)));
}

TEST(ClampedSeconds, FrameTimeStaysWithinEightyMilliseconds) {
    using namespace std::chrono;
    EXPECT_DOUBLE_EQ(clampedSeconds(milliseconds(33)), 0.033);
    EXPECT_DOUBLE_EQ(clampedSeconds(milliseconds(80)), 0.08);
    EXPECT_DOUBLE_EQ(clampedSeconds(milliseconds(500)), 0.08);
    // Even the extreme durations clamp into the range 0 to 0.08 s.
    EXPECT_DOUBLE_EQ(clampedSeconds(nanoseconds::max()), 0.08);
    EXPECT_DOUBLE_EQ(clampedSeconds(nanoseconds(0)), 0.0);
    EXPECT_DOUBLE_EQ(clampedSeconds(nanoseconds(-5)), 0.0);
    EXPECT_DOUBLE_EQ(clampedSeconds(nanoseconds::min()), 0.0);
}

TEST(OverlayCursor, RelativeToTheVirtualScreen) {
    const point p = overlayCursor(0, 0, -1920, -200);
    EXPECT_DOUBLE_EQ(p.x, 1920);
    EXPECT_DOUBLE_EQ(p.y, 200);
    const point q = overlayCursor(-1920, 5, -1920, 0);
    EXPECT_DOUBLE_EQ(q.x, 0);
    EXPECT_DOUBLE_EQ(q.y, 5);
    // The subtraction is done in 64 bits, so INT32_MIN − 16000 does not wrap.
    const point r = overlayCursor(INT32_MIN, INT32_MAX, 16000, -16000);
    EXPECT_DOUBLE_EQ(r.x, static_cast<double>(int64_t{INT32_MIN} - 16000));
    EXPECT_DOUBLE_EQ(r.y, static_cast<double>(int64_t{INT32_MAX} + 16000));
}

} // namespace
} // namespace nivalo
