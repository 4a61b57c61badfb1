/*
 * Checks the scene model apart from the plow: what newScene holds, ledge support and anchor, and
 * the snow banks that addSnow fills and takeSnow empties. Banks are keyed by ledge id and keep the
 * y of the ledge that created them. Each bank maps a bin index k, whose bin starts at x 7k, to a
 * depth. The tests build banks either directly or through addSnow, and read them back in key order
 * through binsOf.
 */
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {
namespace {

// Id given to the non-ground ledge in these tests; the ground from newScene has id 0.
constexpr uint64_t win = 0x1234;

// The bins of a bank ordered by key, for comparisons.
std::map<int64_t, double> binsOf(const scene& s, uint64_t id) {
    // With no bank the result is an empty map, so lookups by key through operator[] read 0 rather
    // than failing.
    const auto found = s.banks.find(id);
    if (found == s.banks.end()) return {};
    return {found->second.bins.begin(), found->second.bins.end()};
}

TEST(SceneModel, NewSceneHoldsOnlyTheGround) {
    // For every mode the scene starts with one ground ledge spanning the width at y 1072, 8 above
    // the bottom. The ground is also the art ledge, and the timers start at nextPlow 21 and
    // nextKid 8.
    for (int64_t mode = 0; mode < modeCount; ++mode) {
        const scene s = newScene(1920, 1080, mode);
        EXPECT_EQ(s.width, 1920);
        EXPECT_EQ(s.height, 1080);
        EXPECT_EQ(s.mode, mode);
        ASSERT_EQ(s.edges.size(), 1u);
        const ledge& g = s.edges[0];
        EXPECT_EQ(g.id, 0u);
        EXPECT_EQ(g.left, 0);
        EXPECT_EQ(g.right, 1920);
        EXPECT_EQ(g.y, 1072);
        EXPECT_EQ(s.art.id, 0u);
        EXPECT_EQ(s.art.left, 0);
        EXPECT_EQ(s.art.right, 1920);
        EXPECT_EQ(s.art.y, 1072);
        EXPECT_TRUE(s.banks.empty());
        EXPECT_TRUE(s.positions.empty());
        EXPECT_TRUE(s.particles.empty());
        EXPECT_TRUE(s.figures.empty());
        EXPECT_FALSE(s.ball || s.child || s.truck);
        EXPECT_EQ(s.nextPlow, 21);
        EXPECT_EQ(s.nextKid, 8);
        EXPECT_EQ(s.t, 0);
        EXPECT_EQ(s.budget, 0);
        EXPECT_EQ(s.flash, 0);
        EXPECT_EQ(s.mouse.x, 0);
        EXPECT_EQ(s.mouse.y, 0);
    }
}

TEST(SceneModel, SupportNeedsExactYAndAcceptsTheEnds) {
    scene s = newScene(1920, 1080, modeSnow);
    s.edges.insert(s.edges.begin(), ledge{win, 100, 500, 200});
    struct row {
        uint64_t id;
        double x, y;
        bool held;
    };
    // Both ends count as held, y must match exactly, and an id only holds on its own ledge, so the
    // ground's id 0 fails at y 200.
    const row rows[] = {
        {win, 100, 200, true},     {win, 500, 200, true},      {win, 300, 200, true},
        {win, 99.999, 200, false}, {win, 500.001, 200, false}, {win, 300, 200.0000001, false},
        {win, 300, 199.99, false}, {win + 1, 300, 200, false}, {0, 0, 1072, true},
        {0, 1920, 1072, true},     {0, 300, 200, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(s.support(r.id, r.x, r.y), r.held) << r.id << " " << r.x << " " << r.y;
    EXPECT_FALSE(s.support(win, std::numeric_limits<double>::quiet_NaN(), 200));
}

TEST(SceneModel, AnchorIs36PercentAlongTheArt) {
    scene s = newScene(1920, 1080, modeRain);
    // The anchor is 0.36 of the art's width from its left end: 1920 × 0.36 = 691.2, and 100 + 0.36
    // × 500 = 280.
    EXPECT_DOUBLE_EQ(s.anchor(), 691.2);
    s.art = ledge{win, 100, 600, 300};
    EXPECT_DOUBLE_EQ(s.anchor(), 280);
}

TEST(Banks, AddSnowFillsTheBinTowardZeroAndCapsAt19) {
    seedRandom(3);
    scene s = newScene(1920, 1080, modeSnow);
    const ledge edge{win, 0, 500, 333};
    // x 6.9 lands in bin 0 because the index is x / 7 truncated; the first amount is drawn from
    // [0.75, 1.35).
    s.addSnow(edge, 6.9);
    ASSERT_EQ(s.banks.count(win), 1u);
    EXPECT_EQ(s.banks[win].id, win);
    EXPECT_EQ(s.banks[win].y, 333);
    const double first = binsOf(s, win)[0];
    EXPECT_GE(first, 0.75);
    EXPECT_LT(first, 1.35);
    s.addSnow(edge, 0);
    EXPECT_EQ(binsOf(s, win).size(), 1u);
    s.addSnow(edge, 7);
    EXPECT_EQ(binsOf(s, win).count(1), 1u);
    s.addSnow(edge, -3); // toward zero: still bin 0
    EXPECT_EQ(binsOf(s, win).size(), 2u);

    // 40 adds of at least 0.75 each give 30 or more, so bin 20 / 7 = 2 must have stopped at the
    // cap of 19.
    for (int i = 0; i < 40; ++i) s.addSnow(edge, 20);
    EXPECT_EQ(binsOf(s, win)[2], 19);

    // A later ledge at another y does not move the bank.
    s.addSnow(ledge{win, 0, 500, 50}, 30);
    EXPECT_EQ(s.banks[win].y, 333);
}

TEST(Banks, AddSnowDrawsOneAmount) {
    seedRandom(5);
    scene s = newScene(800, 600, modeSakura);
    // x 100 falls in bin 14. Reseeding and drawing one value must reproduce its depth, which shows
    // that addSnow makes exactly one draw.
    s.addSnow(ledge{0, 0, 800, 592}, 100);
    seedRandom(5);
    EXPECT_EQ(binsOf(s, 0)[14], random(0.75, 1.35));
}

// One takeSnow case: the bins before, the x, half-width and limit passed, the amount returned and
// the bins left.
struct takeCase {
    const char* name;
    std::map<int64_t, double> before;
    double x, half, limit;
    double taken;
    std::map<int64_t, double> after;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const takeCase& c, std::ostream* os) {
    *os << c.name;
}

class TakeSnow : public testing::TestWithParam<takeCase> {};

TEST_P(TakeSnow, TakesFromTheLeftUpToTheLimit) {
    const takeCase& c = GetParam();
    scene s = newScene(1920, 1080, modeSnow);
    s.banks[win] = bank{win, 200, {c.before.begin(), c.before.end()}};
    // The bins left must match the expected ones exactly in keys and within 1e-12 in depth.
    EXPECT_DOUBLE_EQ(s.takeSnow(win, c.x, c.half, c.limit), c.taken);
    const std::map<int64_t, double> after = binsOf(s, win);
    ASSERT_EQ(after.size(), c.after.size());
    for (const auto& [k, d] : c.after) {
        ASSERT_EQ(after.count(k), 1u) << "bin " << k;
        EXPECT_NEAR(after.at(k), d, 1e-12) << "bin " << k;
    }
}

// A limit far above any bank, so only the range bounds what is taken. From the cases: bins are
// taken from the left, and a bin left under a small least depth is deleted (0.02 remaining is
// deleted, 0.03 is kept). A zero, negative or NaN limit takes nothing. Range ends truncate toward
// zero, so −10 ± 4 covers bins −2 to 0.
const double big = 1e9;
INSTANTIATE_TEST_SUITE_P(
    Banks, TakeSnow,
    testing::Values(
        // x 70 +- 13 covers bins 8 to 11 and nothing outside.
        takeCase{"RangeIsBins8To11",
                 {{7, 1}, {8, 1}, {9, 2}, {11, 3}, {12, 1}},
                 70,
                 13,
                 big,
                 6,
                 {{7, 1}, {12, 1}}},
        takeCase{"LimitTakesFromTheFirstBinOnly", {{8, 5}, {9, 5}}, 70, 13, 1, 1, {{8, 4}, {9, 5}}},
        takeCase{"LeftmostTakenWholeFirst", {{8, 2}, {9, 5}}, 70, 13, 3, 3, {{9, 4}}},
        takeCase{"BelowLeastDepthIsDeleted", {{10, 0.5}}, 70, 0, 0.48, 0.48, {}},
        takeCase{"LeastDepthStays", {{10, 0.5}}, 70, 0, 0.47, 0.47, {{10, 0.03}}},
        takeCase{"ZeroLimitTakesNothing", {{10, 3}}, 70, 13, 0, 0, {{10, 3}}},
        takeCase{"NegativeLimitTakesNothing", {{10, 3}}, 70, 13, -1, 0, {{10, 3}}},
        takeCase{"NaNLimitTakesNothing",
                 {{10, 3}},
                 70,
                 13,
                 std::numeric_limits<double>::quiet_NaN(),
                 0,
                 {{10, 3}}},
        takeCase{"NegativeXRoundsTowardZero", {{-3, 1}, {-2, 2}, {-1, 2}, {0, 2}}, -10, 4, big, 6, {{-3, 1}}},
        takeCase{"HugeRangeStillEnds", {{-5, 1}, {3, 2}}, 0, 1e300, big, 3, {}},
        takeCase{"EmptyRangeBins", {{100, 2}}, 70, 13, big, 0, {{100, 2}}}),
    [](const testing::TestParamInfo<takeCase>& p) { return std::string(p.param.name); });

// Taking where there is no bank must not create one, and a bank with no bin in range must stay as
// it is.
TEST(Banks, TakeSnowWithoutABankOrBinCreatesNothing) {
    scene s = newScene(1920, 1080, modeSnow);
    EXPECT_EQ(s.takeSnow(win, 70, 13, 10), 0);
    EXPECT_TRUE(s.banks.empty());
    s.banks[win] = bank{win, 200, {{50, 1}}};
    EXPECT_EQ(s.takeSnow(win, 70, 13, 10), 0);
    EXPECT_EQ(binsOf(s, win).size(), 1u);
}

} // namespace
} // namespace nivalo
