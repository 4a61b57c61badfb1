#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "draw/pixels.h"
#include "pictures/frame.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

constexpr bgra opaqueFrost = opaque(frost);
constexpr bgra opaqueInk = opaque(ink);
constexpr bgra opaqueAmber = opaque(amber);
constexpr bgra opaqueBlossom = opaque(blossom);

bool same(const canvas& a, const canvas& b) {
    return a.bytes() == b.bytes() && std::memcmp(a.pix, b.pix, static_cast<size_t>(a.bytes())) == 0;
}

// A scene with only the ground ledge, built by hand so that drawing is tested on its own.
scene groundScene(int64_t mode, int64_t w, int64_t h) {
    scene s;
    s.width = w;
    s.height = h;
    s.mode = mode;
    s.edges = {ledge{0, 0, static_cast<double>(w), static_cast<double>(h - 8)}};
    s.art = s.edges.front();
    return s;
}

const settings noScenes{.Mode = 0, .Paused = false, .Density = 1, .Scenes = false};
const settings withScenes{};

TEST(Frame, EmptySceneClearsToTransparent) {
    for (int64_t mode = 0; mode < modeCount; ++mode) {
        scene s = groundScene(mode, 40, 30);
        canvas cv = newCanvas(40, 30);
        box(cv, frost, 0, 0, 40, 30); // last frame's leftovers
        draw(s, cv, noScenes);
        EXPECT_TRUE(blank(cv)) << "mode " << mode;
    }
}

TEST(Frame, FlashCoversTheCanvas) {
    const struct {
        double flash;
        bgra pixel;
    } cases[] = {{0.5, {127, 122, 114, 127}}, {3, opaqueFrost}};
    for (const auto& c : cases) {
        scene s = groundScene(modeRain, 20, 10);
        s.flash = c.flash;
        canvas cv = newCanvas(20, 10);
        draw(s, cv, noScenes);
        EXPECT_EQ(at(cv, 0, 0), c.pixel);
        EXPECT_EQ(at(cv, 19, 9), c.pixel);
    }
}

// A bank whose bin 10 (centre x = 73) lies at the end of a ledge.
scene pileScene(int64_t mode, double left, double right) {
    scene s = groundScene(mode, 120, 60);
    s.edges.insert(s.edges.begin(), ledge{5, left, right, 40});
    s.banks[5] = bank{5, 40, {{10, 6.0}}};
    return s;
}

bool paintedNear(const canvas& cv, int64_t x, int64_t y) {
    return at(cv, x, y)[3] != 0;
}

TEST(Frame, PileBinsAtTheLedgeEnds) {
    canvas cv = newCanvas(120, 60);
    // Centre exactly on the right end: drawn, trimmed to a sliver on the right.
    draw(pileScene(modeSnow, 10, 73), cv, noScenes);
    EXPECT_TRUE(paintedNear(cv, 73, 37));
    EXPECT_FALSE(paintedNear(cv, 75, 37));
    // Half a pixel short of it: not drawn at all.
    draw(pileScene(modeSnow, 10, 72.5), cv, noScenes);
    EXPECT_TRUE(blank(cv));
    // Centre exactly on the left end: drawn and not trimmed on that side.
    draw(pileScene(modeSnow, 73, 110), cv, noScenes);
    EXPECT_TRUE(paintedNear(cv, 69, 37));
    EXPECT_TRUE(paintedNear(cv, 77, 37));
    // Modes without a settled layer never draw banks.
    for (const int64_t mode : {modeRain, modeStarfall, modeFireflies}) {
        draw(pileScene(mode, 10, 110), cv, noScenes);
        EXPECT_TRUE(blank(cv)) << "mode " << mode;
    }
}

