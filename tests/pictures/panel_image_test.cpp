// The control panel's image: background, row boxes and highlight, texts in their rows and
// colours, the label variants, and full opacity.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pictures/looks.h"
#include "pictures/panel.h"

namespace nivalo {
namespace {

// Short names for the looks' panel colours, so each expectation below reads as the part of the
// panel it checks.
constexpr shade background = panelNight;
constexpr shade rowBox = panelRow;
constexpr shade highlight = panelHighlight;
constexpr shade label = panelLabel;
constexpr shade subtitle = panelSubtitle;
constexpr shade dimmed = panelDimmed;

// Canvas bytes run blue, green, red, alpha; they are reordered into a shade so that == compares
// all four channels, alpha included. Callers keep the point inside the canvas.
shade colourAt(const canvas& cv, int64_t x, int64_t y) {
    const uint8_t* p = cv.pix + 4 * (y * cv.w + x);
    return {p[2], p[1], p[0], p[3]};
}

struct area {
    int64_t left, top, right, bottom; // half-open
};

// A row's box is 306 columns wide (12 up to 318) and 29 pixels tall from rowTop, truncated to a
// whole pixel; the full-width counts of 306 further down rest on these bounds.
area rowArea(int64_t row) {
    const auto top = static_cast<int64_t>(rowTop(row));
    return {12, top, 318, top + 29};
}

// Only exact matches on every channel count, so any anti-aliased pixel of text drawn over the box
// is left out.
int64_t countColour(const canvas& cv, area a, shade c) {
    int64_t n = 0;
    for (int64_t y = a.top; y < a.bottom; ++y) {
        for (int64_t x = a.left; x < a.right; ++x) n += colourAt(cv, x, y) == c ? 1 : 0;
    }
    return n;
}

// Pixels of the area that are text of colour ink drawn over boxColour at a coverage of at least
// minCoverage: each channel lies on the blend from the box towards the ink, within rounding.
int64_t countInk(const canvas& cv, area a, shade boxColour, shade ink, double minCoverage) {
    int64_t n = 0;
    for (int64_t y = a.top; y < a.bottom; ++y) {
        for (int64_t x = a.left; x < a.right; ++x) {
            const shade p = colourAt(cv, x, y);
            // k is the ink's coverage read from the red channel: with box red 40, ink red 240 and
            // pixel red 140, k is 0.5. The box colour itself gives k = 0, so any minCoverage above
            // zero skips bare box pixels.
            const double k = (p.r - boxColour.r) / static_cast<double>(ink.r - boxColour.r);
            // Green and blue must sit within 2 of the same blend, which allows for rounding in the
            // drawing while rejecting pixels of another colour.
            const auto near = [&](uint8_t got, uint8_t from, uint8_t to) {
                return std::abs(got - (from + k * (to - from))) <= 2.0;
            };
            const bool onLine = near(p.g, boxColour.g, ink.g) && near(p.b, boxColour.b, ink.b);
            n += onLine && k >= minCoverage ? 1 : 0;
        }
    }
    return n;
}

// Rightmost column in the area holding a pixel that is not the given box colour; -1 if none.
int64_t inkRight(const canvas& cv, area a, shade boxColour) {
    // Starting at -1 makes an area that holds only the box colour report -1.
    int64_t right = -1;
    for (int64_t y = a.top; y < a.bottom; ++y) {
        for (int64_t x = a.left; x < a.right; ++x) {
            if (!(colourAt(cv, x, y) == boxColour)) right = std::max(right, x);
        }
    }
    return right;
}

// Pixels that differ between two panels, as (x, y) pairs.
std::vector<std::pair<int64_t, int64_t>> differences(const canvas& a, const canvas& b) {
    // The scan covers panelWidth by panelHeight, so both canvases must be at least that large.
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int64_t y = 0; y < panelHeight; ++y) {
        for (int64_t x = 0; x < panelWidth; ++x) {
            if (!(colourAt(a, x, y) == colourAt(b, x, y))) out.emplace_back(x, y);
        }
    }
    return out;
}

bool inside(area a, std::pair<int64_t, int64_t> p) {
    return p.first >= a.left && p.first < a.right && p.second >= a.top && p.second < a.bottom;
}

// Checks the 330 by 445 size, that every pixel is fully opaque, and that points in the margins and
// header show the bare background; columns 11 and 318 lie just outside the columns rowArea gives
// each box.
TEST(panelImage, sizeOpacityAndBackground) {
    const canvas cv = controlImage(0, false, 1, true);
    ASSERT_EQ(cv.w, 330);
    ASSERT_EQ(cv.h, 445);
    for (int64_t i = 0; i < cv.w * cv.h; ++i) ASSERT_EQ(cv.pix[i * 4 + 3], 255) << i;
    for (auto [x, y] : {std::pair<int64_t, int64_t>{0, 0},
                        {329, 444},
                        {5, 200},
                        {11, 80},
                        {318, 80},
                        {100, 68},
                        {100, 98},
                        {100, 418},
                        {200, 20}}) {
        EXPECT_EQ(colourAt(cv, x, y), background) << x << "," << y;
    }
}

// Every mode is tried with the paused flag varied, and only the row whose index equals the mode
// may carry the highlight; the corner pixels are used because no label reaches them.
TEST(panelImage, rowBoxesAndTheHighlightedMode) {
    for (int64_t mode = 0; mode < modeCount; ++mode) {
        const canvas cv = controlImage(mode, mode == 3, 1, true);
        for (int64_t row = 0; row < 11; ++row) {
            const area a = rowArea(row);
            const shade expected = row == mode ? highlight : rowBox;
            // Corners of the box, clear of the label.
            for (auto [x, y] : {std::pair{a.left, a.top},
                                {a.right - 1, a.top},
                                {a.left, a.bottom - 1},
                                {a.right - 1, a.bottom - 1}}) {
                EXPECT_EQ(colourAt(cv, x, y), expected) << "mode " << mode << " row " << row;
            }
            // One pixel beyond each edge must still be background, so no box spills past its 306
            // by 29 area.
            EXPECT_EQ(colourAt(cv, a.left - 1, a.top), background);
            EXPECT_EQ(colourAt(cv, a.right, a.top), background);
            EXPECT_EQ(colourAt(cv, a.left, a.top - 1), background);
            EXPECT_EQ(colourAt(cv, a.left, a.bottom), background);
        }
    }
}

// Rows 6 and 9 exist but belong to other controls, and -1 names no row; in each case the top-right
// box pixel of every row stays plain.
TEST(panelImage, onlyModeRowsAreEverHighlighted) {
    for (int64_t mode : {int64_t{6}, int64_t{9}, int64_t{-1}}) {
        const canvas cv = controlImage(mode, false, 1, true);
        for (int64_t row = 0; row < 11; ++row) {
            EXPECT_EQ(colourAt(cv, 317, rowArea(row).top), rowBox) << mode << " " << row;
        }
    }
}

// The title needs strokes of nearly full coverage, while the subtitle passes at half coverage with
// at least one near-solid pixel; no row box colour may appear in the first 69 lines.
TEST(panelImage, titleAndSubtitle) {
    const canvas cv = controlImage(0, false, 1, true);
    // Title: baseline 32, 20 pixels per em; subtitle: baseline 51.
    EXPECT_GT(countInk(cv, {20, 12, 120, 37}, background, label, 0.95), 40);
    EXPECT_GT(countInk(cv, {20, 38, 200, 56}, background, subtitle, 0.5), 40);
    EXPECT_GT(countInk(cv, {20, 38, 200, 56}, background, subtitle, 0.9), 0);
    EXPECT_EQ(countColour(cv, {0, 0, 330, 69}, rowBox), 0);
}

// With mode 0, row 0 is the highlighted one, so its text is measured against the highlight colour.
// The inset area skips the box's first 9 columns and its top and bottom 3 lines.
TEST(panelImage, everyLabelSitsInItsRowInTheLabelColour) {
    const canvas cv = controlImage(0, false, 1, true);
    for (int64_t row = 0; row < 11; ++row) {
        const area a = rowArea(row);
        const shade boxColour = row == 0 ? highlight : rowBox;
        EXPECT_GT(countInk(cv, {21, a.top + 3, 318, a.bottom - 3}, boxColour, label, 0.5), 15) << row;
        EXPECT_GT(countInk(cv, {21, a.top + 3, 318, a.bottom - 3}, boxColour, label, 0.9), 0) << row;
        EXPECT_EQ(countInk(cv, a, boxColour, dimmed, 0.5), 0) << row;
        // The text keeps inside its box: its top and bottom lines and its first columns are bare.
        EXPECT_EQ(countColour(cv, {a.left, a.top, a.right, a.top + 2}, boxColour), 306 * 2) << row;
        EXPECT_EQ(countColour(cv, {a.left, a.bottom - 2, a.right, a.bottom}, boxColour), 306 * 2) << row;
        EXPECT_EQ(countColour(cv, {a.left, a.top, 20, a.bottom}, boxColour), 8 * 29) << row;
    }
}

// The cases cover mode 0 running, mode 0 paused, mode 1 running and mode 5 paused. The plow row
// must show more than 15 pixels of exactly one of the two inks, while row 10 keeps the label
// colour throughout.
TEST(panelImage, plowRowIsDimmedOutsideSnowOrWhilePaused) {
    struct item {
        int64_t mode;
        bool paused;
        bool dim;
    };
    for (const item it : {item{0, false, false}, {0, true, true}, {1, false, true}, {5, true, true}}) {
        const canvas cv = controlImage(it.mode, it.paused, 1, true);
        const area plow = rowArea(9);
        EXPECT_EQ(countInk(cv, plow, rowBox, dimmed, 0.5) > 15, it.dim) << it.mode << it.paused;
        EXPECT_EQ(countInk(cv, plow, rowBox, label, 0.5) > 15, !it.dim) << it.mode << it.paused;
        EXPECT_GT(countInk(cv, rowArea(10), rowBox, label, 0.5), 15);
    }
}

// Each variant lists the rows it may change. Pausing touches rows 6 and 9, a new mode moves the
// highlight and touches row 9, density touches row 7 and the last flag touches row 8. Every
// differing pixel must fall in a listed row, and every listed row must hold one.
TEST(panelImage, variantsChangeOnlyTheirOwnRows) {
    const canvas base = controlImage(0, false, 1, true);
    struct item {
        canvas other;
        std::vector<int64_t> rows; // rows allowed to differ
    };
    item items[] = {
        {controlImage(0, true, 1, true), {6, 9}}, {controlImage(1, false, 1, true), {0, 1, 9}},
        {controlImage(0, false, 0, true), {7}},   {controlImage(0, false, 2, true), {7}},
        {controlImage(0, false, 1, false), {8}},
    };
    for (const item& it : items) {
        const auto changed = differences(base, it.other);
        EXPECT_FALSE(changed.empty());
        for (const auto& p : changed) {
            bool allowed = false;
            for (int64_t row : it.rows) allowed = allowed || inside(rowArea(row), p);
            ASSERT_TRUE(allowed) << p.first << "," << p.second;
        }
        for (int64_t row : it.rows) {
            bool rowChanged = false;
            for (const auto& p : changed) rowChanged = rowChanged || inside(rowArea(row), p);
            EXPECT_TRUE(rowChanged) << row;
        }
    }
}

TEST(panelImage, labelLengthsFollowTheirVariants) {
    const canvas pause = controlImage(0, false, 1, true);
    const canvas resume = controlImage(0, true, 1, false);
    // "Продолжить" is longer than "Пауза"; " · выкл." longer than " · вкл.".
    EXPECT_GT(inkRight(resume, rowArea(6), rowBox), inkRight(pause, rowArea(6), rowBox) + 20);
    EXPECT_GT(inkRight(resume, rowArea(8), rowBox), inkRight(pause, rowArea(8), rowBox));
    // Density: "низкая" < "средняя" < "высокая" in this font, and each is longer than the bare label
    // would be: the separator and level follow "Плотность".
    const int64_t low = inkRight(controlImage(0, false, 0, true), rowArea(7), rowBox);
    const int64_t high = inkRight(controlImage(0, false, 2, true), rowArea(7), rowBox);
    EXPECT_NE(low, high);
    // Row 3's label end is used as the reference; both density labels must reach more than 40
    // pixels beyond it.
    EXPECT_GT(std::min(low, high), inkRight(pause, rowArea(3), rowBox) + 40);
}

} // namespace
} // namespace nivalo
