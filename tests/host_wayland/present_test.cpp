/*
 * Tests the Wayland host's placement geometry. It covers the layout box that spans all outputs,
 * and clipping a canvas region into one output's local pixels. It also covers placing outputs as
 * monitor rectangles on the canvas, merging the bands that several frames changed, and telling
 * which part of the control window a point hits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host_wayland/present.h"

namespace nivalo {
namespace {

TEST(LayoutBounds, SpansTheOutputsWithASize) {
    const std::vector<outputPlace> none;
    EXPECT_EQ(layoutBounds(none), outputPlace{});
    const std::vector<outputPlace> two{{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}, {50, 50, 0, 0}};
    // x runs from 0 to 1920+1280=3200. y runs from -200 to max(1080, -200+1024)=1080, a height of
    // 1280.
    EXPECT_EQ(layoutBounds(two), (outputPlace{0, -200, 3200, 1280}));
    const std::vector<outputPlace> negative{{-1280, 0, 1280, 800}};
    EXPECT_EQ(layoutBounds(negative), (outputPlace{-1280, 0, 1280, 800}));
}

TEST(OutputPart, MovesAndClipsToTheOutput) {
    const outputPlace bounds{0, -200, 3200, 1280};
    const outputPlace left{0, 0, 1920, 1080};
    const outputPlace right{1920, -200, 1280, 1024};
    struct row {
        region r;
        outputPlace output;
        region local;
    };
    // Canvas y is layout y minus the bounds top of -200. In the first row, canvas 210 is layout 10
    // and so local 10 on the left output. On the right output, the x span 1900..1950 becomes
    // -20..30 and is clipped to 0..30.
    const row rows[] = {
        {{10, 210, 20, 220}, left, {10, 10, 20, 20}},
        {{1900, 300, 1950, 320}, left, {1900, 100, 1920, 120}},
        {{1900, 300, 1950, 320}, right, {0, 300, 30, 320}},
        {{10, 0, 20, 100}, left, {}},          // above the left output
        {{3000, 1250, 3100, 1280}, right, {}}, // below the right one
        {{0, 0, 3200, 1280}, right, {0, 0, 1280, 1024}},
    };
    for (const row& r : rows) EXPECT_EQ(outputPart(r.r, r.output, bounds), r.local);
}

TEST(MonitorRects, PlacesTheOutputsOnTheCanvas) {
    const std::vector<outputPlace> outputs{{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
    // The stale entry is replaced, not kept. The right output's top of -200 lands at canvas y 0.
    std::vector<windowRect> got{{7, 1, 2, 3, 4}};
    monitorRects(outputs, layoutBounds(outputs), got);
    EXPECT_EQ(got, (std::vector<windowRect>{{1, 0, 200, 1920, 1280}, {2, 1920, 0, 3200, 1024}}));
}

TEST(PendingBands, HandsOnWhatSeveralFramesChangedOnce) {
    pendingBands p;
    const std::vector<region> first{{0, 0, 100, 32}, {200, 0, 300, 32}, {0, 64, 50, 96}};
    const std::vector<region> second{{}, {0, 0, 100, 32}, {10, 32, 60, 64}, {40, 64, 120, 96}};
    p.add(first);
    p.add(second);
    // The band both frames changed once; a band's runs far apart stay apart, overlapping ones join.
    EXPECT_EQ(std::vector<region>(p.list().begin(), p.list().end()),
              (std::vector<region>{{0, 0, 100, 32}, {200, 0, 300, 32}, {10, 32, 60, 64}, {0, 64, 120, 96}}));
    p.clear();
    EXPECT_TRUE(p.empty());
    // An empty region adds no band.
    p.add(std::vector<region>{{}});
    EXPECT_TRUE(p.empty());
}

TEST(HitControl, TellsPanelTitleAndClose) {
    struct row {
        double x, y;
        int64_t title;
        controlHit hit;
    };
    // With width 330, the close button covers x from 330-closeButtonWidth up to 329. A title of 0
    // means there is no title bar, so y 5 is already the panel.
    const row rows[] = {
        {10, 5, titleBarHeight, controlHit::title},
        {329, 5, titleBarHeight, controlHit::close},
        {330 - closeButtonWidth, 0, titleBarHeight, controlHit::close},
        {10, double(titleBarHeight), titleBarHeight, controlHit::panel},
        {10, 5, 0, controlHit::panel},
        {330, 100, titleBarHeight, controlHit::none},
        {-1, 100, titleBarHeight, controlHit::none},
        {NAN, 100, 0, controlHit::none},
        {10, NAN, 0, controlHit::none},
    };
    for (const row& r : rows) EXPECT_EQ(hitControl(r.x, r.y, 330, r.title), r.hit) << r.x << "," << r.y;
}

} // namespace
} // namespace nivalo
