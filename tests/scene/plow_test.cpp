/*
 * Drives a scene's snow plow through callPlow and movePlow and checks where it is sent, what it
 * clears and how it sprays its load. callPlow(forced) picks a ledge, puts the truck 16 past the
 * ledge's left end and schedules the next automatic run 30 after s.t. Each movePlow then drives
 * the truck, takes snow and snowmen within its reach into its load, and turns load into spark
 * particles. When the truck reaches the end of its run it is reset. Most tests seed the random
 * source first so that drawn amounts repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "winter_support.h"

namespace nivalo {
namespace {

using namespace wintertest;

// Counts only particles flagged as sparks, so the plow's spray can be measured per frame as the
// difference in this count.
size_t sparkCount(const scene& s) {
    return static_cast<size_t>(
        std::count_if(s.particles.begin(), s.particles.end(), [](const particle& p) { return p.spark; }));
}

TEST(Plow, CalledPlowClearsTheLedgeKnocksOverASnowmanChasesTheChildAndSpraysItsLoad) {
    seedRandom(21);
    scene s = sceneWith({{5, 100, 300, 800, 700}}); // ledge 100..800 at y 300
    fillBank(s, 5, 300, 100, 800, 5);
    fillBank(s, 5, 300, 800, 900, 5); // beyond the ledge's end: out of the plow's reach
    s.figures.push_back({5, 400, 300, {10, 8, 6}});
    s.figures.push_back({0, 400, 1072, {10}}); // same x on the ground: untouched
    s.child = snowChild{{5, 100, 800, 300}, 600, 700, 115, 0, 0, true, 0};
    // Total snow on the ledge before the run, compared with what is left afterwards to get how
    // much the truck took.
    const double before = snowIn(s, 5, 0, 2000);

    s.callPlow(true);
    ASSERT_TRUE(s.truck.has_value());
    EXPECT_EQ(s.truck->edge.id, 5u);
    // 100 + 16: the truck starts 16 past the ledge's left end, and with t at 0 the next automatic
    // run is due at 30.
    EXPECT_EQ(s.truck->x, 116);
    EXPECT_EQ(s.nextPlow, 30);

    bool figureGone = false;
    bool childGone = false;
    while (s.truck) {
        const size_t sparksBefore = sparkCount(s);
        // The truck's expected position after this frame's move, at 95 per unit of frame time; the
        // reach checks below are keyed to it.
        const double x = s.truck->x + 95 * frame;
        s.movePlow(false, frame);
        const size_t sprayed = sparkCount(s) - sparksBefore;
        // The last frame is left out because at the end of the run the whole remaining load is
        // sprayed at once.
        if (s.truck) {
            EXPECT_LE(sprayed, 3u); // while driving at most 3 a frame
        }
        // The ledge snowman at 400 must vanish exactly when x passes 363, and the ground one at
        // the same x never does.
        EXPECT_EQ(s.figures.size() == 1, x > 400 - 37) << x;
        if (!figureGone && s.figures.size() == 1) figureGone = true;
        // The child standing at 600 is expected to be removed exactly when x passes 564.
        EXPECT_EQ(!s.child.has_value(), x > 600 - 36) << x;
        if (!s.child) childGone = true;
    }
    EXPECT_TRUE(figureGone);
    EXPECT_TRUE(childGone);
    ASSERT_EQ(s.figures.size(), 1u);
    EXPECT_EQ(s.figures[0].id, 0u);

    EXPECT_EQ(snowIn(s, 5, 140, 800), 0); // everything it passed over is cleared
    EXPECT_EQ(snowIn(s, 5, 805, 900), 5.0 * 14);
    // Every whole unit of snow and snowman it took came out as one spark; a fraction is lost.
    const double taken = before - snowIn(s, 5, 0, 2000) + 24;
    const auto sparks = static_cast<double>(sparkCount(s));
    // taken also counts the knocked-over snowman's parts, 10 + 8 + 6 = 24, so the spark count must
    // equal taken rounded down.
    EXPECT_GE(taken - sparks, 0);
    EXPECT_LT(taken - sparks, 1);
    for (const particle& p : s.particles) {
        // Every spark starts at y 296, 4 above the ledge at 300, with a horizontal speed in [25,
        // 125).
        EXPECT_EQ(p.y, 296);
        EXPECT_GE(p.vx, 25);
        EXPECT_LT(p.vx, 125);
    }
}

TEST(Plow, LoadIsSprayedThreeAFrameAboveThe31AndWhollyAtTheEnd) {
    seedRandom(22);
    scene s = sceneWith({{5, 100, 300, 800, 700}});
    s.truck = plow{{5, 100, 800, 300}, 300, 40};
    // A load of 40 loses 3 a frame, giving 37, 34 and 31, then stays at 31 because spraying only
    // happens above 31; that makes 9 sparks in all.
    const double loads[] = {37, 34, 31, 31};
    for (double expected : loads) {
        s.movePlow(false, frame);
        EXPECT_EQ(s.truck->load, expected);
    }
    EXPECT_EQ(s.particles.size(), 9u);

    s.particles.clear();
    // A load of 2.7 whose move reaches the run's end sprays its 2 whole units as 2 sparks, and the
    // truck is removed.
    s.truck = plow{{5, 100, 800, 300}, 775, 2.7};
    s.movePlow(false, frame); // reaches 800 - 24
    EXPECT_FALSE(s.truck.has_value());
    EXPECT_EQ(s.particles.size(), 2u);
}

TEST(Plow, EndOfRunSpraysEverythingEvenAHugeLoadWithoutOverrunningTheLimit) {
    scene s = sceneWith({{5, 100, 300, 800, 700}});
    // A load of 1e18 would far exceed the particle count, so the final spray is expected to stop
    // at particleLimit.
    s.truck = plow{{5, 100, 800, 300}, 790, 1e18};
    s.movePlow(false, frame);
    EXPECT_FALSE(s.truck.has_value());
    EXPECT_EQ(s.particles.size(), particleLimit);
}

TEST(Plow, DispatchPicksTheBestWideLedge) {
    struct ledgeSetup {
        uint64_t id;
        double left, right, y, snow; // snow spread over bins from left
    };
    struct dispatchCase {
        const char* what;
        std::vector<ledgeSetup> ledges;
        bool forced;
        int64_t chosen; // index into ledges, -1 for none
    };
    // The cases fix these rules. A ledge needs a width of at least 125 and at least 27 snow unless
    // the call is forced. A window ledge beats the ground unless the ground has more than 55
    // extra: 27 + 55 = 82, so 80 loses and 82.5 wins. Equal snow goes to the smaller y. A forced
    // call with no snow takes the first window ledge that is wide enough, so ledge 1, at 50 wide,
    // is skipped.
    const std::vector<dispatchCase> cases = {
        {"125 wide qualifies", {{1, 100, 225, 200, 30}}, false, 0},
        {"124.9 wide does not", {{1, 100, 224.9, 200, 30}}, false, -1},
        {"exactly 27 snow qualifies", {{1, 100, 400, 200, 27}}, false, 0},
        {"26.9 snow does not", {{1, 100, 400, 200, 26.9}}, false, -1},
        {"26.9 snow forced", {{1, 100, 400, 200, 26.9}}, true, 0},
        {"window bonus beats ground", {{1, 100, 400, 200, 27}, {0, 0, 1920, 1072, 80}}, false, 0},
        {"ground beats window by more than 55", {{1, 100, 400, 200, 27}, {0, 0, 1920, 1072, 82.5}}, false, 1},
        {"tie goes to the higher ledge", {{1, 100, 400, 200, 40}, {2, 100, 400, 250, 40}}, false, 0},
        {"no snow, forced: first window ledge",
         {{1, 100, 150, 200, 0}, {2, 100, 400, 250, 0}, {0, 0, 1920, 1072, 0}},
         true,
         1},
    };
    for (const dispatchCase& c : cases) {
        scene s = newScene(1920, 1080, modeSnow);
        s.edges.clear();
        for (const ledgeSetup& l : c.ledges) {
            s.edges.push_back({l.id, l.left, l.right, l.y});
            // Whole bins of 9 starting at the ledge's left end, then the remainder.
            double rest = l.snow;
            bank& b = s.banks[l.id];
            b.id = l.id;
            b.y = l.y;
            // Starts at the first bin whose left edge 7k is not left of the ledge: left 100 gives
            // k = 15 (x 105), and left 0 gives k = 0.
            for (auto k = static_cast<int64_t>(l.left / 7) + (l.left > 0 ? 1 : 0); rest > 0; ++k) {
                b.bins[k] = std::min(rest, 9.0);
                rest -= b.bins[k];
            }
        }
        s.t = 50;
        s.callPlow(c.forced);
        if (c.chosen < 0) {
            EXPECT_FALSE(s.truck.has_value()) << c.what;
            // A failed callPlow leaves nextPlow at the value newScene gave it.
            EXPECT_EQ(s.nextPlow, 21) << c.what;
            continue;
        }
        ASSERT_TRUE(s.truck.has_value()) << c.what;
        const ledgeSetup& l = c.ledges[static_cast<size_t>(c.chosen)];
        EXPECT_EQ(s.truck->edge.id, l.id) << c.what;
        EXPECT_EQ(s.truck->edge.y, l.y) << c.what;
        EXPECT_EQ(s.truck->x, l.left + 16) << c.what;
        // Dispatching at t 50 sets the next automatic run to 50 + 30.
        EXPECT_EQ(s.nextPlow, 80) << c.what;
    }
}

TEST(Plow, SnowCountsOnlyBinsStartingWithinTheLedge) {
    scene s = newScene(1920, 1080, modeSnow);
    s.edges = {{1, 140, 700, 200}, {0, 0, 1920, 1072}};
    s.banks[1] = bank{1, 200, {{20, 20}, {100, 19}, {19, 19}}}; // 7k = 140, 700 and 133
    s.callPlow(false);
    EXPECT_FALSE(s.truck.has_value()); // only 20 lies within [140, 700)
    // Bin 21 starts at 147, inside the ledge, and raises the counted snow to 20 + 7 = 27, which
    // qualifies.
    s.banks[1].bins[21] = 7;
    s.callPlow(false);
    EXPECT_TRUE(s.truck.has_value());
}

TEST(Plow, AutomaticDispatchAvoidsTheChildAndTheBallButTheCalledOneDoesNot) {
    // Ledge 1 holds more snow, but the child or the ball is on it, so only the automatic dispatch
    // turns to ledge 2.
    for (bool byChild : {true, false}) {
        scene s = sceneWith({{1, 100, 200, 800, 300}, {2, 100, 400, 500, 700}});
        fillBank(s, 1, 200, 100, 800, 5);
        fillBank(s, 2, 400, 100, 500, 1);
        if (byChild)
            s.child = snowChild{{1, 100, 800, 200}, 115, 600, 115, 0, 0, true, 0};
        else
            s.ball = decoration{1, 500, 200, {0}};
        s.callPlow(false);
        ASSERT_TRUE(s.truck.has_value());
        EXPECT_EQ(s.truck->edge.id, 2u);
        s.truck.reset();
        s.callPlow(true);
        EXPECT_EQ(s.truck->edge.id, 1u);
    }
}

TEST(Plow, AutomaticAttemptsComeEveryTwoSecondsOnlyWithScenesOn) {
    scene s = sceneWith({{1, 100, 200, 800, 700}});
    s.t = 25;
    s.movePlow(false, frame);
    EXPECT_EQ(s.nextPlow, 21); // extra animations off: no attempt at all
    s.movePlow(true, frame);
    EXPECT_FALSE(s.truck.has_value()); // no snow anywhere
    // With scenes on and nothing to clear, the failed attempt is retried 2 later, at 27.
    EXPECT_EQ(s.nextPlow, 27);
    fillBank(s, 1, 200, 100, 800, 1);
    // At 26.9 the attempt is not yet due; at exactly 27 it is, and the next run is then due at 27
    // + 30.
    s.t = 26.9;
    s.movePlow(true, frame);
    EXPECT_FALSE(s.truck.has_value());
    s.t = 27;
    s.movePlow(true, frame);
    ASSERT_TRUE(s.truck.has_value());
    EXPECT_EQ(s.truck->x, 116); // the dispatching frame does not drive
    EXPECT_EQ(s.nextPlow, 57);
}

TEST(Plow, OnlySnowmenOfItsOwnLedgeAreKnockedOverAndTheOthersKeepTheirOrder) {
    scene s = sceneWith({{5, 100, 300, 800, 700}});
    s.figures = {{5, 200, 300, {3}}, {6, 150, 300, {4}}, {5, 150, 999, {5}}, {5, 600, 300, {6}}};
    s.truck = plow{{5, 100, 800, 300}, 116, 0};
    s.movePlow(false, 0); // reach 133 +- 20: only the figure at 150 of ledge 5 (whatever its y)
    ASSERT_EQ(s.figures.size(), 3u);
    EXPECT_EQ(s.figures[0].x, 200);
    // Removing the figure at index 2 keeps the survivors in their original order.
    EXPECT_EQ(s.figures[1].id, 6u);
    EXPECT_EQ(s.figures[2].x, 600);
    // The removed figure's single part of 5 becomes the whole load.
    EXPECT_EQ(s.truck->load, 5);
}

} // namespace
} // namespace nivalo
