#pragma once
// The frame clock: a monotonic time point, and frame times in clamped seconds.

#include <chrono>

namespace nivalo {

using monoClock = std::chrono::steady_clock;

// Seconds from a frame-clock difference in nanoseconds, clamped to [0, 0.08].
double clampedSeconds(std::chrono::nanoseconds d);

} // namespace nivalo
