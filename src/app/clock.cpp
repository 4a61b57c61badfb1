/*
 * Converts a frame-clock difference to seconds and clamps it, so that frame times stay within [0,
 * 0.08].
 */
#include "app/clock.h"

#include <cstdint>

namespace nivalo {

double clampedSeconds(std::chrono::nanoseconds d) {
    const int64_t ns = d.count();
    // Whole seconds and the nanosecond remainder are converted separately and then added:
    // 1,500,000,000 ns gives 1 + 0.5.
    const double seconds =
        static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
    if (seconds < 0) return 0;
    return seconds > 0.08 ? 0.08 : seconds;
}

} // namespace nivalo
