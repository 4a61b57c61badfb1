/*
 * Checks the shared helpers: random's half-open range and its reversed-bounds case, the spread of
 * randomUnit and randomBelow, repeatability after seedRandom, distance on huge inputs, clamp on
 * infinities and NaN, the cap of ballRadius, and how binOf truncates x into 7-wide bins.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "scene/helpers.h"

namespace nivalo {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Helpers, RandomStaysInItsHalfOpenRange) {
    seedRandom(7);
    for (int i = 0; i < 20000; ++i) {
        const double v = random(-30, 65);
        ASSERT_GE(v, -30);
        ASSERT_LT(v, 65);
        const double reversed = random(5, 2); // a >= b gives (b, a]
        ASSERT_GT(reversed, 2);
        ASSERT_LE(reversed, 5);
        const int64_t k = randomBelow(3);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 3);
    }
}

TEST(Helpers, RandomCoversItsRangeAndEveryTone) {
    seedRandom(11);
    double low = 1;
    double high = 0;
    int tones[3] = {0, 0, 0};
    for (int i = 0; i < 30000; ++i) {
        const double u = randomUnit();
        low = std::min(low, u);
        high = std::max(high, u);
        // 30000 draws split over three tones should give about 10000 each; the tolerance of 600
        // allows ordinary spread.
        ++tones[randomBelow(3)];
    }
    EXPECT_LT(low, 0.001);
    EXPECT_GT(high, 0.999);
    for (int count : tones) EXPECT_NEAR(count, 10000, 600);
}

TEST(Helpers, SeedingRepeatsTheSequence) {
    seedRandom(99);
    const double a = random(0, 1);
    const int64_t b = randomBelow(1000);
    seedRandom(99);
    EXPECT_EQ(random(0, 1), a);
    EXPECT_EQ(randomBelow(1000), b);
    // A bound of 1 or 0 is expected to give 0 rather than fail.
    EXPECT_EQ(randomBelow(1), 0);
    EXPECT_EQ(randomBelow(0), 0);
}

TEST(Helpers, DistanceDoesNotOverflow) {
    EXPECT_DOUBLE_EQ(distance(1, 2, 4, 6), 5);
    // Squaring 1e200 overflows a double to infinity, so only a result of sqrt(2) times 1e200 shows
    // that distance avoids a plain sum of squares.
    EXPECT_DOUBLE_EQ(distance(0, 0, 1e200, 1e200), std::sqrt(2.0) * 1e200);
    EXPECT_DOUBLE_EQ(distance(3, 3, 3, 3), 0);
}

TEST(Helpers, Clamp) {
    struct row {
        double value, low, high, expected;
    };
    const row rows[] = {
        {3, 0.5, 2.4, 2.4}, {0.2, 0.5, 2.4, 0.5}, {1, 0.5, 2.4, 1},
        {inf, 0, 1, 1},     {-inf, 0, 1, 0},      {nan, 0.5, 1, 0.5},
    };
    for (const row& r : rows) EXPECT_EQ(clamp(r.value, r.low, r.high), r.expected) << r.value;
}

TEST(Helpers, BallRadius) {
    EXPECT_DOUBLE_EQ(ballRadius(0), 5);
    EXPECT_DOUBLE_EQ(ballRadius(25), 18);
    // The expected values fit 5 + 2.6 times the square root of mass, capped at 25: mass 25 gives 5
    // + 13 = 18, and mass (20 / 2.6) squared, about 59.17, gives 5 + 20 = 25.
    const double full = (20 / 2.6) * (20 / 2.6);
    EXPECT_NEAR(ballRadius(full * 0.999), 25, 0.02);
    EXPECT_LT(ballRadius(full * 0.999), 25);
    EXPECT_EQ(ballRadius(full), 25);
    EXPECT_EQ(ballRadius(1e300), 25);
    EXPECT_EQ(ballRadius(inf), 25);
}

TEST(Helpers, BinOfRoundsTowardZeroAndTakesAnyDouble) {
    struct row {
        double x;
        int64_t bin;
    };
    const row rows[] = {
        {0, 0}, {6.9, 0}, {7, 1}, {13.99, 1}, {-3, 0}, {-7, -1}, {-7.5, -1}, {-14, -2}, {70, 10},
    };
    for (const row& r : rows) EXPECT_EQ(binOf(r.x), r.bin) << r.x;
    // Out-of-range values convert without undefined behaviour and keep their sign.
    EXPECT_GT(binOf(inf), int64_t{1} << 60);
    EXPECT_LT(binOf(-inf), -(int64_t{1} << 60));
    EXPECT_GT(binOf(1e300), int64_t{1} << 60);
    (void)binOf(nan);
}

} // namespace
} // namespace nivalo
