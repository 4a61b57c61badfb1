#pragma once
// Small builders shared by the winter-scene and frame-advance tests.

#include <cstdint>
#include <vector>

#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo::wintertest {

inline constexpr double frame = 0.033; // the host's timer period

// A 1920 x 1080 scene of the given mode whose ledges come from the given windows.
inline scene sceneWith(std::vector<windowRect> rects, int64_t mode = modeSnow) {
    scene s = newScene(1920, 1080, mode);
    s.windows(rects);
    return s;
}

// Puts depth into every bin of the ledge-id's bank whose left edge 7k lies in [left, right).
inline void fillBank(scene& s, uint64_t id, double y, double left, double right, double depth) {
    bank& b = s.banks[id];
    b.id = id;
    b.y = y;
    for (auto k = static_cast<int64_t>(left / 7); 7.0 * static_cast<double>(k) < right; ++k)
        if (7.0 * static_cast<double>(k) >= left) b.bins[k] = depth;
}

// Total snow in a bank over the bins whose left edge lies in [left, right).
inline double snowIn(const scene& s, uint64_t id, double left, double right) {
    const auto found = s.banks.find(id);
    if (found == s.banks.end()) return 0;
    double total = 0;
    for (const auto& [k, d] : found->second.bins)
        if (7.0 * static_cast<double>(k) >= left && 7.0 * static_cast<double>(k) < right) total += d;
    return total;
}

inline settings scenesOn() {
    return settings{0, false, 1, true};
}
inline settings scenesOff() {
    return settings{0, false, 1, false};
}

} // namespace nivalo::wintertest
