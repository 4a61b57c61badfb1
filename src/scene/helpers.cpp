/*
 * Implements the shared numeric helpers around one 64-bit Mersenne Twister engine. The engine is
 * created on first use and seeded from four random_device draws. Every random helper and
 * seedRandom use that same engine.
 */
#include "scene/helpers.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace nivalo {

namespace {

std::mt19937_64& generator() {
    static std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seq{device(), device(), device(), device()};
        return std::mt19937_64{seq};
    }()};
    return engine;
}

} // namespace

double randomUnit() {
    const uint64_t v = generator()();
    // The low 53 bits are scaled by 2^-53, so every result is exactly representable and below 1;
    // all ones gives 1 - 2^-53.
    return static_cast<double>(v & ((uint64_t{1} << 53) - 1)) * 0x1p-53;
}

double random(double a, double b) {
    return a + (b - a) * randomUnit();
}

int64_t randomBelow(int64_t n) {
    // Zero, one or negative n returns 0 without drawing.
    if (n <= 1) return 0;
    return static_cast<int64_t>(generator()() % static_cast<uint64_t>(n));
}

void seedRandom(uint64_t seed) {
    generator().seed(seed);
}

double distance(double x1, double y1, double x2, double y2) {
    return std::hypot(x2 - x1, y2 - y1);
}

double clamp(double value, double low, double high) {
    if (std::isnan(value)) return low;
    return std::min(std::max(value, low), high);
}

double ballRadius(double mass) {
    return std::min(25.0, 5 + 2.6 * std::sqrt(mass));
}

int64_t binOf(double x) {
    // Keep the division's result inside the range that converts to int64 without UB.
    const double k = clamp(x / binWidth, -9.0e18, 9.0e18);
    return static_cast<int64_t>(k);
}

} // namespace nivalo
