/*
 * Tests scene::advance, the per-frame step, one behaviour at a time: emission rates and the
 * fractional budget, lightning, landing on ledges with splash sparks, settling into snow banks,
 * culling, firefly wrapping and chasing, the cursor's push and brush-off, wild inputs, and storage
 * reuse. The helpers build scenes whose outcome can be read directly. landingScene gives hand-made
 * ledges and no emission, drop gives a plain particle, and countEmitted steps frames while marking
 * what it has counted. Tests whose results depend on random draws call seedRandom before building
 * their scenes, so each run sees the same draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "winter_support.h"

namespace nivalo {
namespace {

using namespace wintertest;

// countEmitted stamps every particle it counts with this tone and skips stamped ones later, so a
// particle is counted once however many frames it lives.
constexpr int64_t marked = 99; // a tone no emitted particle has

// The settings' own mode is left at 0; in these tests the scene's mode, from newScene, decides
// what is emitted.
settings withDensity(int64_t density, bool scenes = false) {
    return settings{0, false, density, scenes};
}

// A particle at rest that moves in straight lines in rain and starfall.
particle drop(double x, double y, double vx = 0, double vy = 0) {
    return {x, y, vx, vy, 1, 0, 10, 1, false};
}

// Emitted particles over `seconds`, counted as the unmarked weather particles after each frame.
int64_t countEmitted(scene& s, const settings& st, double seconds) {
    // The cursor at (-5000, -5000) stays far from everything, so nothing is pushed or brushed.
    // Sparks are skipped because splashes are not emission.
    int64_t emitted = 0;
    // The loop may run past `seconds` by part of a frame, which is why callers compare against the
    // rate times s.t and not times `seconds`.
    while (s.t < seconds) {
        s.advance(false, st, frame, -5000, -5000);
        for (particle& p : s.particles) {
            if (p.spark || p.tone == marked) continue;
            ++emitted;
            p.tone = marked;
        }
    }
    return emitted;
}

TEST(Advance, EmissionFollowsModeDensityAndWidth) {
    struct rateCase {
        int64_t mode, density, width;
        double perSecond;
    };
    // Worked rates: snow at density 1 and width 1920 gives 92 * 1920 / 1400, about 126.2 a second.
    // Width 600 gives 46 and not about 39.4, and 3840 gives 220.8 and not about 252.3, so the
    // width factor is held between 0.5 and 2.4 of the 1400-pixel rate. Density 0 scales by 0.48
    // and density 2 by 1.7.
    const rateCase cases[] = {
        {modeSnow, 1, 1920, 92 * 1920 / 1400.0},
        {modeSnow, 1, 600, 46},
        {modeSnow, 1, 3840, 220.8},
        {modeRain, 2, 1400, 138 * 1.7},
        {modeLeaves, 0, 1400, 30 * 0.48},
        {modeSakura, 2, 1000, 40 * 1.7 * 1000 / 1400.0},
        {modeStarfall, 0, 1400, 4.3 * 0.48},
        {modeFireflies, 1, 2000, 10 * 2000 / 1400.0},
    };
    seedRandom(41);
    for (const rateCase& c : cases) {
        scene s = newScene(c.width, 1080, c.mode);
        const int64_t emitted = countEmitted(s, withDensity(c.density), 10);
        // A tolerance of one particle over about ten seconds only passes if emission accumulates a
        // fractional budget rather than drawing random counts.
        EXPECT_NEAR(static_cast<double>(emitted), c.perSecond * s.t, 1.0) << c.mode << " " << c.width;
    }
}

TEST(Advance, UnknownModeOrDensityEmitsNothing) {
    // Densities -1 and 3 and modes -1 and modeCount are all out of range.
    const std::pair<int64_t, int64_t> cases[] = {{modeSnow, -1}, {modeSnow, 3}, {-1, 1}, {modeCount, 1}};
    for (auto [mode, density] : cases) {
        scene s = newScene(1920, 1080, mode);
        EXPECT_EQ(countEmitted(s, withDensity(density), 2), 0) << mode << " " << density;
        // The budget must stay at zero too, so nothing is saved up for a later valid mode.
        EXPECT_EQ(s.budget, 0);
    }
}

TEST(Advance, BudgetKeepsTheFractionAndIsUsedUpAtTheLimit) {
    scene s = newScene(1400, 1080, modeSnow);
    // Worked: 0.6 plus 92 a second over 0.5 / 92 s adds 0.5, giving 1.1. One particle comes out
    // and 0.1 is kept.
    s.budget = 0.6;
    s.advance(false, withDensity(1), 0.5 / 92, -5000, -5000);
    EXPECT_EQ(s.particles.size(), 1u);
    EXPECT_NEAR(s.budget, 0.1, 1e-12);

    scene full = newScene(1400, 1080, modeSnow);
    // Already at particleLimit, no particle can be added, yet the huge budget must still shrink to
    // its fraction. The 0.2 tolerance is there because doubles near 1e15 are spaced 0.125 apart,
    // so 0.7 is not held exactly.
    full.particles.assign(particleLimit, drop(500, 500, 0, 40));
    full.budget = 1e15 + 0.7;
    full.advance(false, withDensity(1), 0, -5000, -5000);
    EXPECT_EQ(full.particles.size(), particleLimit);
    EXPECT_NEAR(full.budget, 0.7, 0.2);
}

TEST(Advance, LightningStrikesOnlyInRainAtAboutOneIn24Seconds) {
    seedRandom(42);
    for (int64_t mode = 0; mode < modeCount; ++mode) {
        scene s = newScene(600, 400, mode);
        // With no strike, 0.1 fades to 0.035 in 0.1 s, a fade of 0.65 a second. A rain strike
        // instead sets 0.16 and fades 0.065 in the same step.
        s.flash = 0.1; // any earlier flash only fades
        s.advance(false, withDensity(0), 0.1, 0, 0);
        EXPECT_NEAR(s.flash, mode == modeRain && s.flash > 0.1 ? 0.16 - 0.065 : 0.035, 1e-12) << mode;
        s.flash = 0;
        int strikes = 0;
        double highest = 0;
        // Rain runs 1200 s so that one strike in about 24 s gives some 50 strikes; the other modes
        // only need to show none.
        const double seconds = mode == modeRain ? 1200 : 60;
        while (s.t < seconds) {
            const double before = s.flash;
            s.advance(false, withDensity(0), frame, 0, 0);
            // Flash otherwise only falls, so any rise is a strike.
            if (s.flash > before) ++strikes;
            highest = std::max(highest, s.flash);
            ASSERT_GE(s.flash, 0);
        }
        if (mode == modeRain) {
            EXPECT_GE(strikes, 28); // 50 expected
            EXPECT_LE(strikes, 75);
            // The brightest value seen is one frame's fade below 0.16, since a strike fades in the
            // same advance that sets it.
            EXPECT_NEAR(highest, 0.16 - 0.65 * frame, 1e-12);
        } else {
            EXPECT_EQ(strikes, 0) << mode;
            EXPECT_EQ(highest, 0) << mode;
        }
    }
}

// A rain or starfall scene with hand-made ledges and no emission.
scene landingScene(int64_t mode, std::vector<ledge> ledges) {
    scene s = newScene(1920, 1080, mode);
    // The scene's last edge, the ground, stays last after the hand-made ledges.
    ledges.push_back(s.edges.back());
    s.edges = ledges;
    // A budget this far below zero keeps emission from adding particles for the length of any
    // test.
    s.budget = -1e9;
    return s;
}

TEST(Advance, FallingParticleLandsOnTheFirstCrossedLedgeOnly) {
    struct landingCase {
        const char* what;
        std::vector<ledge> ledges;
        particle p;   // moves by (vx, vy) * 0.5 in the frame
        double hx, y; // expected hit point; y < 0 when it does not land
    };
    // Worked: from (100, 190) the move is (1, 20). It reaches y 200 at x 100.5, past an end at
    // 100.4, so it goes on to y 205 at x 100.75, three quarters of the move. Falling 19.8 * 0.5 =
    // 9.9 stops at 199.9, short of the ledge.
    const std::vector<landingCase> cases = {
        {"right end included", {{5, 50, 100.5, 200}}, drop(100, 190, 2, 40), 100.5, 200},
        {"just past the end: next ledge",
         {{5, 50, 100.4, 200}, {6, 90, 110, 205}},
         drop(100, 190, 2, 40),
         100.75,
         205},
        {"two ledges crossed: the higher",
         {{5, 0, 500, 195}, {6, 0, 500, 205}},
         drop(100, 190, 0, 40),
         100,
         195},
        {"left end included", {{5, 100, 300, 200}}, drop(98, 190, 8, 40), 100, 200},
        {"starting on the ledge", {{5, 0, 500, 200}}, drop(100, 200, 0, 2), 100, 200},
        {"reaching the ledge exactly", {{5, 0, 500, 200}}, drop(100, 190, 0, 20), 100, 200},
        {"stopping short", {{5, 0, 500, 200}}, drop(100, 190, 0, 19.8), 0, -1},
        {"moving up", {{5, 0, 500, 200}}, drop(100, 210, 0, -40), 0, -1},
        {"not moving", {{5, 0, 500, 200}}, drop(100, 200, 0, 0), 0, -1},
    };
    for (int64_t mode : {modeRain, modeStarfall}) {
        // A landing makes 4 splash sparks in rain and 11 in starfall.
        const size_t perHit = mode == modeRain ? 4 : 11;
        for (const landingCase& c : cases) {
            scene s = landingScene(mode, c.ledges);
            const particle bystander = drop(1500, 100, 0, 10);
            s.particles = {bystander, c.p};
            s.advance(false, withDensity(1), 0.5, -5000, -5000);
            if (c.y < 0) {
                EXPECT_EQ(s.particles.size(), 2u) << c.what;
                continue;
            }
            ASSERT_EQ(s.particles.size(), 1 + perHit) << c.what;
            EXPECT_EQ(s.particles[0].x, 1500) << c.what; // survivors first, then the splash
            for (size_t i = 1; i < s.particles.size(); ++i) {
                const particle& q = s.particles[i];
                EXPECT_EQ(q.x, c.hx) << c.what;
                EXPECT_EQ(q.y, c.y) << c.what;
                EXPECT_TRUE(q.spark);
                EXPECT_EQ(q.life, 0.7);
                EXPECT_GE(q.vx, -90);
                EXPECT_LT(q.vx, 90);
                EXPECT_GE(q.vy, -105);
                EXPECT_LT(q.vy, -22);
                EXPECT_GE(q.r, 0.7);
                EXPECT_LT(q.r, 1.9);
            }
        }
    }
}

TEST(Advance, SettlingModesLandAsSnowAndSparksFallThrough) {
    for (int64_t mode : {modeSnow, modeLeaves, modeSakura}) {
        // Snow, leaves and sakura turn a landed particle into bank depth instead of sparks.
        scene s = landingScene(mode, {{5, 0, 1000, 200}});
        particle flake = drop(500, 190, 0, 40);
        particle spark = drop(600, 190, 0, 40);
        spark.spark = true;
        spark.life = 0.85;
        s.particles = {flake, spark};
        s.advance(false, withDensity(1), 0.5, -5000, -5000);
        ASSERT_EQ(s.particles.size(), 1u) << mode;
        EXPECT_TRUE(s.particles[0].spark);
        ASSERT_EQ(s.banks.count(5), 1u);
        const auto& bins = s.banks.at(5).bins;
        ASSERT_EQ(bins.size(), 1u);
        EXPECT_EQ(s.banks.at(5).y, 200);
        const auto [k, depth] = *bins.begin();
        // Bins are 7 pixels wide, so x 500 falls near bin 71.
        EXPECT_NEAR(7.0 * static_cast<double>(k), 500, 10);
        EXPECT_GE(depth, 0.75);
        EXPECT_LT(depth, 1.35);
    }
}

TEST(Advance, CullingBoundsAndSparkLife) {
    struct cullCase {
        double x, y;
        bool kept;
    };
    // For this 1920 by 1080 scene a particle is culled from y 1110 down, from x -90 leftwards and
    // from x 2035 rightwards. There is no bound above, so y -1e6 is kept. With dt 0 nothing moves
    // before the check.
    const cullCase cases[] = {
        {500, 1109.9, true}, {500, 1110, false}, {-89.9, 500, true}, {-90, 500, false},
        {2034.9, 500, true}, {2035, 500, false}, {500, -1e6, true},
    };
    for (const cullCase& c : cases) {
        scene s = landingScene(modeRain, {});
        s.particles = {drop(c.x, c.y)};
        s.advance(false, withDensity(1), 0, -5000, -5000);
        EXPECT_EQ(s.particles.size(), c.kept ? 1u : 0u) << c.x << ", " << c.y;
    }
    scene s = landingScene(modeSnow, {});
    particle spark = drop(500, 500);
    spark.spark = true;
    spark.life = 0.0528; // 1.6 * 0.033 takes it to zero or just below
    s.particles = {spark, spark};
    s.particles[1].life = 0.06;
    // Only the spark at life 0.06 outlives the frame. Its vy shows sparks gain 190 a second
    // downward, starting from 0.
    s.advance(false, withDensity(1), frame, -5000, -5000);
    ASSERT_EQ(s.particles.size(), 1u);
    EXPECT_NEAR(s.particles[0].vy, 190 * frame, 1e-12);
}

TEST(Advance, FirefliesWrapAroundAndAreNeverCulled) {
    struct wrapCase {
        double x, y, wx, wy;
    };
    // Positions wrap by the scene size within a single step: 1923 - 1920 = 3, -5 + 1920 = 1915,
    // 1090 - 1080 = 10 and -200 + 1920 = 1720.
    const wrapCase cases[] = {
        {1923, 500, 3, 500},  {-5, 500, 1915, 500},   {500, 1090, 500, 10},
        {500, -2, 500, 1078}, {-200, 500, 1720, 500},
    };
    for (const wrapCase& c : cases) {
        scene s = landingScene(modeFireflies, {});
        s.particles = {drop(c.x, c.y)};
        s.advance(false, withDensity(1), 0, -5000, -5000);
        ASSERT_EQ(s.particles.size(), 1u);
        EXPECT_NEAR(s.particles[0].x, c.wx, 1e-9);
        EXPECT_NEAR(s.particles[0].y, c.wy, 1e-9);
    }
    scene s = landingScene(modeFireflies, {});
    s.particles = {drop(500, 500), drop(600, 500)};
    // Going off screen never removes a firefly, but running out of life still does.
    s.particles[0].life = 0.03;
    s.advance(false, withDensity(1), frame, -5000, -5000);
    ASSERT_EQ(s.particles.size(), 1u);
    EXPECT_GT(s.particles[0].x, 500);
}

TEST(Advance, FirefliesChaseTheCursorOrTheMeetingPoint) {
    struct chaseCase {
        bool scenes;
        int64_t tone;
        double y;    // start below the cursor at (700, 600)
        double sign; // expected direction of vy: -1 up to the cursor, +1 down, 0 none
    };
    // The meeting point circles about 34 px above the ground (y 1072) in a new scene.
    const chaseCase cases[] = {
        {false, 1, 899, -1}, {false, 1, 901, 0}, {true, 0, 800, -1}, {true, 1, 800, 1}, {true, 2, 800, 1},
    };
    for (const chaseCase& c : cases) {
        scene s = landingScene(modeFireflies, {});
        particle f = drop(700, c.y);
        f.tone = c.tone;
        s.particles = {f};
        s.advance(false, withDensity(1, c.scenes), 0.1, 700, 600);
        const double vy = s.particles.at(0).vy;
        if (c.sign == 0)
            EXPECT_LT(std::abs(vy), 23 * 0.1) << c.y;
        else
            EXPECT_GT(vy * c.sign, 5) << c.scenes << " " << c.tone << " " << c.y;
    }
}

TEST(Advance, CursorPushesAndBrushesOnlyWhenFastEnoughWithoutAlt) {
    struct cursorCase {
        double moved;
        bool alt;
        bool push, brush;
    };
    // Speed is the distance from s.mouse to the new cursor position. A move of 1.5 pushes but does
    // not brush, 3 does both, and Alt stops both.
    const cursorCase cases[] = {
        {0, false, false, false}, {1, false, false, false}, {1.5, false, true, false},
        {3, false, true, true},   {3, true, false, false},
    };
    auto run = [](double moved, bool alt) {
        seedRandom(43);
        scene s = landingScene(modeSnow, {});
        s.particles = {drop(480, 500, 0, 40)};
        // Bin 71 at depth 10; one brush multiplies the depth by 0.75, giving 7.5.
        s.banks[0] = bank{0, 510, {{71, 10}}}; // the bank's own y counts, not the ground's
        s.mouse = {500 - moved, 500};
        s.advance(alt, withDensity(1), frame, 500, 500);
        return s;
    };
    // Comparing with a still cursor means only the push shows in vx, not whatever else moves the
    // drop.
    const double still = run(0, false).particles.at(0).vx;
    for (const cursorCase& c : cases) {
        const scene s = run(c.moved, c.alt);
        const double vx = s.particles.at(0).vx;
        if (c.push)
            EXPECT_LT(vx, still - 1) << c.moved; // pushed away from the cursor, to the left
        else
            EXPECT_EQ(vx, still) << c.moved;
        EXPECT_EQ(s.banks.at(0).bins.at(71), c.brush ? 7.5 : 10) << c.moved << c.alt;
    }
    // The first frame measures from (0, 0): a cursor anywhere else is fast.
    scene fresh = landingScene(modeSnow, {});
    fresh.banks[0] = bank{0, 500, {{71, 10}}};
    fresh.advance(false, withDensity(1), frame, 500, 500);
    EXPECT_EQ(fresh.banks.at(0).bins.at(71), 7.5);
}

TEST(Advance, BrushOffReachesBinsAndBanksInRange) {
    seedRandom(44);
    scene s = landingScene(modeSnow, {});
    // Bank 1 lies exactly 22 below the cursor, bank 2 just beyond; bank 1 is hidden (no ledge).
    s.banks[1] = bank{1, 522, {}};
    s.banks[2] = bank{2, 522.1, {}};
    for (int64_t k = 65; k <= 77; ++k) s.banks[1].bins[k] = s.banks[2].bins[k] = 19;
    // 1.2 falls to 0.9 after one brush and is not brushed again after that.
    s.banks[1].bins[70] = 1.2;
    int sweeps = 0;
    size_t sparks = 0;
    // 19 * 0.75^10 is still about 1.07, so the loop needs the eleventh sweep.
    while (s.banks[1].bins.at(72) > 1) {
        // Resetting the previous cursor every frame makes each frame look like a 3-pixel move,
        // fast enough to brush.
        s.mouse = {497, 500};
        s.advance(false, withDensity(1), frame, 500, 500);
        ++sweeps;
        for (const particle& p : s.particles) {
            sparks += p.spark ? 1 : 0;
            // Brushed-off particles start at the bank's y and at a bin's x, a multiple of 7.
            EXPECT_EQ(p.y, 522);
            EXPECT_EQ(std::fmod(p.x, 7), 0);
            EXPECT_GE(p.vx, -20);
        }
        // Clearing keeps a particle from being counted again in a later sweep.
        s.particles.clear();
    }
    EXPECT_EQ(sweeps, 11);                         // 19 * 0.75^11 is about 0.80
    EXPECT_DOUBLE_EQ(s.banks[1].bins.at(70), 0.9); // brushed once, then left alone
    EXPECT_EQ(s.banks[1].bins.at(66), 19);         // bins 67..75 are in reach of x 500
    EXPECT_EQ(s.banks[1].bins.at(76), 19);
    EXPECT_LT(s.banks[1].bins.at(67), 1);
    EXPECT_LT(s.banks[1].bins.at(75), 1);
    for (int64_t k = 65; k <= 77; ++k) EXPECT_EQ(s.banks[2].bins.at(k), 19);
    // 8 bins brushed 11 times plus bin 70 once, at 0.18 each: about 16 sparks.
    EXPECT_GE(sparks, 5u);
    EXPECT_LE(sparks, 32u);

    // Only snow-like modes brush banks; here the bin keeps its depth.
    for (int64_t mode : {modeRain, modeStarfall, modeFireflies}) {
        scene other = landingScene(mode, {});
        other.banks[1] = bank{1, 500, {{71, 10}}};
        other.advance(false, withDensity(1), frame, 500, 500);
        EXPECT_EQ(other.banks[1].bins.at(71), 10) << mode;
    }
}

// The scene must stay finite in time, budget, flash, stored cursor and every particle's position
// and velocity.
bool finite(const scene& s) {
    bool ok = std::isfinite(s.t) && std::isfinite(s.budget) && std::isfinite(s.flash) &&
              std::isfinite(s.mouse.x) && std::isfinite(s.mouse.y);
    for (const particle& p : s.particles)
        ok = ok && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.vx) && std::isfinite(p.vy);
    return ok;
}

TEST(Advance, WildCursorAndFrameTimesStaySafe) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double cursors[][2] = {{1e300, 1e300}, {-1e300, 500}, {nan, nan},
                                 {inf, -inf},    {500, nan},    {1e17, 1072}};
    const double times[] = {nan, inf, -1, 1e300, -inf, frame};
    seedRandom(45);
    // One scene is reused across every cursor, frame time and Alt combination, so whatever one
    // wild frame leaves behind feeds the next.
    for (int64_t mode = 0; mode < modeCount; ++mode) {
        scene s = sceneWith({{3, 100, 300, 900, 700}}, mode);
        // Fills bank 0 along the ground at y 1072 so that brushing has depth to act on.
        fillBank(s, 0, 1072, 0, 1920, 5);
        s.particles = {drop(500, 500, 1, 1)};
        for (const auto& c : cursors) {
            for (double dt : times) {
                for (bool alt : {false, true}) {
                    s.advance(alt, withDensity(2, true), dt, c[0], c[1]);
                    ASSERT_TRUE(finite(s)) << mode << " " << c[0] << " " << dt;
                }
            }
        }
        EXPECT_LE(s.t, 40.0); // every wild frame counts as at most a second
    }
}

TEST(Advance, SteadyRainReusesItsStorage) {
    seedRandom(46);
    scene s = newScene(1920, 1080, modeRain);
    s.windows(std::vector<windowRect>{{1, 200, 400, 1700, 900}});
    // 300 warm-up frames let both vectors reach their working capacity.
    for (int i = 0; i < 300; ++i) s.advance(false, withDensity(2), frame, 0, 0);
    const particle* list = s.particles.data();
    const particle* splash = s.splashes.data();
    size_t splashed = 0;
    for (int i = 0; i < 300; ++i) {
        s.advance(false, withDensity(2), frame, 0, 0);
        splashed += s.splashes.size();
    }
    EXPECT_GT(splashed, 1000u);
    // An unchanged data pointer means the vector was never reallocated while splashes came and
    // went.
    EXPECT_EQ(s.particles.data(), list);
    EXPECT_EQ(s.splashes.data(), splash);
}

} // namespace
} // namespace nivalo
