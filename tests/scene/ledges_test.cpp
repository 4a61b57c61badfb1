/*
 * Checks how scene::windows turns a list of window rectangles, topmost first, into ledges.
 * Parameterized geometry cases pin which uncovered runs of each window's top edge survive, how
 * they are ordered by y and which ledge becomes the art ledge. Rescan cases pin how banks of snow
 * on changed ledges are thrown up as sparks, and which snowmen, ball, plow and child outlive a
 * scan. Property tests feed random and extreme rectangles and check the invariants any result
 * keeps. The ground ledge, id 0 at height minus 8, is expected last after every scan.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {
namespace {

using edgeTuple = std::tuple<uint64_t, double, double, double>; // id, left, right, y

// Flattening ledges to tuples lets a whole list be compared with one EXPECT_EQ and printed
// readably on failure.
std::vector<edgeTuple> tuplesOf(const std::vector<ledge>& edges) {
    std::vector<edgeTuple> out;
    for (const ledge& e : edges) out.emplace_back(e.id, e.left, e.right, e.y);
    return out;
}

edgeTuple tupleOf(const ledge& e) {
    return {e.id, e.left, e.right, e.y};
}

// 1072 is the 1080-high scene minus the 8-pixel ground margin.
const edgeTuple ground{0, 0, 1920, 1072};

// ---------------------------------------------------------------------------------------------
// Geometry: which ledges a list of windows gives on a 1920 x 1080 scene.

struct geometryCase {
    const char* name;
    std::vector<windowRect> rects; // topmost first
    std::vector<edgeTuple> edges;  // expected, ground included
    edgeTuple art;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const geometryCase& c, std::ostream* os) {
    *os << c.name;
}

class LedgeGeometry : public testing::TestWithParam<geometryCase> {};

// Each case makes a single scan on a fresh 1920 x 1080 scene, so no earlier state affects the
// result.
TEST_P(LedgeGeometry, GivesTheUncoveredRuns) {
    const geometryCase& c = GetParam();
    scene s = newScene(1920, 1080, modeSnow);
    s.windows(c.rects);
    EXPECT_EQ(tuplesOf(s.edges), c.edges);
    EXPECT_EQ(tupleOf(s.art), c.art);
}

// windowRect fields run id, left, top, right, bottom, while the ledge tuples run id, left, right,
// y.
const windowRect plain{7, 100, 200, 500, 400};

// A top of 27 or one at 1072 gives no ledge, while 28 and 1071 do; width 34 gives none and 35
// gives one. A front window hides a top edge when its top is at or above that edge and its bottom
// lies below it, so a bottom equal to the top hides nothing. Pieces left by covering or clipping
// are kept at 12 wide and dropped at 11, as in 100..112 against 489..500, or 1900..1920 against
// 1909..1920. A window too high to qualify still hides.
INSTANTIATE_TEST_SUITE_P(
    Ledges, LedgeGeometry,
    testing::Values(
        geometryCase{"NoWindows", {}, {ground}, ground},
        geometryCase{"OneWindow", {plain}, {{7, 100, 500, 200}, ground}, {7, 100, 500, 200}},
        geometryCase{"Top27GivesNone", {{7, 100, 27, 500, 400}}, {ground}, ground},
        geometryCase{"Top28GivesOne", {{7, 100, 28, 500, 400}}, {{7, 100, 500, 28}, ground}, ground},
        geometryCase{"TopAtGroundMarginGivesNone", {{7, 100, 1072, 500, 1200}}, {ground}, ground},
        geometryCase{"TopAboveGroundMarginGivesOne",
                     {{7, 100, 1071, 500, 1200}},
                     {{7, 100, 500, 1071}, ground},
                     {7, 100, 500, 1071}},
        geometryCase{"Width34GivesNone", {{7, 100, 200, 134, 400}}, {ground}, ground},
        geometryCase{"Width35GivesOne", {{7, 100, 200, 135, 400}}, {{7, 100, 135, 200}, ground}, ground},
        geometryCase{"CoverSplitsTheEdge",
                     {{1, 250, 150, 300, 250}, plain},
                     {{1, 250, 300, 150}, {7, 100, 250, 200}, {7, 300, 500, 200}, ground},
                     {7, 300, 500, 200}},
        geometryCase{"ShortRightPieceDropped",
                     {{1, 250, 150, 490, 250}, plain},
                     {{1, 250, 490, 150}, {7, 100, 250, 200}, ground},
                     {1, 250, 490, 150}},
        geometryCase{"Piece12Kept11Dropped",
                     {{1, 112, 150, 489, 250}, plain},
                     {{1, 112, 489, 150}, {7, 100, 112, 200}, ground},
                     {1, 112, 489, 150}},
        geometryCase{"BottomAtTopDoesNotHide",
                     {{1, 250, 150, 300, 200}, plain},
                     {{1, 250, 300, 150}, {7, 100, 500, 200}, ground},
                     {7, 100, 500, 200}},
        geometryCase{"SameTopHidesAndKeepsZOrder",
                     {{1, 250, 200, 300, 250}, plain},
                     {{1, 250, 300, 200}, {7, 100, 250, 200}, {7, 300, 500, 200}, ground},
                     {7, 300, 500, 200}},
        geometryCase{"BesideTheFrontWindowKeepsItsEdge",
                     {{1, 600, 100, 900, 800}, plain},
                     {{1, 600, 900, 100}, {7, 100, 500, 200}, ground},
                     {7, 100, 500, 200}},
        geometryCase{"SameTopInZOrder",
                     {{3, 900, 300, 1200, 400}, {2, 100, 300, 400, 400}},
                     {{3, 900, 1200, 300}, {2, 100, 400, 300}, ground},
                     {3, 900, 1200, 300}},
        geometryCase{"SortedByY",
                     {{3, 900, 600, 1200, 700}, {2, 100, 300, 400, 400}, {4, 1300, 450, 1700, 500}},
                     {{2, 100, 400, 300}, {4, 1300, 1700, 450}, {3, 900, 1200, 600}, ground},
                     {2, 100, 400, 300}},
        geometryCase{"NonQualifyingWindowStillHides",
                     {{1, 0, 10, 300, 900}, plain},
                     {{7, 300, 500, 200}, ground},
                     {7, 300, 500, 200}},
        geometryCase{"ClippedAtBothSides",
                     {{1, -50, 300, 60, 400}, {2, 1900, 400, 2100, 500}, {3, 1909, 500, 2100, 600}},
                     {{1, 0, 60, 300}, {2, 1900, 1920, 400}, ground},
                     ground},
        geometryCase{
            "WhollyOutsideGivesNone", {{1, -500, 300, 0, 400}, {2, 1920, 300, 2500, 400}}, {ground}, ground},
        geometryCase{"ClippedBeforeCovering",
                     {{1, -100, 100, 1800, 900}, {2, -300, 200, 2200, 900}},
                     {{1, 0, 1800, 100}, {2, 1800, 1920, 200}, ground},
                     ground},
        geometryCase{"ArtNeedsYAbove105", {{7, 100, 100, 900, 400}}, {{7, 100, 900, 100}, ground}, ground},
        geometryCase{"ArtNeedsLengthAbove185",
                     {{7, 100, 300, 285, 400}, {8, 100, 400, 286, 500}},
                     {{7, 100, 285, 300}, {8, 100, 286, 400}, ground},
                     {8, 100, 286, 400}},
        geometryCase{"ArtIsTheFirstInYOrder",
                     {{8, 1000, 500, 1500, 600}, {7, 100, 300, 600, 400}},
                     {{7, 100, 600, 300}, {8, 1000, 1500, 500}, ground},
                     {7, 100, 600, 300}},
        geometryCase{"EmptyOrInvertedFrontWindowHidesNothing",
                     {{1, 300, 150, 300, 250}, {2, 400, 150, 200, 250}, plain},
                     {{7, 100, 500, 200}, ground},
                     {7, 100, 500, 200}},
        geometryCase{"SameWindowTwice", {plain, plain}, {{7, 100, 500, 200}, ground}, {7, 100, 500, 200}}),
    [](const testing::TestParamInfo<geometryCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Reconciliation: what a rescan does to banks, snowmen, the ball and the plow.

constexpr uint64_t win = 42;

// The random triple every scatter draws, in its order.
struct sparkDraws {
    // Each spark takes exactly these three draws, in this order: vx offset, vy, radius.
    double vx, vy, r;
};
// Replays the spark draws after the same seed, so the test can split each spark's vx into the base
// speed and its own draw.
std::vector<sparkDraws> drawsAfterSeed(uint64_t seed, size_t count) {
    seedRandom(seed);
    std::vector<sparkDraws> out;
    for (size_t i = 0; i < count; ++i) {
        const double a = random(-50, 50);
        const double b = random(-85, -15);
        const double c = random(1, 3);
        out.push_back({a, b, c});
    }
    return out;
}

struct rescanCase {
    const char* name;
    std::vector<windowRect> first, second;
    size_t sparks;     // thrown up from the bank {0: 1.9, 3: 7, 5: 0.5, 9: 19}
    double baseSpeed;  // of every spark
    bool bankSurvives; // bank of win still present after the second scan
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const rescanCase& c, std::ostream* os) {
    *os << c.name;
}

class LedgeRescan : public testing::TestWithParam<rescanCase> {};

TEST_P(LedgeRescan, ThrowsUpStaleBanks) {
    const rescanCase& c = GetParam();
    scene s = newScene(1920, 1080, modeSnow);
    s.windows(c.first);
    // The bank sits at y 200, the top of at100, with 7-wide bins.
    s.banks[win] = bank{win, 200, {{0, 1.9}, {3, 7}, {5, 0.5}, {9, 19}}};
    s.banks[0] = bank{0, 1072, {{1, 5}, {2, 19}}};

    const uint64_t seed = 31;
    // Seeding just before the rescan makes drawsAfterSeed replay the exact draws the thrown-up
    // sparks consumed.
    seedRandom(seed);
    s.windows(c.second);

    EXPECT_EQ(s.banks.count(win) == 1, c.bankSurvives);
    ASSERT_EQ(s.banks.count(0), 1u) << "the ground's bank is never thrown";
    EXPECT_EQ(s.banks[0].bins.size(), 2u);
    ASSERT_EQ(s.particles.size(), c.sparks);
    std::multiset<double> xs;
    for (const particle& p : s.particles) {
        xs.insert(p.x);
        EXPECT_EQ(p.y, 200);
        EXPECT_TRUE(p.spark);
    }
    if (c.sparks > 0) {
        // Bin k throws its sparks from x = 7k: bin 0 with 1.9 gives one spark at 0, bins 3 (7) and
        // 9 (19) give four each at 21 and 63, and bin 5 with 0.5 gives none.
        EXPECT_EQ(xs, (std::multiset<double>{0, 21, 21, 21, 21, 63, 63, 63, 63}));
    }
    // Replaying the generator shows that each spark's speed is the base speed plus its own draw.
    const std::vector<sparkDraws> draws = drawsAfterSeed(seed, s.particles.size());
    for (size_t i = 0; i < s.particles.size(); ++i) {
        // vx is a sum, so it is compared with a tolerance of a few ulps; vy and r are the raw
        // draws and must match exactly.
        EXPECT_DOUBLE_EQ(s.particles[i].vx, c.baseSpeed + draws[i].vx);
        EXPECT_EQ(s.particles[i].vy, draws[i].vy);
        EXPECT_EQ(s.particles[i].r, draws[i].r);
    }
}

const windowRect at100{win, 100, 200, 500, 400};
// Window 77 lies in front with top 100 and bottom 900, so it hides at100's top edge at y 200
// across 0..1900.
const windowRect cover{77, 0, 100, 1900, 900};

// Expected base speeds are four times the horizontal move: 10 right gives 40, 30 left gives -120.
// A window at left 100 that closes or stops qualifying gives -400, one at left 0 gives 0, and so
// does a bank whose window was never scanned, as do moves down and resizes.
INSTANTIATE_TEST_SUITE_P(
    Ledges, LedgeRescan,
    testing::Values(rescanCase{"Unchanged", {at100}, {at100}, 0, 0, true},
                    rescanCase{"MovedRight10", {at100}, {{win, 110, 200, 510, 400}}, 9, 40, false},
                    rescanCase{"MovedLeft30", {at100}, {{win, 70, 200, 470, 400}}, 9, -120, false},
                    rescanCase{"MovedDown", {at100}, {{win, 100, 201, 500, 401}}, 9, 0, false},
                    rescanCase{"Resized", {at100}, {{win, 100, 200, 500, 401}}, 9, 0, false},
                    rescanCase{"Closed", {at100}, {}, 9, -400, false},
                    rescanCase{"ClosedAtLeft0", {{win, 0, 200, 500, 400}}, {}, 9, 0, false},
                    rescanCase{"NoLongerQualifies", {at100}, {{win, 100, 20, 500, 400}}, 9, -400, false},
                    rescanCase{"MerelyCoveredKeepsItsBank", {at100}, {cover, at100}, 0, 0, true},
                    rescanCase{"BankOfUnknownWindow", {}, {}, 9, 0, false}),
    [](const testing::TestParamInfo<rescanCase>& p) { return std::string(p.param.name); });

// Covering removes the ledge but keeps its bank while the window still qualifies, so the snow
// supports again once uncovered and nothing is thrown up.
TEST(LedgeRescan, CoveredSnowShowsAgainWhenUncovered) {
    scene s = newScene(1920, 1080, modeSnow);
    s.windows(std::vector{at100});
    s.addSnow(s.edges[0], 300);
    s.windows(std::vector{cover, at100});
    EXPECT_FALSE(s.support(win, 300, 200));
    s.windows(std::vector{at100});
    EXPECT_TRUE(s.support(win, 300, 200));
    EXPECT_EQ(s.banks.count(win), 1u);
    EXPECT_TRUE(s.particles.empty());
}

// Three bins of 19 would give more sparks than the 5 free slots, and the spray is expected to stop
// exactly at the limit.
TEST(LedgeRescan, ParticleLimitCutsTheSpray) {
    scene s = newScene(1920, 1080, modeSnow);
    s.windows(std::vector{at100});
    s.banks[win] = bank{win, 200, {{0, 19}, {1, 19}, {2, 19}}};
    s.particles.resize(particleLimit - 5);
    s.windows({});
    EXPECT_EQ(s.particles.size(), particleLimit);
}

TEST(LedgeRescan, DropsWhatLostItsLedge) {
    seedRandom(8);
    scene s = newScene(1920, 1080, modeSnow);
    s.windows(std::vector{at100});
    // The rescan leaves the runs 250..300 and 460..500 of the window uncovered.
    s.figures = {
        decoration{win, 150, 200, {3}}, // covered
        decoration{win, 250, 200, {2}}, // exactly at a run's left end: stays
        decoration{0, 900, 1072, {1}},  // on the ground: stays
        decoration{win, 400, 200, {4}}, // covered
        decoration{win, 300, 200, {5}}, // exactly at a run's right end: stays
        decoration{win, 480, 201, {6}}, // not at the ledge's y: dropped
    };
    // The ball at x 200 falls in the covered part 150..250, while the plow at 470 stays inside the
    // run 460..500.
    s.ball = decoration{win, 200, 200, {1}};
    s.truck = plow{ledge{win, 100, 500, 200}, 470, 3};
    // The child's ledge is covered too, yet it is expected to survive, because the rescan leaves
    // the child to check its own ledge.
    s.child = snowChild{};
    s.child->edge = ledge{win, 100, 500, 200};

    s.windows(std::vector{windowRect{9, 0, 150, 250, 300}, windowRect{10, 300, 150, 460, 300}, at100});

    // Survivors keep their earlier order: the snowmen at 250 and 900, then the one at 300.
    ASSERT_EQ(s.figures.size(), 3u);
    EXPECT_EQ(s.figures[0].masses[0], 2);
    EXPECT_EQ(s.figures[1].masses[0], 1);
    EXPECT_EQ(s.figures[2].masses[0], 5);
    EXPECT_FALSE(s.ball) << "the ball stood at 200, now covered";
    EXPECT_TRUE(s.truck) << "the plow at 470 still has ground";
    EXPECT_TRUE(s.child) << "the child checks its own ledge";
    // One spark 12 pixels above each dropped snowman's foot, base speed 0.
    ASSERT_EQ(s.particles.size(), 3u);
    const double xs[] = {150, 400, 480};
    // Foot y 200 gives 188 for the two covered snowmen, and the one standing at y 201 gives 189.
    const double ys[] = {188, 188, 189};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.particles[i].x, xs[i]);
        EXPECT_EQ(s.particles[i].y, ys[i]);
        EXPECT_GE(s.particles[i].vx, -50);
        EXPECT_LT(s.particles[i].vx, 50);
    }
}

TEST(LedgeRescan, PlowIsDroppedSilently) {
    scene s = newScene(1920, 1080, modeSnow);
    s.windows(std::vector{at100});
    s.truck = plow{ledge{win, 100, 500, 200}, 300, 3};
    // An unchanged rescan keeps the plow; moving the top down to 210 drops it with no sparks.
    s.windows(std::vector{at100});
    EXPECT_TRUE(s.truck);
    s.windows(std::vector{windowRect{win, 100, 210, 500, 400}});
    EXPECT_FALSE(s.truck);
    EXPECT_TRUE(s.particles.empty());

    s.ball = decoration{0, 50, 1072, {2}};
    s.windows({});
    EXPECT_TRUE(s.ball) << "the ground always holds";
}

// ---------------------------------------------------------------------------------------------
// Properties over random, partly hostile window lists.

int64_t hostileCoordinate(std::mt19937_64& g, int64_t width, int64_t height) {
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    // Specials mix int64 extremes and their neighbours with values on the thresholds the geometry
    // cases show: tops 27 and 28, the ground margin, and widths of 34 and 35.
    const int64_t specials[] = {lo, lo + 1, hi,    hi - 1,     0,          -1,  1,
                                27, 28,     width, height - 8, height - 9, -34, 35};
    // One coordinate in four is a special; the rest are uniform over -1500..4499.
    switch (g() % 4) {
    case 0:
        return specials[g() % std::size(specials)];
    default:
        return static_cast<int64_t>(g() % 6000) - 1500;
    }
}

windowRect randomRect(std::mt19937_64& g, int64_t width, int64_t height) {
    windowRect w;
    w.id = g() % 40; // repeats on purpose, and sometimes 0
    w.left = hostileCoordinate(g, width, height);
    w.top = hostileCoordinate(g, width, height);
    // Half the rectangles get fully hostile right and bottom corners, possibly inverted or
    // overflowing.
    if (g() % 2) {
        w.right = hostileCoordinate(g, width, height);
        w.bottom = hostileCoordinate(g, width, height);
    } else {
        // A plausible window near the first corner, so that many of them qualify.
        const int64_t base = std::clamp<int64_t>(w.left, -2000, 4000);
        const int64_t top = std::clamp<int64_t>(w.top, -2000, 4000);
        w.right = base + static_cast<int64_t>(g() % 900);
        w.bottom = top + static_cast<int64_t>(g() % 700);
    }
    return w;
}

// Restates the qualification rule the geometry cases pin: right > 0, left < width, top from 28 up
// to height minus 9, and width above 34.
bool qualifiesForTest(const windowRect& w, int64_t width, int64_t height) {
    // right > left, so the unsigned difference is the true width even for extreme edges.
    const bool wide = w.right > w.left && uint64_t(w.right) - uint64_t(w.left) > 34;
    return w.right > 0 && w.left < width && w.top > 27 && w.top < height - 8 && wide;
}

TEST(LedgeProperty, RandomWindowListsGiveSoundLedges) {
    std::mt19937_64 g(2024);
    seedRandom(2024);
    // The 100 x 60 scene puts the ground at 52, so few tops can qualify there.
    const int64_t sizes[][2] = {{1920, 1080}, {7680, 2160}, {640, 480}, {100, 60}};
    for (int round = 0; round < 400; ++round) {
        const int64_t width = sizes[round % 4][0];
        const int64_t height = sizes[round % 4][1];
        // The mode cycles with the round, so ledge results are checked under every mode.
        scene s = newScene(width, height, round % modeCount);
        for (int scan = 0; scan < 3; ++scan) {
            // From 0 to 59 rectangles per scan; an empty list must still leave the ground ledge.
            std::vector<windowRect> rects(g() % 60);
            for (windowRect& w : rects) w = randomRect(g, width, height);
            // Snow on whatever ledges there are, so that the next scan has banks to throw up.
            for (const ledge& e : s.edges) s.addSnow(e, (e.left + e.right) / 2);
            s.windows(rects);
            // Pairs of id and top from the qualifying windows, used to tie each ledge back to a
            // window edge.
            std::set<std::pair<uint64_t, double>> tops;
            for (const windowRect& w : rects)
                if (qualifiesForTest(w, width, height)) tops.insert({w.id, double(w.top)});

            ASSERT_FALSE(s.edges.empty());
            const ledge& last = s.edges.back();
            EXPECT_EQ(tupleOf(last), (edgeTuple{0, 0, double(width), double(height - 8)}));
            for (size_t i = 0; i + 1 < s.edges.size(); ++i) {
                const ledge& e = s.edges[i];
                ASSERT_TRUE(std::isfinite(e.left) && std::isfinite(e.right) && std::isfinite(e.y));
                EXPECT_LE(s.edges[i].y, s.edges[i + 1].y);
                EXPECT_GE(e.left, 0);
                EXPECT_LE(e.right, double(width));
                // Above 11 matches the rule that 12-wide pieces are kept and 11-wide ones dropped.
                EXPECT_GT(e.right - e.left, 11);
                EXPECT_LT(e.y, double(height - 8));
                EXPECT_GT(e.y, 27);
                // Every ledge lies on the top edge of a qualifying window of its id.
                EXPECT_EQ(tops.count({e.id, e.y}), 1u);
                EXPECT_EQ(s.positions.count(e.id), 1u);
            }
            // positions holds exactly the qualifying windows, the last copy of a repeated id.
            std::set<uint64_t> ids;
            for (const windowRect& w : rects)
                if (qualifiesForTest(w, width, height)) ids.insert(w.id);
            // Repeated ids collapse in both sets, so positions keeps one entry per qualifying id.
            EXPECT_EQ(s.positions.size(), ids.size());
            // art: the first ledge below y 105 longer than 185, else the ground.
            edgeTuple art = tupleOf(last);
            for (const ledge& e : s.edges) {
                if (e.y > 105 && e.right - e.left > 185) {
                    art = tupleOf(e);
                    break;
                }
            }
            EXPECT_EQ(tupleOf(s.art), art);
            // Sparks thrown from banks of extreme windows must still get finite positions and
            // speeds.
            for (const particle& p : s.particles) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.vx));
        }
    }
}

TEST(LedgeProperty, NoPointOfALedgeIsCoveredByAWindowInFront) {
    std::mt19937_64 g(77);
    for (int round = 0; round < 300; ++round) {
        std::vector<windowRect> rects(1 + g() % 25);
        for (size_t i = 0; i < rects.size(); ++i) {
            const int64_t left = static_cast<int64_t>(g() % 2000) - 40;
            const int64_t top = static_cast<int64_t>(g() % 1100);
            // Ids are i + 1, so a ledge's id minus 1 finds its window's index; every window is at
            // least 20 wide.
            rects[i] = {i + 1, left, top, left + 20 + static_cast<int64_t>(g() % 800),
                        top + static_cast<int64_t>(g() % 600)};
        }
        scene s = newScene(1920, 1080, modeSnow);
        s.windows(rects);
        for (const ledge& e : s.edges) {
            if (e.id == 0) continue;
            const size_t index = e.id - 1;
            // No run reaches under a window in front that hides this top edge.
            for (size_t j = 0; j < index; ++j) {
                const windowRect& o = rects[j];
                // The same hiding rule as the geometry cases: the front window's top at or above
                // this top edge and its bottom below it.
                const bool hides = o.top <= rects[index].top && rects[index].top < o.bottom;
                EXPECT_FALSE(hides && double(o.right) > e.left && e.right > double(o.left))
                    << "round " << round << " ledge of " << e.id << " under " << o.id;
            }
        }
        // Runs of one window are disjoint and in left-to-right order.
        for (size_t i = 0; i + 1 < s.edges.size(); ++i) {
            // Runs of one window share its id and y; they must not overlap and must come left to
            // right.
            const bool sameWindow = s.edges[i].id == s.edges[i + 1].id && s.edges[i].y == s.edges[i + 1].y;
            EXPECT_TRUE(!sameWindow || s.edges[i].right <= s.edges[i + 1].left);
        }
    }
}

TEST(LedgeProperty, ThousandsOfWindows) {
    std::mt19937_64 g(5);
    std::vector<windowRect> rects(3000);
    for (size_t i = 0; i < rects.size(); ++i) {
        const int64_t left = static_cast<int64_t>(g() % 3800) - 100;
        const int64_t top = static_cast<int64_t>(g() % 2200);
        // At most 29 pixels tall, so most windows are thin strips that cover little of those
        // behind them.
        rects[i] = {i + 100, left, top, left + 36 + static_cast<int64_t>(g() % 400),
                    top + static_cast<int64_t>(g() % 30)};
    }
    scene s = newScene(3840, 2160, modeSnow);
    s.windows(rects);
    // Many ledges must survive 3000 windows, and the ground must still come last.
    EXPECT_GT(s.edges.size(), 100u);
    EXPECT_EQ(s.edges.back().id, 0u);
}

} // namespace
} // namespace nivalo
