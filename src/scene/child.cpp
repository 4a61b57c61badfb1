/*
 * Runs one occasional figure that walks a snowy ledge, gathering snow on its way from a spot near
 * the ledge's left end to a home spot and leaving it there as a ball. While no child exists, a
 * call looks for a qualifying ledge at most every attemptInterval seconds. Once one exists, each
 * call moves it one step. After tripsHome arrivals at home it is removed and the next search waits
 * pauseAfterChild seconds.
 */
#include <algorithm>
#include <cmath>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "scene/winter.h"

namespace nivalo {

namespace {

constexpr double attemptInterval = 4;
constexpr double pauseAfterChild = 10;
constexpr double leastChildWidth = 220;
constexpr double leastChildSnow = 28;
constexpr double homeFrom = 0.44; // of the ledge's length, from its left end
constexpr double homeRightMargin = 28;
constexpr double figureClearance = 55;
constexpr double sourceOffset = 15;
constexpr double walkSpeed = 105; // pixels per second
constexpr double gatherHalfWidth = 8;
constexpr double gatherPerSecond = 24;
constexpr double arrivalSlack = 0.01;
constexpr double smallestPlaced = 3;
constexpr int64_t tripsHome = 3;

} // namespace

void scene::moveChild(double dt) {
    dt = saneFrameTime(dt);
    if (!child) {
        if (t < nextKid) return;
        // The next attempt time is set before the scan, so a scan that finds no ledge waits the
        // full interval again.
        nextKid = t + attemptInterval;
        for (const ledge& e : edges) {
            if (e.right - e.left < leastChildWidth) continue;
            if (truck && truck->edge.id == e.id) continue;
            if (!banks.contains(e.id)) continue;
            if (snowOn(*this, e, true) < leastChildSnow) continue;
            // Drawn before the figure checks, so a ledge skipped below still uses up a draw.
            const double home = random(e.left + homeFrom * (e.right - e.left), e.right - homeRightMargin);
            if (figures.size() >= figureLimit) continue;
            const bool crowded = std::any_of(figures.begin(), figures.end(), [&](const decoration& f) {
                return f.id == e.id && std::abs(f.x - home) < figureClearance;
            });
            if (crowded) continue;
            // Example: a ledge from 100 to 600 is 500 long, so home is drawn in [320, 572) and the
            // source sits at 115.
            const double source = e.left + sourceOffset;
            child = snowChild{e, source, home, source, 0, 0, true, 0};
            return;
        }
        return;
    }

    snowChild& c = *child;
    // If support no longer holds for the child's ledge and position, the child is dropped at once,
    // with no ball placed.
    if (!support(c.edge.id, c.x, c.edge.y)) {
        child.reset();
        return;
    }
    const double target = c.headingHome ? c.home : c.source;
    const double step = walkSpeed * dt;
    // The child never overshoots: with step 1.75, a target 2 away is approached by 1.75, and one 1
    // away is landed on exactly.
    c.x = std::abs(target - c.x) <= step ? target : c.x + clamp(target - c.x, -step, step);
    // Snow is taken only on the way home; the walk back to the source carries nothing.
    if (c.headingHome) c.mass += takeSnow(c.edge.id, c.x, gatherHalfWidth, gatherPerSecond * dt);
    if (std::abs(c.x - target) > arrivalSlack) return;

    // Reaching the source only turns the child around; trips are counted only at home.
    if (!c.headingHome) {
        c.headingHome = true;
        return;
    }
    // Snow below smallestPlaced is dropped without a ball.
    if (c.mass >= smallestPlaced) placeBall(decoration{c.edge.id, c.home, c.edge.y, {c.mass}});
    // stage counts arrivals at home.
    if (++c.stage >= tripsHome) {
        child.reset();
        nextKid = t + pauseAfterChild;
        return;
    }
    c.headingHome = false;
    c.mass = 0;
}

} // namespace nivalo
