#pragma once
// Small numeric helpers shared by the simulation and the drawing, and the process-wide
// random source.

#include <cstdint>

namespace nivalo {

// A uniform double in [a, b) from the process-wide generator (for a >= b, a value in (b, a]).
// The generator is seeded unpredictably at process start; tests may reseed it.
double random(double a, double b);

// A uniform double in [0, 1) on a grid of 2^-53: an event of probability p happens when this is < p.
double randomUnit();

// A uniform integer in [0, n), n >= 1.
int64_t randomBelow(int64_t n);

// Reseeds the process-wide generator so that a run can be reproduced (tests and tools only).
void seedRandom(uint64_t seed);

// Overflow-safe Euclidean distance between (x1, y1) and (x2, y2).
double distance(double x1, double y1, double x2, double y2);

// min(max(value, low), high). A NaN value gives low.
double clamp(double value, double low, double high);

// Drawn radius in pixels of a snowball of the given mass: min(25, 5 + 2.6 * sqrt(mass)).
double ballRadius(double mass);

// Snow lies in bins this many pixels wide: bin k holds [k * binWidth, (k + 1) * binWidth) on
// the right of 0 (x / binWidth toward zero), and its pile is drawn at its left edge + binWidth / 2.
inline constexpr int64_t binWidth = 7;

// x / binWidth rounded toward zero: the snow bin holding position x. Non-finite or huge x is
// clamped into the 64-bit range first, so any double is safe.
int64_t binOf(double x);

// The left edge of bin k, worked out in double so that no bin key overflows.
inline double binLeft(int64_t k) {
    return static_cast<double>(binWidth) * static_cast<double>(k);
}

} // namespace nivalo
