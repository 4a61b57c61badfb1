// The control panel at a monitor's scale: its size, row boxes whose click bands are exactly the
// rows drawn, text grown with the scale and kept in its rows, and the DPI clamp.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pictures/looks.h"
#include "pictures/panel.h"

namespace nivalo {
namespace {

constexpr double scales[] = {1, 1.25, 1.5, 2};

struct rgb {
    uint8_t r, g, b;
    bool operator==(const rgb&) const = default;
};

rgb at(const canvas& cv, int64_t x, int64_t y) {
    const uint8_t* p = cv.pix + 4 * (y * cv.w + x);
    return {p[2], p[1], p[0]};
}

constexpr rgb rowColour{panelRow.r, panelRow.g, panelRow.b};
constexpr rgb highlightColour{panelHighlight.r, panelHighlight.g, panelHighlight.b};

bool boxColour(rgb c) {
    return c == rowColour || c == highlightColour;
}

// Bright text ink (labels and title are near white; the background and boxes are dark).
bool ink(rgb c) {
    return c.r > 120 && c.g > 120 && c.b > 120;
}

// The row boxes as seen down one column left of every label: [top, bottom) of each run of box
// colour, in order.
struct run {
    int64_t top, bottom;
    bool highlighted;
};
std::vector<run> boxesDown(const canvas& cv, int64_t x) {
    std::vector<run> runs;
    for (int64_t y = 0; y < cv.h; ++y) {
        const rgb c = at(cv, x, y);
        if (!boxColour(c)) continue;
        if (runs.empty() || runs.back().bottom != y) runs.push_back({y, y, c == highlightColour});
        runs.back().bottom = y + 1;
    }
    return runs;
}

// Bounding box of ink in [x0, x1) x [y0, y1): left, top, right, bottom (half-open); all zero
// when there is none.
std::array<double, 4> inkBounds(const canvas& cv, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    std::array<int64_t, 4> b{x1, y1, x0, y0};
    for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
            if (!ink(at(cv, x, y))) continue;
            b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
        }
    }
    if (b[2] <= b[0]) return {0, 0, 0, 0};
    return {static_cast<double>(b[0]), static_cast<double>(b[1]), static_cast<double>(b[2]),
            static_cast<double>(b[3])};
}

TEST(PanelScale, SizeAndOpacityAtEachScale) {
    for (const double s : scales) {
        const canvas cv = controlImage(modeSnow, false, 1, true, s);
        EXPECT_EQ(cv.w, std::lround(330 * s)) << s;
        EXPECT_EQ(cv.h, std::lround(445 * s)) << s;
        int64_t translucent = 0;
        for (int64_t i = 0; i < cv.w * cv.h; ++i) translucent += cv.pix[4 * i + 3] != 255 ? 1 : 0;
        EXPECT_EQ(translucent, 0) << s;
    }
}

TEST(PanelScale, EveryPixelOfARowsBoxAndTheGapBelowClicksThatRow) {
    for (const double s : scales) {
        const canvas cv = controlImage(modeRain, false, 1, true, s);
        const std::vector<run> rows = boxesDown(cv, scaledLength(panelRowLeft, s) + 1);
        ASSERT_EQ(rows.size(), menuLabels.size()) << s;
        const auto last = static_cast<int64_t>(rows.size()) - 1;
        int64_t narrowestGap = cv.h;
        int64_t widestGap = 0;
        for (int64_t i = 0; i <= last; ++i) {
            EXPECT_EQ(rows[i].highlighted, i == modeRain) << s << " row " << i;
            EXPECT_NEAR(static_cast<double>(rows[i].bottom - rows[i].top), panelRowHeight * s, 1.0) << s;
            if (i == last) break;
            narrowestGap = std::min(narrowestGap, rows[i + 1].top - rows[i].bottom);
            widestGap = std::max(widestGap, rows[i + 1].top - rows[i].bottom);
            for (int64_t y = rows[i].top; y < rows[i + 1].top; ++y) {
                ASSERT_EQ(rowAt(y, s), i) << "scale " << s << " y " << y;
            }
        }
        // The last row's band: its box and a gap like the others below it, then nothing.
        int64_t bandEnd = rows[last].top;
        while (bandEnd < cv.h && rowAt(bandEnd, s) == last) ++bandEnd;
        EXPECT_GE(bandEnd - rows[last].bottom, narrowestGap) << s;
        EXPECT_LE(bandEnd - rows[last].bottom, widestGap) << s;
        for (int64_t y = bandEnd; y < cv.h; ++y) ASSERT_EQ(rowAt(y, s), -1) << "scale " << s << " y " << y;
        for (int64_t y = 0; y < rows.front().top; ++y) ASSERT_EQ(rowAt(y, s), -1) << s << " y " << y;
        EXPECT_EQ(rowAt(-1, s), -1);
        EXPECT_EQ(rowAt(INT64_MAX, s), -1);
        EXPECT_EQ(rowAt(INT64_MIN, s), -1);
    }
}

