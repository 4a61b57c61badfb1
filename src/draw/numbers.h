#pragma once
// The rasteriser's small number helpers: a clamp that takes NaN to the low bound, and truncation
// and floor without a library call, for the inner loops.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nivalo {

// min(max(value, low), high); a NaN value gives low.
inline double clampTo(double value, double low, double high) {
    if (std::isnan(value)) return low;
    return std::min(std::max(value, low), high);
}

// std::trunc without a library call (up to the sign of a zero result).
inline double truncated(double v) {
    return std::abs(v) < 0x1p52 ? static_cast<double>(static_cast<int64_t>(v)) : v;
}

// floor without a library call, for finite values.
inline double floorOf(double v) {
    const double t = truncated(v);
    return t > v ? t - 1 : t;
}

} // namespace nivalo
