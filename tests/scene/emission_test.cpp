/*
 * Checks how a scene emits particles. spawn is compared field by field with expectedSpawn, which
 * replays the shared generator in a fixed order of draws plus each mode's overrides, and it is
 * also checked against per-mode value ranges. scatter is checked to give sparks at the given
 * point, rising, with vx around a base speed. Both are checked to stop at particleLimit without
 * consuming a random number. Each test calls seedRandom just before the calls it replays, since
 * spawn and the replay draw from the same generator.
 */
#include <gtest/gtest.h>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {
namespace {

// The particle spawn must give after seedRandom(seed), rebuilt from the documented order of
// draws and the mode's overrides.
particle expectedSpawn(int64_t mode, double w, double h, uint64_t seed) {
    // Each draw below takes the next value from the shared generator, so these lines must stay in
    // this order; swapping two of them shifts every later field and breaks the exact comparisons.
    seedRandom(seed);
    particle p;
    p.x = random(-30, w + 35);
    p.r = random(0.8, 3.8);
    p.vx = random(-14, 20);
    p.vy = random(32, 86);
    p.phase = random(0, 6.3);
    p.tone = randomBelow(3);
    p.life = random(6, 16);
    // Only fireflies spend a draw on y, so in every other mode the override draws come one value
    // earlier in the sequence; -15 starts the particle just above the top edge.
    p.y = mode == modeFireflies ? random(0, h) : -15;
    switch (mode) {
    // Rain and starfall redraw vy and r after the common draws, so the common values are thrown
    // away but their draws still count in the sequence; vx becomes a fixed slant.
    case modeRain:
        p.vy = random(480, 950);
        p.r = random(0.6, 1.4);
        p.vx = -125;
        break;
    case modeLeaves:
    case modeSakura:
        p.r = random(2.3, 5.5);
        break;
    case modeStarfall:
        p.vy = random(180, 340);
        p.r = random(1, 2.6);
        p.vx = 375;
        break;
    case modeFireflies:
        p.vx = random(-12, 12);
        p.vy = random(-14, 14);
        break;
    }
    return p;
}

// Exact equality is required rather than a tolerance, because after the same seed both sides
// compute from identical generator states; 39 seeds per mode cover many sequences.
TEST(Emission, SpawnDrawsInOrderForEveryMode) {
    for (int64_t mode = 0; mode < modeCount; ++mode) {
        for (uint64_t seed = 1; seed < 40; ++seed) {
            scene s = newScene(1920, 1080, mode);
            seedRandom(seed);
            s.spawn();
            ASSERT_EQ(s.particles.size(), 1u);
            const particle& p = s.particles[0];
            const particle e = expectedSpawn(mode, 1920, 1080, seed);
            EXPECT_EQ(p.x, e.x);
            EXPECT_EQ(p.y, e.y);
            EXPECT_EQ(p.vx, e.vx);
            EXPECT_EQ(p.vy, e.vy);
            EXPECT_EQ(p.r, e.r);
            EXPECT_EQ(p.phase, e.phase);
            EXPECT_EQ(p.tone, e.tone);
            EXPECT_EQ(p.life, e.life);
            // Only scatter is expected to mark a particle as a spark.
            EXPECT_FALSE(p.spark);
        }
    }
}

struct range {
    // An equal pair encodes a fixed value, such as rain's vx of -125 or the y of -15.
    double low, high; // low <= v < high; equal bounds mean exactly that value
};
struct modeRanges {
    int64_t mode;
    range x, y, vx, vy, r;
};

TEST(Emission, SpawnStaysInEachModesRanges) {
    const double w = 1920, h = 1080;
    const modeRanges table[] = {
        {modeSnow, {-30, w + 35}, {-15, -15}, {-14, 20}, {32, 86}, {0.8, 3.8}},
        {modeRain, {-30, w + 35}, {-15, -15}, {-125, -125}, {480, 950}, {0.6, 1.4}},
        {modeLeaves, {-30, w + 35}, {-15, -15}, {-14, 20}, {32, 86}, {2.3, 5.5}},
        {modeSakura, {-30, w + 35}, {-15, -15}, {-14, 20}, {32, 86}, {2.3, 5.5}},
        {modeStarfall, {-30, w + 35}, {-15, -15}, {375, 375}, {180, 340}, {1, 2.6}},
        {modeFireflies, {-30, w + 35}, {0, h}, {-12, 12}, {-14, 14}, {0.8, 3.8}},
    };
    const auto within = [](double v, range r) {
        return r.low == r.high ? v == r.low : r.low <= v && v < r.high;
    };
    // One seed for the whole table, so each mode starts from wherever the previous one left the
    // generator, and the ranges must hold for any state.
    seedRandom(17);
    for (const modeRanges& m : table) {
        scene s = newScene(1920, 1080, m.mode);
        // Filling to the limit gives 2400 samples per mode, enough for the smallest-radius check
        // below.
        for (size_t i = 0; i < particleLimit; ++i) s.spawn();
        ASSERT_EQ(s.particles.size(), particleLimit);
        double smallest = 1e9;
        for (const particle& p : s.particles) {
            ASSERT_TRUE(within(p.x, m.x)) << m.mode << " x " << p.x;
            ASSERT_TRUE(within(p.y, m.y)) << m.mode << " y " << p.y;
            ASSERT_TRUE(within(p.vx, m.vx)) << m.mode << " vx " << p.vx;
            ASSERT_TRUE(within(p.vy, m.vy)) << m.mode << " vy " << p.vy;
            ASSERT_TRUE(within(p.r, m.r)) << m.mode << " r " << p.r;
            ASSERT_TRUE(within(p.phase, {0, 6.3}));
            ASSERT_TRUE(within(p.life, {6, 16}));
            ASSERT_TRUE(p.tone >= 0 && p.tone <= 2);
            ASSERT_FALSE(p.spark);
            smallest = std::min(smallest, p.r);
        }
        // Requires some radius within 0.05 of the low bound, so a spawn that used only part of its
        // size range fails.
        EXPECT_LT(smallest, m.r.low + 0.05) << "the whole size range is used";
    }
}

TEST(Emission, ScatterGivesAnUpwardSpark) {
    const double bases[] = {30, 0, -400};
    scene s = newScene(1920, 1080, modeRain);
    seedRandom(23);
    for (double base : bases) {
        for (int i = 0; i < 500; ++i) s.scatter(12.5, 300, base);
    }
    // 3 bases times 500 calls is 1500, under the limit of 2400, so no call is refused.
    ASSERT_EQ(s.particles.size(), 1500u);
    for (size_t i = 0; i < s.particles.size(); ++i) {
        const particle& p = s.particles[i];
        // scatter appends in call order, so i / 500 maps each particle back to the base of its
        // batch.
        const double base = bases[i / 500];
        ASSERT_EQ(p.x, 12.5);
        ASSERT_EQ(p.y, 300);
        ASSERT_GE(p.vx, base - 50);
        ASSERT_LT(p.vx, base + 50);
        ASSERT_GE(p.vy, -85);
        ASSERT_LT(p.vy, -15);
        ASSERT_GE(p.r, 1);
        ASSERT_LT(p.r, 3);
        ASSERT_EQ(p.phase, 0);
        // Sparks are expected to carry a fixed life of 0.85 and tone 0 whatever the base.
        ASSERT_EQ(p.life, 0.85);
        ASSERT_EQ(p.tone, 0);
        ASSERT_TRUE(p.spark);
    }
}

TEST(Emission, LimitIs2400AndDrawsNothingWhenFull) {
    for (int op = 0; op < 2; ++op) {
        scene s = newScene(1920, 1080, modeSnow);
        const auto emit = [&] { op == 0 ? s.spawn() : s.scatter(5, 5, 0); };
        // One free slot: the first emit fills it, and the second must be refused.
        s.particles.resize(particleLimit - 1);
        emit();
        EXPECT_EQ(s.particles.size(), particleLimit);
        seedRandom(4);
        emit();
        EXPECT_EQ(s.particles.size(), particleLimit);
        const double next = randomUnit();
        seedRandom(4);
        EXPECT_EQ(next, randomUnit()) << "no random number was drawn at the limit";
        // Checks that a count already above the limit also refuses, not only one exactly at it.
        s.particles.resize(particleLimit + 30); // splash sparks may go past the limit
        emit();
        EXPECT_EQ(s.particles.size(), particleLimit + 30);
    }
}

} // namespace
} // namespace nivalo