TEST(PanelScale, TextGrowsWithTheScaleAndStaysInItsRow) {
    const canvas one = controlImage(modeSnow, false, 1, true, 1);
    const auto titleAtOne = inkBounds(one, 0, 0, one.w, 69);
    const auto labelAtOne = inkBounds(one, 12, 69, 318, 98);
    for (const double s : scales) {
        const canvas cv = controlImage(modeSnow, false, 1, true, s);
        const auto title = inkBounds(cv, 0, 0, cv.w, scaledLength(69, s));
        const auto label = inkBounds(cv, 0, scaledLength(69, s), cv.w, scaledLength(98, s));
        // Whole-pixel advances at each size shift a glyph by at most half a pixel each.
        EXPECT_NEAR(title[2] - title[0], s * (titleAtOne[2] - titleAtOne[0]), 4 + s) << s;
        EXPECT_NEAR(title[3] - title[1], s * (titleAtOne[3] - titleAtOne[1]), 1 + s) << s;
        EXPECT_NEAR(label[2] - label[0], s * (labelAtOne[2] - labelAtOne[0]), 3 + s) << s;
        EXPECT_NEAR(label[0], s * labelAtOne[0], 1 + s) << s;
        EXPECT_NEAR(label[3], s * labelAtOne[3], 1 + s) << s;
        // No ink between the boxes or beside them: every label lies inside its own box.
        const std::vector<run> rows = boxesDown(cv, scaledLength(panelRowLeft, s) + 1);
        ASSERT_EQ(rows.size(), menuLabels.size());
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            const auto gap = inkBounds(cv, 0, rows[i].bottom, cv.w, rows[i + 1].top);
            EXPECT_EQ(gap[2], 0) << s << " gap under row " << i;
        }
        const auto below = inkBounds(cv, 0, rows.back().bottom, cv.w, cv.h);
        EXPECT_EQ(below[2], 0) << s;
        const int64_t boxRight = scaledLength(panelRowLeft + panelRowWidth, s);
        EXPECT_EQ(inkBounds(cv, boxRight, rows.front().top, cv.w, cv.h)[2], 0)
            << s << " ink right of the boxes";
    }
}

TEST(PanelScale, DpiClampedTo96Through480) {
    struct dpiCase {
        int64_t dpi;
        double scale;
    };
    const dpiCase cases[] = {{96, 1}, {120, 1.25}, {144, 1.5}, {192, 2},       {480, 5},       {72, 1},
                             {0, 1},  {-96, 1},    {481, 5},   {INT64_MAX, 5}, {INT64_MIN, 1}, {168, 1.75}};
    for (const dpiCase& c : cases) EXPECT_DOUBLE_EQ(panelScale(c.dpi), c.scale) << c.dpi;
    EXPECT_EQ(scaledLength(330, 1.25), 413) << "412.5 rounds away from zero";
    EXPECT_EQ(scaledLength(445, 1.25), 556);
    EXPECT_EQ(scaledLength(330, 0.5), 330) << "scales below 1 are taken as 1";
    EXPECT_EQ(scaledLength(330, 50), 1650) << "and above 5 as 5";
    EXPECT_EQ(scaledLength(330, std::nan("")), 330);
}

} // namespace
} // namespace nivalo
