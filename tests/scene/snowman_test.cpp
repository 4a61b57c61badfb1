#include <gtest/gtest.h>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "winter_support.h"

namespace nivalo {
namespace {

using namespace wintertest;

// One window whose top edge is a ledge from 100 to 900 at y 300 (id 7).
scene oneLedge() {
    return sceneWith({{7, 100, 300, 900, 700}});
}

double ballMass(const scene& s) {
    return s.ball ? s.ball->masses.at(0) : -1;
}

TEST(Snowman, AltSweepRollsGathersAndSetsDownASnowman) {
    seedRandom(11);
    scene s = oneLedge();
    fillBank(s, 7, 300, 100, 900, 19);
    // Alt held just above the ledge: the first frame makes an empty ball, every later frame rolls
    // it 10 px to the right and it gathers 2.5 until it reaches 44.
    for (int i = 0; i <= 24; ++i) {
        s.advance(true, scenesOff(), frame, 150 + 10.0 * i, 295);
        ASSERT_TRUE(s.ball.has_value()) << i;
        EXPECT_EQ(s.ball->x, 150 + 10.0 * i);
        EXPECT_EQ(ballMass(s), std::min(44.0, 2.5 * i)) << i;
    }
    s.advance(false, scenesOff(), frame, 390, 295);
    EXPECT_FALSE(s.ball.has_value());
    ASSERT_EQ(s.figures.size(), 1u);
    EXPECT_EQ(s.figures[0].id, 7u);
    EXPECT_EQ(s.figures[0].x, 390);
    EXPECT_EQ(s.figures[0].y, 300);
    EXPECT_EQ(s.figures[0].masses, std::vector<double>{44});
}

TEST(Snowman, ThreeReleasesAtOneSpotStackAndAFourthStartsANewFigure) {
    seedRandom(12);
    scene s = oneLedge();
    fillBank(s, 7, 300, 100, 900, 19);
    const double releases[] = {420, 440, 400, 410};
    for (double at : releases) {
        for (int i = 0; i < 6; ++i) s.roll(true, at - 50 + 10.0 * i, 290); // ends exactly at `at`
        EXPECT_EQ(ballMass(s), 12.5);
        s.roll(false, at, 290);
    }
    ASSERT_EQ(s.figures.size(), 2u);
    EXPECT_EQ(s.figures[0].x, 420);
    EXPECT_EQ(s.figures[0].masses, (std::vector<double>{12.5, 12.5, 12.5}));
    EXPECT_EQ(s.figures[1].x, 410);
    EXPECT_EQ(s.figures[1].masses.size(), 1u);
}

TEST(Snowman, BallStartsOnlyWithinReachOfALedge) {
    struct cursorCase {
        double x, y;
        bool ball;
    };
    const cursorCase cases[] = {
        {500, 270, false},  {500, 270.1, true}, {500, 330, false},  {500, 329.9, true}, {112, 300, false},
        {112.1, 300, true}, {888, 300, false},  {887.9, 300, true}, {500, 1072, true},  {-5, 1072, false},
    };
    for (const cursorCase& c : cases) {
        scene s = oneLedge();
        s.roll(true, c.x, c.y);
        EXPECT_EQ(s.ball.has_value(), c.ball) << c.x << ", " << c.y;
        if (s.ball) {
            EXPECT_EQ(s.ball->x, c.x);
            EXPECT_EQ(ballMass(s), 0);
        }
    }
}

TEST(Snowman, BallStartsOnTheFirstLedgeInReach) {
    // The front window (id 2) has its top lower on the screen, so the ledge at 300 comes first.
    scene s = sceneWith({{2, 400, 310, 900, 700}, {1, 100, 300, 500, 700}});
    s.roll(true, 450, 305);
    ASSERT_TRUE(s.ball.has_value());
    EXPECT_EQ(s.ball->id, 1u);
    EXPECT_EQ(s.ball->y, 300);
}

TEST(Snowman, BallFollowsOnlyAlongItsLedgeAndPastTheSlack) {
    scene s = oneLedge();
    s.roll(true, 500, 300);
    // Creeping 0.2 px a frame moves the ball every second frame.
    for (int i = 1; i <= 4; ++i) {
        s.roll(true, 500 + 0.2 * i, 300);
        EXPECT_NEAR(s.ball->x, i % 2 == 0 ? 500 + 0.2 * i : 500 + 0.2 * (i - 1), 1e-9) << i;
    }
    const double at = s.ball->x;
    s.roll(true, 950, 300); // past the ledge's end
    EXPECT_EQ(s.ball->x, at);
    s.roll(true, 600, 365); // 65 below
    EXPECT_EQ(s.ball->x, at);
    s.roll(true, 600, 235.1); // 64.9 above
    EXPECT_EQ(s.ball->x, 600);
    s.roll(true, 900, 300); // the ledge's end is included
    EXPECT_EQ(s.ball->x, 900);
}

TEST(Snowman, BallJumpsAcrossACoveringWindowOntoTheOtherRun) {
    // Window 3 in front covers 400..600 of window 1's top edge, splitting it in two runs.
    scene s = sceneWith({{3, 400, 250, 600, 500}, {1, 100, 300, 900, 700}});
    s.roll(true, 350, 300);
    s.roll(true, 500, 300);
    EXPECT_EQ(s.ball->x, 350);
    s.roll(true, 650, 300);
    EXPECT_EQ(s.ball->x, 650);
}

TEST(Snowman, GatheringTakesOnlyWhatLiesNearAndStopsAt44) {
    scene s = oneLedge();
    for (int64_t k = 70; k <= 75; ++k) s.banks[7].bins[k] = 0.4;
    s.banks[7].id = 7;
    s.banks[7].y = 300;
    s.roll(true, 450, 300);
    s.roll(true, 500, 300); // bins 69..73 are in reach; 70..73 hold snow
    EXPECT_NEAR(ballMass(s), 1.6, 1e-12);
    EXPECT_NEAR(s.banks[7].bins.at(74), 0.4, 1e-12);

    s.ball->masses[0] = 43;
    fillBank(s, 7, 300, 100, 900, 19);
    s.roll(true, 600, 300);
    EXPECT_EQ(ballMass(s), 44);
    s.roll(true, 650, 300);
    EXPECT_EQ(ballMass(s), 44);
    EXPECT_EQ(snowIn(s, 7, 630, 670), 19.0 * 6); // a full ball takes nothing
}

TEST(Snowman, ReleaseKeepsOnlyBallsOfAtLeast3) {
    for (double mass : {2.99, 3.0}) {
        scene s = oneLedge();
        s.ball = decoration{7, 500, 300, {mass}};
        s.roll(false, 500, 300);
        EXPECT_FALSE(s.ball.has_value());
        EXPECT_EQ(s.figures.size(), mass >= 3 ? 1u : 0u) << mass;
    }
}

TEST(Snowman, PlaceBallStacksWithin39OnTheSameLedgeAndY) {
    struct placeCase {
        uint64_t id;
        double x, y;
        size_t figures;
    };
    const placeCase cases[] = {
        {7, 538, 300, 1}, {7, 462, 300, 1},   {7, 539, 300, 2},
        {7, 461, 300, 2}, {7, 500, 300.5, 2}, {8, 500, 300, 2},
    };
    for (const placeCase& c : cases) {
        scene s = oneLedge();
        s.figures.push_back({7, 500, 300, {10}});
        s.placeBall({c.id, c.x, c.y, {4}});
        ASSERT_EQ(s.figures.size(), c.figures) << c.x;
        if (c.figures == 1) {
            EXPECT_EQ(s.figures[0].masses, (std::vector<double>{10, 4}));
            EXPECT_EQ(s.figures[0].x, 500); // the figure keeps its place
        }
    }
}

TEST(Snowman, PlaceBallPassesOverFullFiguresAndRespectsTheFigureLimit) {
    scene s = oneLedge();
    s.figures.push_back({7, 500, 300, {10, 8, 6}});
    s.figures.push_back({7, 520, 300, {10, 8}});
    s.placeBall({7, 505, 300, {5}});
    EXPECT_EQ(s.figures[0].masses.size(), 3u);
    EXPECT_EQ(s.figures[1].masses, (std::vector<double>{10, 8, 5}));

    s.figures.clear();
    for (int i = 0; i < 24; ++i) s.figures.push_back({7, 100.0 + 30 * i, 300, {5, 4}});
    s.placeBall({7, 2000, 300, {5}}); // away from every figure: lost
    EXPECT_EQ(s.figures.size(), 24u);
    s.placeBall({7, 101, 300, {3}}); // onto a two-ball figure: still stacked
    EXPECT_EQ(s.figures[0].masses, (std::vector<double>{5, 4, 3}));
}

} // namespace
} // namespace nivalo
