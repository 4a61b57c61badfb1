#include <gtest/gtest.h>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "winter_support.h"

namespace nivalo {
namespace {

using namespace wintertest;

TEST(Child, ArrivesOnASnowyLedgeAndBuildsOneThreeBallSnowmanInThreeTrips) {
    seedRandom(31);
    // Ledge 100..700 at y 300; the ground gets the falling snow, so the plow goes there.
    scene s = sceneWith({{9, 100, 300, 700, 700}});
    fillBank(s, 9, 300, 100, 700, 19);
    std::optional<snowChild> first;
    int arrivals = 0;
    bool wasHeadingHome = false;
    while (s.t < 60) {
        s.advance(false, scenesOn(), frame, 1500, 50);
        if (s.child && !first) {
            first = s.child;
            EXPECT_GE(s.t, 8);
            EXPECT_LT(s.t, 8 + frame);
        }
        if (first && !s.child) break;
        if (s.child) {
            if (wasHeadingHome && !s.child->headingHome) ++arrivals;
            wasHeadingHome = s.child->headingHome;
        }
    }
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->edge.id, 9u);
    EXPECT_EQ(first->x, 115);
    EXPECT_EQ(first->source, 115);
    EXPECT_GE(first->home, 100 + 0.44 * 600);
    EXPECT_LT(first->home, 672);
    EXPECT_EQ(arrivals, 2);
    ASSERT_FALSE(s.child.has_value());
    EXPECT_EQ(s.nextKid, s.t + 10);

