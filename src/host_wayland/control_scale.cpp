#include "host_wayland/control_scale.h"

#include <algorithm>
#include <cmath>

#include "pictures/panel.h"

namespace nivalo {

int32_t windowScale(std::span<const int32_t> outputScales) {
    int32_t highest = 1;
    for (const int32_t s : outputScales) highest = std::max(highest, s);
    return std::min(highest, maxWindowScale);
}

controlPoint pointOnControl(double x, double y, int64_t titleHeight, int32_t scale) {
    const controlHit hit = hitControl(x, y, panelWidth, titleHeight);
    if (hit != controlHit::panel) return {hit, 0};
    const int32_t s = std::clamp(scale, 1, maxWindowScale);
    // Below the panel is no row either: the clamp only keeps the conversion in range.
    const double height = static_cast<double>(scaledLength(static_cast<double>(panelHeight), s));
    const double row = std::clamp(std::floor((y - static_cast<double>(titleHeight)) * s), 0.0, height);
    return {hit, static_cast<int64_t>(row)};
}

} // namespace nivalo
