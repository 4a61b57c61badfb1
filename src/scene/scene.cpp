/*
 * Creates scenes and keeps the snow banks on their ledges. newScene and setMonitors lay out the
 * monitors and rebuild the ledges from the last scan's windows. addSnow and takeSnow change one
 * bank's bins, and both keep every stored depth within [0.03, 19].
 */
#include <algorithm>
#include <cstdint>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {

namespace {

// Bins outside the lowest and highest stored keys hold nothing, so a very wide range is
// narrowed to them; the loop over the range then never runs longer than the bank is wide.
void narrowToBins(const std::unordered_map<int64_t, double>& bins, int64_t& first, int64_t& last) {
    constexpr uint64_t wideRange = 4096;
    // The unsigned difference cannot overflow even when first and last lie far apart. Ranges under
    // 4096 bins are looped as they are.
    if (last < first || static_cast<uint64_t>(last) - static_cast<uint64_t>(first) < wideRange) return;
    int64_t lowest = INT64_MAX;
    int64_t highest = INT64_MIN;
    for (const auto& entry : bins) {
        lowest = std::min(lowest, entry.first);
        highest = std::max(highest, entry.first);
    }
    first = std::max(first, lowest);
    last = std::min(last, highest);
}

} // namespace

scene newScene(int64_t width, int64_t height, int64_t mode) {
    scene s;
    s.width = width;
    s.height = height;
    s.mode = mode;
    s.nextPlow = 21;
    s.nextKid = 8;
    s.particles.reserve(particleLimit + 64);
    // An empty monitor list lays out the whole overlay. windows({}) then builds its ground from
    // that layout.
    s.layout = layMonitors({}, width, height);
    s.windows({});
    return s;
}

void scene::setMonitors(std::span<const windowRect> monitors) {
    layout = layMonitors(monitors, width, height);
    windows(stacking);
}

bool scene::support(uint64_t id, double x, double y) const {
    return std::any_of(edges.begin(), edges.end(),
                       [&](const ledge& e) { return e.id == id && e.y == y && e.left <= x && x <= e.right; });
}

double scene::anchor() const {
    return art.left + 0.36 * (art.right - art.left);
}

void scene::addSnow(const ledge& edge, double x) {
    // try_emplace makes the bank only once, so y records the ledge's height at the first snowfall.
    auto [it, created] = banks.try_emplace(edge.id);
    bank& b = it->second;
    if (created) {
        b.id = edge.id;
        b.y = edge.y;
    }
    const double amount = random(0.75, 1.35);
    double& depth = b.bins[binOf(x)];
    // Capped at 19: a depth of 18.5 plus 1.2 gives 19.
    depth = std::min(19.0, depth + amount);
}

double scene::takeSnow(uint64_t id, double x, double half, double limit) {
    auto found = banks.find(id);
    if (found == banks.end()) return 0;
    auto& bins = found->second.bins;
    int64_t first = binOf(x - half);
    int64_t last = binOf(x + half);
    narrowToBins(bins, first, last);
    double taken = 0;
    // Bins are drained leftmost first until limit is reached. With limit 60 and four bins of 19,
    // it takes 19, 19, 19, then 3.
    for (int64_t k = first; k <= last && taken < limit; ++k) {
        auto bin = bins.find(k);
        const double depth = bin == bins.end() ? 0 : bin->second;
        const double take = std::min(depth, limit - taken);
        // A missing bin gives a take of 0 and is skipped here, before bin, then end(), is
        // dereferenced.
        if (take <= 0) continue;
        bin->second -= take;
        taken += take;
        // Erasing the leftovers keeps the 0.03 floor.
        if (bin->second < 0.03) bins.erase(bin);
        if (k == last) break; // keeps k + 1 from overflowing at the top of the range
    }
    return taken;
}

} // namespace nivalo
