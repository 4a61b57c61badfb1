#include <algorithm>
#include <climits>
#include <ostream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "scene/helpers.h"
#include "scene/monitors.h"
#include "scene/scene.h"

namespace nivalo {
namespace {

using run = std::tuple<double, double, double>; // left, right, y (a ground) or top (a sky)

// ---------------------------------------------------------------------------------------------
// Layouts: grounds, skies and what no monitor shows, for the desks people have.

struct layoutCase {
    const char* name;
    int64_t width;
    int64_t height;
    std::vector<windowRect> monitors; // overlay pixels
    std::vector<run> grounds;
    std::vector<run> skies;
    std::vector<windowRect> hidden;
};

void PrintTo(const layoutCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<run> groundRuns(const monitorLayout& l) {
    std::vector<run> out;
    for (const ledge& g : l.grounds) out.emplace_back(g.left, g.right, g.y);
    return out;
}

std::vector<run> skyRuns(const monitorLayout& l) {
    std::vector<run> out;
    for (const birthArea& a : l.skies) out.emplace_back(a.left, a.right, a.top);
    return out;
}

class MonitorLayout : public testing::TestWithParam<layoutCase> {};

TEST_P(MonitorLayout, GroundsSkiesAndHiddenSpace) {
    const layoutCase& c = GetParam();
    const monitorLayout l = layMonitors(c.monitors, c.width, c.height);
    EXPECT_EQ(groundRuns(l), c.grounds);
    EXPECT_EQ(skyRuns(l), c.skies);
    EXPECT_EQ(l.hidden, c.hidden);
    EXPECT_FALSE(l.whole);

    // Grounds of one row share an id, other rows have others; the overlay's bottom row has 0.
    for (const ledge& g : l.grounds) {
        EXPECT_TRUE(isGround(g.id));
        EXPECT_EQ(g.id == 0, g.y == static_cast<double>(c.height - 8));
        for (const ledge& o : l.grounds) EXPECT_EQ(g.id == o.id, g.y == o.y);
    }
    // Shown and hidden tile the overlay without overlapping.
    int64_t area = 0;
    for (const windowRect& r : l.shown) area += (r.right - r.left) * (r.bottom - r.top);
    for (const windowRect& r : l.hidden) area += (r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(area, c.width * c.height);
    for (const windowRect& h : l.hidden) {
        for (const windowRect& m : l.monitors)
            EXPECT_FALSE(h.left < m.right && m.left < h.right && h.top < m.bottom && m.top < h.bottom);
    }
}

// The desk: a 1920 x 1080 laptop beside a 2560 x 1440 screen.
INSTANTIATE_TEST_SUITE_P(
    Desks, MonitorLayout,
    testing::Values(layoutCase{"SideBySideTopsAligned",
                               4480,
                               1440,
                               {{0, 0, 0, 1920, 1080}, {0, 1920, 0, 4480, 1440}},
                               {{0, 1920, 1072}, {1920, 4480, 1432}},
                               {{-30, 1920, 0}, {1920, 4515, 0}},
                               {{0, 0, 1080, 1920, 1440}}},
                    layoutCase{"SideBySideBottomsAligned",
                               4480,
                               1440,
                               {{0, 0, 360, 1920, 1440}, {0, 1920, 0, 4480, 1440}},
                               {{0, 4480, 1432}}, // one ground along both
                               {{-30, 1920, 360}, {1920, 4515, 0}},
                               {{0, 0, 0, 1920, 360}}},
                    layoutCase{"StackedVertically", // snow falls from the upper one into the lower one
                               1920,
                               2160,
                               {{0, 0, 0, 1920, 1080}, {0, 0, 1080, 1920, 2160}},
                               {{0, 1920, 2152}},
                               {{-30, 1955, 0}},
                               {}},
                    layoutCase{"StackedNarrowerBelow", // the upper one's ground only beside the lower one
                               2560,
                               2520,
                               {{0, 0, 0, 2560, 1440}, {0, 320, 1440, 2240, 2520}},
                               {{0, 320, 1432}, {2240, 2560, 1432}, {320, 2240, 2512}},
                               {{-30, 2595, 0}},
                               {{0, 0, 1440, 320, 2520}, {0, 2240, 1440, 2560, 2520}}},
                    layoutCase{"LShape",
                               1920,
                               2104,
                               {{0, 0, 0, 1920, 1080}, {0, 0, 1080, 1280, 2104}},
                               {{1280, 1920, 1072}, {0, 1280, 2096}},
                               {{-30, 1955, 0}},
                               {{0, 1280, 1080, 1920, 2104}}},
                    layoutCase{"WiderBelow", // the lower one's sky only where the upper one is not
                               2560,
                               2520,
                               {{0, 0, 0, 1920, 1080}, {0, 0, 1080, 2560, 2520}},
                               {{0, 2560, 2512}},
                               {{-30, 1920, 0}, {1920, 2595, 1080}},
                               {{0, 1920, 0, 2560, 1080}}},
                    layoutCase{"GapBetween",
                               3940,
                               1080,
                               {{0, 0, 0, 1920, 1080}, {0, 2020, 0, 3940, 1080}},
                               {{0, 1920, 1072}, {2020, 3940, 1072}},
                               {{-30, 1920, 0}, {2020, 3975, 0}},
                               {{0, 1920, 0, 2020, 1080}}},
                    // A screen left of and above the primary: Windows reports (-1920, -300) to (0, 780)
                    // beside (0, 0) to (2560, 1440); the host moves both by the virtual screen's origin.
                    layoutCase{
                        "NegativeOriginsMoved",
                        4480,
                        1740,
                        {{0, -1920 + 1920, -300 + 300, 0 + 1920, 780 + 300}, {0, 1920, 300, 4480, 1740}},
                        {{0, 1920, 1072}, {1920, 4480, 1732}},
                        {{-30, 1920, 0}, {1920, 4515, 300}},
                        {{0, 1920, 0, 4480, 300}, {0, 0, 1080, 1920, 1740}}},
                    layoutCase{"PartlyOffTheOverlay", // clipped to it
                               2000,
                               1000,
                               {{0, -500, -400, 1000, 1000}, {0, 1000, 200, 2600, 1000}},
                               {{0, 2000, 992}},
                               {{-30, 1000, 0}, {1000, 2035, 200}},
                               {{0, 1000, 0, 2000, 200}}},
                    layoutCase{"MirrorInsideAnother", // the inner one adds nothing
                               3840,
                               1080,
                               {{0, 100, 100, 900, 700}, {0, 0, 0, 1920, 1080}, {0, 1920, 0, 3840, 1000}},
                               {{1920, 3840, 992}, {0, 1920, 1072}},
                               {{-30, 1920, 0}, {1920, 3875, 0}},
                               {{0, 1920, 1000, 3840, 1080}}}));

TEST(MonitorLayout, EachMonitorsSkyWeighsAsItWouldAlone) {
    const windowRect laptop{0, 0, 0, 1920, 1080};
    const windowRect big{0, 1920, 0, 4480, 1440};
    const monitorLayout l = layMonitors(std::vector{laptop, big}, 4480, 1440);
    ASSERT_EQ(l.skies.size(), 2u);
    EXPECT_DOUBLE_EQ(l.skies[0].weight, 1920.0 / 1400);
    EXPECT_DOUBLE_EQ(l.skies[1].weight, 2560.0 / 1400);
    EXPECT_DOUBLE_EQ(l.skyWeight, 4480.0 / 1400); // one 4480-wide screen would get 2.4

    // A monitor whose top is half under another gets half its sky.
    const monitorLayout wider =
        layMonitors(std::vector{laptop, windowRect{0, 0, 1080, 3840, 2160}}, 3840, 2160);
    ASSERT_EQ(wider.skies.size(), 2u);
    EXPECT_DOUBLE_EQ(wider.skies[1].weight, 2.4 / 2);
    // Stacked monitors share the upper one's sky: the lower one gets its snow.
    const monitorLayout stacked =
        layMonitors(std::vector{laptop, windowRect{0, 0, 1080, 1920, 2160}}, 1920, 2160);
    EXPECT_DOUBLE_EQ(stacked.skyWeight, 1920.0 / 1400);
    EXPECT_DOUBLE_EQ(stacked.gladeWeight, 2 * 1920.0 / 1400);
}

TEST(MonitorLayout, WholeOverlayIsTheOneScreenLayout) {
    const struct {
        const char* name;
        std::vector<windowRect> monitors;
    } cases[] = {
        {"none reported", {}},
        {"exactly the overlay", {{0, 0, 0, 1920, 1080}}},
        {"larger than the overlay", {{0, -10, -10, 5000, 3000}}},
        {"only empty ones", {{0, 10, 10, 10, 500}, {0, 0, 50, 800, 50}, {0, 300, 300, 200, 200}}},
        {"entirely off the overlay", {{0, 1920, 0, 3840, 1080}, {0, -500, -500, -1, -1}}},
        {"with a mirror inside", {{0, 0, 0, 800, 600}, {0, 0, 0, 1920, 1080}, {0, 0, 0, 1920, 1080}}},
    };
    for (const auto& c : cases) {
        const monitorLayout l = layMonitors(c.monitors, 1920, 1080);
        EXPECT_TRUE(l.whole) << c.name;
        EXPECT_EQ(l.monitors, (std::vector<windowRect>{{0, 0, 0, 1920, 1080}})) << c.name;
        EXPECT_EQ(groundRuns(l), (std::vector<run>{{0, 1920, 1072}})) << c.name;
        EXPECT_EQ(skyRuns(l), (std::vector<run>{{-30, 1955, 0}})) << c.name;
        EXPECT_TRUE(l.hidden.empty()) << c.name;
        EXPECT_DOUBLE_EQ(l.skyWeight, 1920.0 / 1400) << c.name;
    }
}

TEST(MonitorLayout, BadListsNeverFail) {
    std::vector<windowRect> many;
    for (int64_t i = 0; i < 500; ++i)
        many.push_back({0, 10 * (i % 40), 10 * (i / 40), 10 * (i % 40) + 9, 10 * (i / 40) + 9});
    const monitorLayout capped = layMonitors(many, 400, 130);
    EXPECT_EQ(capped.monitors.size(), monitorLimit);
    EXPECT_FALSE(capped.grounds.empty());
    EXPECT_FALSE(capped.skies.empty());

    const std::vector<windowRect> extreme{{0, INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX},
                                          {0, INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN}};
    EXPECT_TRUE(layMonitors(extreme, 1920, 1080).whole);
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{0, 0}, {1, 1}, {-5, 100}}) {
        const monitorLayout l = layMonitors(std::vector<windowRect>{{0, 0, 0, 100, 100}}, w, h);
        EXPECT_FALSE(l.monitors.empty());
        EXPECT_FALSE(l.skies.empty());
        EXPECT_FALSE(l.glades.empty());
    }
}

TEST(MonitorLayout, WindowLedgesOnlyWhereAMonitorShowsTheRow) {
    const monitorLayout l =
        layMonitors(std::vector<windowRect>{{0, 0, 360, 1920, 1440}, {0, 1920, 0, 4480, 1440}}, 4480, 1440);
    spanList spans;
    const struct {
        int64_t row;
        spanList spans;
    } cases[] = {
        {27, {}},              // near the top of the big one
        {28, {{1920, 4480}}},  // on the big one only: the laptop starts at 360
        {387, {{1920, 4480}}}, // 27 below the laptop's top
        {388, {{0, 4480}}},    // on both, one run across the seam
        {1431, {{0, 4480}}},   // just above the ground
        {1432, {}},            // the ground's own row
    };
    for (const auto& c : cases) {
        ledgeSpans(l, c.row, spans);
        EXPECT_EQ(spans, c.spans) << "row " << c.row;
    }
}

TEST(MonitorLayout, ParticlesDropBelowTheLowestMonitorOfTheirColumn) {
    const monitorLayout l =
        layMonitors(std::vector<windowRect>{{0, 0, 0, 1920, 1080}, {0, 2020, 0, 4480, 1440}}, 4480, 1440);
    EXPECT_EQ(dropRow(l, 0), 1110);
    EXPECT_EQ(dropRow(l, 1919.5), 1110);
    EXPECT_EQ(dropRow(l, 1920), 0); // the gap: nothing shows it
    EXPECT_EQ(dropRow(l, 2019.9), 0);
    EXPECT_EQ(dropRow(l, 2020), 1470);
    EXPECT_EQ(dropRow(l, 4479), 1470);
    EXPECT_NE(monitorAt(l, 1919, 1079), nullptr);
    EXPECT_EQ(monitorAt(l, 1919, 1080), nullptr);
    EXPECT_EQ(monitorAt(l, 1950, 10), nullptr);
}

// ---------------------------------------------------------------------------------------------
// A monitor list that changes while piles lie on the grounds.

TEST(SceneMonitors, ChangingListKeepsTheGroundsThatStayAndDropsWhatStoodOnTheOthers) {
    const std::vector<windowRect> topsAligned{{0, 0, 0, 1920, 1080}, {0, 1920, 0, 4480, 1440}};
    const std::vector<windowRect> bottomsAligned{{0, 0, 360, 1920, 1440}, {0, 1920, 0, 4480, 1440}};
    seedRandom(26);
    scene s = newScene(4480, 1440, modeSnow);
    s.setMonitors(topsAligned);
    // A window whose top lies in the strip under the laptop: no ledge while nothing shows it.
    const windowRect low{9, 200, 1200, 900, 1400};
    s.windows(std::vector{low});
    ASSERT_EQ(s.edges.size(), 2u);
    const ledge laptopGround = s.edges[0];
    const ledge bigGround = s.edges[1];
    EXPECT_EQ(laptopGround.y, 1072);
    EXPECT_EQ(bigGround.y, 1432);
    EXPECT_EQ(bigGround.id, 0u);

    for (double x = 100; x < 1800; x += 5) s.addSnow(laptopGround, x);
    for (double x = 2000; x < 4400; x += 5) s.addSnow(bigGround, x);
    s.placeBall({laptopGround.id, 500, laptopGround.y, {8}});
    s.placeBall({bigGround.id, 3000, bigGround.y, {8}});
    s.callPlow(true); // the big ground: the snowiest wide ledge
    ASSERT_TRUE(s.truck);
    EXPECT_EQ(s.truck->edge.id, 0u);
    const size_t bigBins = s.banks.at(0).bins.size();
    const size_t sparksBefore = s.particles.size();

    s.setMonitors(bottomsAligned);
    // One ground along both bottoms; the window's top is on the laptop now.
    EXPECT_EQ(std::count_if(s.edges.begin(), s.edges.end(), [](const ledge& e) { return isGround(e.id); }),
              1);
    EXPECT_EQ(s.edges.back().y, 1432);
    EXPECT_EQ(s.edges.front().id, 9u);
    // The laptop's old ground took its snow along without throwing it; the snowman that stood
    // there fell (one spark); the big monitor's pile, snowman and plow stay.
    EXPECT_FALSE(s.banks.contains(laptopGround.id));
    EXPECT_EQ(s.banks.at(0).bins.size(), bigBins);
    ASSERT_EQ(s.figures.size(), 1u);
    EXPECT_EQ(s.figures[0].x, 3000);
    EXPECT_EQ(s.particles.size(), sparksBefore + 1);
    EXPECT_TRUE(s.truck);

    // Back to one screen of the overlay's size: the one ground at the bottom keeps its snow.
    s.setMonitors({});
    EXPECT_TRUE(s.layout.whole);
    EXPECT_EQ(s.banks.at(0).bins.size(), bigBins);
}

// ---------------------------------------------------------------------------------------------
// Weather on several monitors.

const std::vector<windowRect> laptopBesideBig{{0, 0, 360, 1920, 1440},
                                              {0, 1920, 0, 4480, 1440}}; // bottoms aligned

TEST(SceneMonitors, WeatherBeginsAboveEachMonitorInShareOfItsWidth) {
    for (int64_t mode : {modeSnow, modeRain, modeLeaves, modeSakura, modeStarfall}) {
        seedRandom(7 + static_cast<uint64_t>(mode));
        scene s = newScene(4480, 1440, mode);
        s.setMonitors(laptopBesideBig);
        int overLaptop = 0;
        constexpr int spawns = 4000;
        for (int i = 0; i < spawns; ++i) {
            s.particles.clear();
            s.spawn();
            const particle& p = s.particles.at(0);
            const bool laptop = p.x < 1920;
            overLaptop += laptop ? 1 : 0;
            // Just above the top of the monitor it falls over, never over no monitor.
            EXPECT_EQ(p.y, laptop ? 345 : -15) << "mode " << mode << " x " << p.x;
            EXPECT_GE(p.x, -30);
            EXPECT_LT(p.x, 4515);
        }
        // Each as dense as alone: 1920 / 1400 against 2560 / 1400.
        EXPECT_NEAR(static_cast<double>(overLaptop) / spawns, 1920.0 / 4480, 0.03) << "mode " << mode;
    }
}

TEST(SceneMonitors, FirefliesStayOnTheMonitors) {
    seedRandom(55);
    scene s = newScene(4480, 1440, modeFireflies);
    s.setMonitors(laptopBesideBig);
    settings current;
    current.Scenes = false;
    for (int f = 0; f < 1500; ++f) {
        s.advance(false, current, 0.08, 100 + f % 400, 200); // the cursor over the hidden corner
        for (const particle& p : s.particles) {
            if (p.spark) continue;
            ASSERT_NE(monitorAt(s.layout, p.x, p.y), nullptr)
                << "frame " << f << " at " << p.x << ", " << p.y;
        }
    }
    EXPECT_GT(s.particles.size(), 100u);
}

TEST(SceneMonitors, NothingIsKeptOrSettlesWhereNoMonitorShows) {
    // A small laptop at the top left, a larger screen right of it with a gap between.
    const std::vector<windowRect> monitors{{0, 0, 0, 960, 540}, {0, 1010, 0, 2290, 720}};
    for (int64_t mode = 0; mode < modeFireflies; ++mode) {
        seedRandom(99 + static_cast<uint64_t>(mode));
        scene s = newScene(2290, 720, mode);
        s.setMonitors(monitors);
        s.windows(std::vector<windowRect>{{5, 50, 600, 900, 700}, {6, 850, 300, 1200, 450}});
        settings current;
        for (int f = 0; f < 350; ++f) {
            s.advance(false, current, 0.08, 2000, 50);
            for (const particle& p : s.particles) {
                const bool strip = p.x >= 0 && p.x < 960 && p.y >= 570;
                const bool gap = p.x >= 960 && p.x < 1010 && p.y >= 0;
                ASSERT_FALSE(strip || gap)
                    << "mode " << mode << " frame " << f << " at " << p.x << ", " << p.y;
            }
        }
        for (const ledge& e : s.edges) {
            // The low window's ledge would lie under the laptop; the other's spans the gap.
            EXPECT_NE(e.id, 5u);
            if (e.id == 6) {
                EXPECT_TRUE(e.right <= 960 || e.left >= 1010) << e.left << " " << e.right;
            }
        }
        if (mode == modeSnow) {
            EXPECT_EQ(s.banks.size(), 3u) << "the window's ledges and both grounds";
        }
    }
}

TEST(SceneMonitors, SnowFromTheUpperMonitorLandsOnTheLowerGround) {
    seedRandom(3);
    scene s = newScene(1920, 2160, modeSnow);
    s.setMonitors(std::vector<windowRect>{{0, 0, 0, 1920, 1080}, {0, 0, 1080, 1920, 2160}});
    settings current;
    for (int f = 0; f < 900; ++f) s.advance(false, current, 0.08, 0, 0);
    ASSERT_EQ(s.banks.size(), 1u);
    EXPECT_EQ(s.banks.begin()->second.y, 2152);
    EXPECT_GT(s.banks.begin()->second.bins.size(), 200u);
}

} // namespace
} // namespace nivalo