// The smoothed depth and each mode's shapes, checked against the primitive calls they stand for.
TEST(Frame, PileShapesFollowTheSmoothedDepth) {
    struct pileCase {
        const char* name;
        int64_t mode;
        std::unordered_map<int64_t, double> bins;
        void (*expected)(canvas&);
    };
    const pileCase cases[] = {
        {"deep snow is capped at 18",
         modeSnow,
         {{10, 20.0}},
         [](canvas& cv) {
             oval(cv, ice.alpha(0.79), 73, 40 - 0.39 * 18, 1, 0.55 * 18);
             oval(cv, frost, 73, 40 - 0.53 * 18, 1, 0.47 * 18);
         }},
        // Neighbours off this ledge still count: D = 0.92 * 2 + 0.14 * 4 + 0.14 * 3.
        {"neighbours smooth the depth",
         modeSnow,
         {{9, 4.0}, {10, 2.0}, {11, 3.0}},
         [](canvas& cv) {
             const double d = 0.92 * 2 + 0.14 * 4 + 0.14 * 3;
             oval(cv, ice.alpha(0.79), 73, 40 - 0.39 * d, 1, 0.55 * d);
             oval(cv, frost, 73, 40 - 0.53 * d, 1, 0.47 * d);
         }},
        {"thin snow keeps minimum radii",
         modeSnow,
         {{10, 1.0}},
         [](canvas& cv) {
             oval(cv, ice.alpha(0.79), 73, 40 - 0.39 * 0.92, 1, 1);
             oval(cv, frost, 73, 40 - 0.53 * 0.92, 1, 0.75);
         }},
        {"leaves",
         modeLeaves,
         {{10, 1.0}},
         [](canvas& cv) { oval(cv, amber.alpha(0.83), 73, 40 - 0.16 * 0.92, 4, 0.18 * 0.92 + 1.1); }},
        {"petals",
         modeSakura,
         {{10, 1.0}},
         [](canvas& cv) { oval(cv, blossom.alpha(0.8), 73, 40 - 0.16 * 0.92, 4, 0.16 * 0.92 + 1.1); }},
    };
    for (const auto& c : cases) {
        // The ledge covers only bin 10 (centre 73), and its right end trims the snow to rx = 1.
        scene s = groundScene(c.mode, 120, 60);
        s.edges.insert(s.edges.begin(), ledge{5, 70, 73.5, 40});
        s.banks[5] = bank{5, 40, c.bins};
        canvas cv = newCanvas(120, 60);
        draw(s, cv, noScenes);
        canvas expected = newCanvas(120, 60);
        c.expected(expected);
        EXPECT_TRUE(same(cv, expected)) << c.name;
    }
}

TEST(Frame, SnowmanBallsAreScaledAndOnlyThreeBallsGetAFace) {
    // Masses 40, 40, 40: radii 21.44, 15.44 (0.72 of the base) and 10.72 (0.5), head top at 24.79.
    scene s = groundScene(modeSnow, 100, 130);
    s.figures.push_back(decoration{0, 50, 120, {40, 40, 40}});
    canvas cv = newCanvas(100, 130);
    draw(s, cv, noScenes); // figures are drawn even without the extra animations
    EXPECT_FALSE(paintedNear(cv, 50, 22));
    EXPECT_TRUE(paintedNear(cv, 50, 26));
    EXPECT_EQ(at(cv, 46, 32), opaqueInk);     // left eye, 0.29 r left of the centre line
    EXPECT_EQ(at(cv, 52, 32), opaqueInk);     // right eye, 0.24 r right of it
    EXPECT_EQ(at(cv, 51, 36), opaqueAmber);   // carrot
    EXPECT_EQ(at(cv, 50, 44), opaqueBlossom); // scarf

    s.figures.front().masses = {40, 40};
    draw(s, cv, noScenes);
    for (int64_t i = 0; i < cv.w * cv.h; ++i) {
        const bgra p = at(cv, i % cv.w, i / cv.w);
        ASSERT_NE(p, opaqueInk) << "a two-ball figure has no face";
        ASSERT_NE(p, opaqueBlossom) << "a two-ball figure has no scarf";
    }
}

TEST(Frame, RolledBallIsASphereOfItsMass) {
    scene s = groundScene(modeSnow, 60, 60);
    s.ball = decoration{0, 30, 50, {25}};
    canvas cv = newCanvas(60, 60);
    draw(s, cv, noScenes);
    canvas expected = newCanvas(60, 60);
    sphere(expected, 30, 50, 18); // ballRadius(25)
    EXPECT_TRUE(same(cv, expected));
}

particle at(double x, double y) {
    particle p;
    p.x = x;
    p.y = y;
    p.r = 3;
    return p;
}