    ASSERT_EQ(s.figures.size(), 1u);
    const decoration& f = s.figures[0];
    EXPECT_EQ(f.id, 9u);
    EXPECT_EQ(f.x, first->home);
    EXPECT_EQ(f.y, 300);
    ASSERT_EQ(f.masses.size(), 3u);
    // With ample snow it gathers 24 a second all the way home.
    const double trip = (first->home - 115) / 105;
    for (double m : f.masses) EXPECT_NEAR(m, 24 * trip, 24 * frame + 1e-9);
}

TEST(Child, ChoosesOnlyAWideSnowyLedgeWithoutThePlow) {
    struct ledgeCase {
        const char* what;
        double right;
        double snow;      // put in one bin at the ledge's left end
        double rightSnow; // put in the bin whose 7k is the ledge's right end
        bool plowThere;
        bool arrives;
    };
    const ledgeCase cases[] = {
        {"219.9 wide", 319.9, 40, 0, false, false},
        {"220 wide", 320, 40, 0, false, true},
        {"27.9 snow", 700, 27.9, 0, false, false},
        {"28 snow", 700, 28, 0, false, true},
        {"bin at the right end counts", 700, 18, 10, false, true},
        {"plow on the ledge", 700, 40, 0, true, false},
    };
    for (const ledgeCase& c : cases) {
        scene s = newScene(1920, 1080, modeSnow);
        s.edges = {{4, 100, c.right, 300}, {0, 0, 1920, 1072}};
        s.banks[4] = bank{4, 300, {{15, c.snow}}};
        if (c.rightSnow > 0) s.banks[4].bins[100] = c.rightSnow;
        if (c.plowThere) s.truck = plow{{4, 100, c.right, 300}, 116, 0};
        s.t = 8;
        s.moveChild(frame);
        EXPECT_EQ(s.child.has_value(), c.arrives) << c.what;
        EXPECT_EQ(s.nextKid, 12) << c.what;
    }
}

TEST(Child, HomeIsDrawnForEveryLedgeThatGetsThatFarEvenIfSkipped) {
    // Ledge 4 has snow but a snowman that blocks any home there; ledge 5 is free.
    auto make = [] {
        scene s = newScene(1920, 1080, modeSnow);
        s.edges = {{4, 100, 700, 300}, {5, 100, 700, 400}, {0, 0, 1920, 1072}};
        s.banks[4] = bank{4, 300, {{15, 40}}};
        s.banks[5] = bank{5, 400, {{15, 40}}};
        for (int i = 0; i < 10; ++i) s.figures.push_back({4, 360.0 + 40 * i, 300, {5}});
        s.t = 8;
        return s;
    };
    scene s = make();
    seedRandom(33);
    s.moveChild(frame);
    ASSERT_TRUE(s.child.has_value());
    EXPECT_EQ(s.child->edge.id, 5u);
    seedRandom(33);
    random(0, 1); // the draw spent on ledge 4
    EXPECT_EQ(s.child->home, random(100 + 0.44 * 600, 672));

    // With 24 figures no child comes, but the draws still happen.
    scene full = make();
    while (full.figures.size() < 24) full.figures.push_back({0, 10, 1072, {5}});
    full.moveChild(frame);
    EXPECT_FALSE(full.child.has_value());
    EXPECT_EQ(full.nextKid, 12);
}

TEST(Child, WalksGathersOnlyOnTheWayHomeAndLandsExactly) {
    scene s = sceneWith({{9, 100, 300, 700, 700}});
    fillBank(s, 9, 300, 100, 700, 19);
    s.child = snowChild{{9, 100, 700, 300}, 115, 400, 115, 0, 0, true, 0};
    s.moveChild(0);
    EXPECT_EQ(s.child->x, 115);
    EXPECT_EQ(s.child->mass, 0);
    s.moveChild(0.1);
    EXPECT_NEAR(s.child->x, 125.5, 1e-12);
    EXPECT_NEAR(s.child->mass, 2.4, 1e-12);
    s.moveChild(10); // far enough to cover the way: lands on home and arrives at once
    EXPECT_FALSE(s.child->headingHome);
    EXPECT_EQ(s.child->x, 400);
    EXPECT_EQ(s.child->mass, 0);
    EXPECT_EQ(s.child->stage, 1);
    ASSERT_EQ(s.figures.size(), 1u);
    const double banked = snowIn(s, 9, 0, 1000);
    s.moveChild(1);
    EXPECT_NEAR(s.child->x, 295, 1e-12);
    EXPECT_EQ(snowIn(s, 9, 0, 1000), banked); // walking back gathers nothing
}

TEST(Child, ALightTripSetsNothingDownButStillCounts) {
    scene s = sceneWith({{9, 100, 300, 700, 700}});
    s.banks[9] = bank{9, 300, {{40, 2.9}}}; // bins along the way: 2.9 in all
    s.child = snowChild{{9, 100, 700, 300}, 115, 400, 115, 0, 2, true, 0};
    s.t = 50;
    double gathered = 0;
    while (s.child) {
        gathered = s.child->mass;
        s.moveChild(0.1);
    }
    EXPECT_NEAR(gathered, 2.9, 1e-12);
    // The third arrival: gone, with nothing set down.
    EXPECT_TRUE(s.figures.empty());
    EXPECT_EQ(s.nextKid, 60);
}

TEST(Child, LeavesWhenItsGroundGoesOrTheScenesAreSwitchedOff) {
    scene s = sceneWith({{9, 100, 300, 700, 700}});
    s.child = snowChild{{9, 100, 700, 300}, 115, 400, 115, 0, 0, true, 0};
    s.nextKid = 12;
    s.windows(std::vector<windowRect>{{9, 100, 301, 700, 700}}); // moved down by a pixel
    s.moveChild(frame);
    EXPECT_FALSE(s.child.has_value());
    EXPECT_EQ(s.nextKid, 12);

    // Switching the extra animations off takes the child away at once; ball and plow stay.
    scene w = sceneWith({{9, 100, 300, 700, 700}});
    w.child = snowChild{{9, 100, 700, 300}, 115, 400, 115, 0, 0, true, 0};
    w.truck = plow{{0, 0, 1920, 1072}, 16, 0};
    w.ball = decoration{9, 500, 300, {5}};
    w.advance(true, scenesOff(), frame, 500, 300);
    EXPECT_FALSE(w.child.has_value());
    EXPECT_TRUE(w.truck.has_value());
    EXPECT_TRUE(w.ball.has_value());
}

} // namespace
} // namespace nivalo
