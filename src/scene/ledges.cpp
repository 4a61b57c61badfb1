#include <algorithm>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {

namespace {

// How wide windows and ledges must be to count, and what the scenery's ledge needs.
constexpr int64_t leastWindowWidth = 34;
constexpr int64_t leastLedgeLength = 11;
constexpr double artLeastY = 105;
constexpr double artLeastLength = 185;

bool qualifies(const windowRect& w, int64_t width, int64_t height) {
    // w.left < width is tested first, so w.left + leastWindowWidth cannot overflow.
    return w.right > 0 && w.left < width && w.top > topClearance && w.top < height - groundLift &&
           w.right > w.left + leastWindowWidth;
}

// True when a ground run of the layout has this id.
bool groundShown(const std::vector<ledge>& grounds, uint64_t id) {
    return std::any_of(grounds.begin(), grounds.end(), [&](const ledge& g) { return g.id == id; });
}

} // namespace

void scene::windows(std::span<const windowRect> rects) {
    if (rects.data() != stacking.data()) stacking.assign(rects.begin(), rects.end());
    std::swap(previousPositions, positions);
    positions.clear();
    edges.clear();

    for (size_t i = 0; i < rects.size(); ++i) {
        const windowRect& w = rects[i];
        if (!qualifies(w, width, height)) continue;
        positions[w.id] = w;
        runs.assign(1, {std::max<int64_t>(w.left, 0), std::min(w.right, width)});
        for (size_t j = 0; j < i && !runs.empty(); ++j) {
            const windowRect& o = rects[j];
            if (o.top <= w.top && w.top < o.bottom) cutSpan(runs, o.left, o.right);
        }
        // Only where a monitor shows the window's top (on one screen: all of [0, width]).
        ledgeSpans(layout, w.top, shownSpans);
        keepWithin(runs, shownSpans, spanScratch);
        for (const auto& [a, b] : runs) {
            if (b - a > leastLedgeLength) // runs lie within the monitors, so within [0, width]
                edges.push_back(
                    {w.id, static_cast<double>(a), static_cast<double>(b), static_cast<double>(w.top)});
        }
    }
    edges.insert(edges.end(), layout.grounds.begin(), layout.grounds.end());
    std::stable_sort(edges.begin(), edges.end(), [](const ledge& p, const ledge& q) { return p.y < q.y; });

    art = edges.back();
    for (const ledge& e : edges) {
        if (e.y > artLeastY && e.right - e.left > artLeastLength) {
            art = e;
            break;
        }
    }

    // Throw up the snow of windows that vanished, moved or changed size. A ground's snow is never
    // thrown; it goes quietly with its ground when the monitors change.
    for (auto it = banks.begin(); it != banks.end();) {
        if (isGround(it->first)) {
            it = groundShown(layout.grounds, it->first) ? std::next(it) : banks.erase(it);
            continue;
        }
        const auto now = positions.find(it->first);
        const auto before = previousPositions.find(it->first);
        const windowRect cur = now == positions.end() ? windowRect{} : now->second;
        const windowRect prev = before == previousPositions.end() ? windowRect{} : before->second;
        const bool stale = now == positions.end() || cur.left != prev.left || cur.top != prev.top ||
                           cur.right != prev.right || cur.bottom != prev.bottom;
        if (!stale) {
            ++it;
            continue;
        }
        const double speed = 4 * (static_cast<double>(cur.left) - static_cast<double>(prev.left));
        const bank& b = it->second;
        for (const auto& [k, depth] : b.bins) {
            const int n = static_cast<int>(clamp(depth, 0, 4)); // at most 4 sparks per bin
            for (int s = 0; s < n; ++s) scatter(binLeft(k), b.y, speed);
        }
        it = banks.erase(it);
    }

    if (ball && !support(ball->id, ball->x, ball->y)) ball.reset();

    size_t kept = 0;
    for (size_t i = 0; i < figures.size(); ++i) {
        decoration& f = figures[i];
        if (support(f.id, f.x, f.y)) {
            if (kept != i) figures[kept] = std::move(f);
            ++kept;
        } else {
            scatter(f.x, f.y - 12, 0);
        }
    }
    figures.resize(kept);

    if (truck && !support(truck->edge.id, truck->x, truck->edge.y)) truck.reset();
    previousPositions.clear();
}

} // namespace nivalo