TEST(Frame, SparkAlphaFollowsLife) {
    const struct {
        double life;
        bgra centre;
    } cases[] = {{1.5, opaqueFrost},
                 {1, opaqueFrost},
                 {0.5, {127, 122, 114, 127}},
                 {0, {0, 0, 0, 0}},
                 {-1, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        scene s = groundScene(modeFireflies, 20, 20); // sparks look the same in every mode
        particle p = at(10.5, 10.5);
        p.spark = true;
        p.life = c.life;
        s.particles.push_back(p);
        canvas cv = newCanvas(20, 20);
        draw(s, cv, noScenes);
        EXPECT_EQ(at(cv, 10, 10), c.centre) << "life " << c.life;
    }
}

TEST(Frame, StarfallTrailBrightensTowardTheGlowingHead) {
    scene s = groundScene(modeStarfall, 80, 80);
    particle p = at(60.5, 40.5);
    p.r = 1;
    p.vx = 300; // the trail's three lines reach back 10.2, 20.4 and 30.6 pixels
    s.particles.push_back(p);
    canvas cv = newCanvas(80, 80);
    draw(s, cv, noScenes);
    const int oneLine = at(cv, 35, 40)[3];
    const int threeLines = at(cv, 53, 40)[3];
    EXPECT_GT(oneLine, 0);
    EXPECT_GT(threeLines, oneLine);
    EXPECT_EQ(at(cv, 28, 40)[3], 0);   // beyond the longest line
    EXPECT_GE(at(cv, 60, 40)[3], 239); // the glow's core at intensity 0.94
}

TEST(Frame, LeafAndPetalTonesUseTheirTableWithAlpha229) {
    const struct {
        int64_t mode;
        int64_t tone;
        bgra centre;
    } cases[] = {
        {modeLeaves, 0, {57, 159, 229, 229}},  {modeLeaves, 1, {40, 93, 198, 229}},
        {modeLeaves, 2, {44, 59, 191, 229}},   {modeSakura, 0, {163, 132, 229, 229}},
        {modeSakura, 1, {198, 170, 229, 229}}, {modeSakura, 2, {212, 205, 229, 229}},
        {modeSakura, 9, {212, 205, 229, 229}}, // a tone off the table is clamped, never read past it
    };
    for (const auto& c : cases) {
        scene s = groundScene(c.mode, 20, 20);
        particle p = at(10.5, 10.5);
        p.r = 6;
        p.tone = c.tone;
        s.particles.push_back(p);
        canvas cv = newCanvas(20, 20);
        draw(s, cv, noScenes);
        EXPECT_EQ(at(cv, 10, 10), c.centre) << "mode " << c.mode << " tone " << c.tone;
    }
}

TEST(Frame, SnowflakeIsADotUpToRadius2Point8AndAStarAbove) {
    const struct {
        double r;
        int below;
    } cases[] = {{2.8, 168}, {3.0, 0}}; // (x, y + 2) lies inside a dot but between a star's arms
    for (const auto& c : cases) {
        scene s = groundScene(modeSnow, 40, 40);
        particle p = at(20.5, 20.5);
        p.r = c.r;
        s.particles.push_back(p);
        canvas cv = newCanvas(40, 40);
        draw(s, cv, noScenes);
        EXPECT_EQ(at(cv, 20, 22)[3], c.below) << "r " << c.r;
        EXPECT_GT(at(cv, 22, 20)[3], 0) << "r " << c.r;
    }
}

TEST(Frame, RainStreaksAndFirefliesGlow) {
    scene rain = groundScene(modeRain, 40, 60);
    particle drop = at(20.5, 40.5);
    drop.r = 1;
    drop.vy = 1000; // streak reaches 22 pixels back
    rain.particles.push_back(drop);
    canvas cv = newCanvas(40, 60);
    draw(rain, cv, noScenes);
    EXPECT_GT(at(cv, 20, 30)[3], 0);
    EXPECT_EQ(at(cv, 20, 15)[3], 0);
    EXPECT_EQ(at(cv, 20, 43)[3], 0);

    scene flies = groundScene(modeFireflies, 40, 40);
    particle fly = at(20, 20);
    fly.r = 2;
    fly.phase = 1;
    flies.particles.push_back(fly);
    cv = newCanvas(40, 40);
    draw(flies, cv, noScenes);
    canvas expected = newCanvas(40, 40);
    light(expected, amber, 20, 20, 7.8, 0.45 + 0.44 * std::sin(1.7));
    EXPECT_TRUE(same(cv, expected));
}

TEST(Frame, ScenesFlagSwitchesTheScenery) {
    scene s = groundScene(modeFireflies, 200, 100); // the lantern stands on the ground ledge
    canvas cv = newCanvas(200, 100);
    draw(s, cv, withScenes);
    EXPECT_FALSE(blank(cv));
    draw(s, cv, noScenes);
    EXPECT_TRUE(blank(cv));
}

} // namespace
} // namespace nivalo
