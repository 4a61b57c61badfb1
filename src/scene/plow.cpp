#include <algorithm>
#include <cmath>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "scene/winter.h"

namespace nivalo {

namespace {

constexpr double leastPlowWidth = 125;
constexpr double leastAutoSnow = 27;
constexpr double windowBonus = 55;
constexpr double startOffset = 16;
constexpr double pauseAfterDispatch = 30;
constexpr double retryInterval = 2;
constexpr double speed = 95; // pixels per second, rightwards
constexpr double scoopOffset = 16;
constexpr double scoopHalfWidth = 11;
constexpr double scoopPerFrame = 60;
constexpr double knockOffset = 17;
constexpr double knockReach = 20;
constexpr double childReach = 36;
constexpr double sprayThreshold = 31;
constexpr double sparksWhileDriving = 3;
constexpr double sprayOffsetX = 22;
constexpr double sprayOffsetY = 4;
constexpr double spraySpeed = 75;
constexpr double endMargin = 24;

// Removes the snowmen of ledge id standing less than knockReach from x, keeping the others in
// order, and adds their snow to load ball by ball.
void knockOver(std::vector<decoration>& figures, uint64_t id, double x, double& load) {
    size_t kept = 0;
    for (size_t i = 0; i < figures.size(); ++i) {
        decoration& f = figures[i];
        if (f.id == id && std::abs(f.x - x) < knockReach) {
            for (double m : f.masses) load += m;
            continue;
        }
        if (kept != i) figures[kept] = std::move(f);
        ++kept;
    }
    figures.resize(kept);
}

} // namespace

double snowOn(const scene& s, const ledge& e, bool rightIncluded) {
    const auto found = s.banks.find(e.id);
    if (found == s.banks.end()) return 0;
    double total = 0;
    for (const auto& [k, depth] : found->second.bins) {
        const double left = binLeft(k); // exact for every reachable bin
        if (e.left <= left && (left < e.right || (rightIncluded && left == e.right))) total += depth;
    }
    return total;
}

void scene::callPlow(bool forced) {
    if (truck) return;
    double best = -1;
    std::optional<plow> chosen;
    for (const ledge& e : edges) {
        if (e.right - e.left < leastPlowWidth) continue;
        if (!forced && ((child && child->edge.id == e.id) || (ball && ball->id == e.id))) continue;
        const double snow = snowOn(*this, e, false);
        if (!forced && snow < leastAutoSnow) continue;
        const double score = isGround(e.id) ? snow : snow + windowBonus;
        if (score > best) {
            chosen = plow{e, e.left + startOffset, 0};
            best = score;
        }
    }
    if (!chosen) return;
    truck = chosen;
    nextPlow = t + pauseAfterDispatch;
}

void scene::movePlow(bool scenes, double dt) {
    dt = saneFrameTime(dt);
    if (!truck) {
        if (scenes && t >= nextPlow) {
            nextPlow = t + retryInterval;
            callPlow(false);
        }
        return;
    }
    plow& p = *truck;
    p.x += speed * dt;
    p.load += takeSnow(p.edge.id, p.x + scoopOffset, scoopHalfWidth, scoopPerFrame);

    knockOver(figures, p.edge.id, p.x + knockOffset, p.load);

    if (child && child->edge.id == p.edge.id && std::abs(child->x - p.x) < childReach) child.reset();

    const bool atEnd = p.x >= p.edge.right - endMargin;
    if (p.load > sprayThreshold || atEnd) {
        // Whole units of the load; kept in double so a huge load cannot overflow a count.
        const double whole = std::trunc(std::max(p.load, 0.0));
        const double count = atEnd ? whole : std::min(whole, sparksWhileDriving);
        // Sparks past the particle limit are lost anyway, so stop calling once the list is full.
        for (double i = 0; i < count && particles.size() < particleLimit; ++i)
            scatter(p.x + sprayOffsetX, p.edge.y - sprayOffsetY, spraySpeed);
        p.load -= count;
    }
    if (atEnd) truck.reset();
}

} // namespace nivalo
