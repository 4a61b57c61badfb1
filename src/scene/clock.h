#pragma once
// The frame clock: a monotonic time point and the clamped seconds since it.

#include <chrono>

namespace nivalo {

using monoClock = std::chrono::steady_clock;

// Seconds from a frame-clock difference in nanoseconds, clamped to [0, 0.08].
double clampedSeconds(std::chrono::nanoseconds d);

// Seconds since *last, clamped to [0, 0.08]; stores now in *last.
double elapsed(monoClock::time_point* last);

} // namespace nivalo
