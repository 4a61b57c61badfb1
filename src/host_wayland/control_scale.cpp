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

int64_t fractionalDpi(uint32_t scale120) {
    return std::clamp<int64_t>((int64_t{96} * scale120 + 60) / 120, 96, 480);
}

controlPoint pointOnControl(double x, double y, int64_t titleHeight, double scale) {
    const controlHit hit = hitControl(x, y, panelWidth, titleHeight);
    if (hit != controlHit::panel) return {hit, 0};
    const double s = std::clamp(scale, 1.0, double(maxWindowScale));
    // The logical pixel's start scaled and rounded as the row edges are: a pixel at or past a
    // row's top edge stays so, and one before it stays before, at any scale of 1 or more. Below
    // the panel is no row either: the clamp only keeps the conversion in range.
    const double logical =
        std::clamp(std::floor(y - static_cast<double>(titleHeight)), 0.0, double(panelHeight));
    return {hit, scaledLength(logical, s)};
}

} // namespace nivalo
