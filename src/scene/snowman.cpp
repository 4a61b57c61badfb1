#include <algorithm>
#include <cmath>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {

namespace {

// Starting a ball: the cursor must be this close to a ledge and this far in from its ends.
constexpr double startReach = 30;
constexpr double startMargin = 12;
// Rolling: the cursor must stay this close vertically and move more than this sideways.
constexpr double rollReach = 65;
constexpr double rollSlack = 0.3;
constexpr double gatherHalfWidth = 13;
constexpr double gatherPerFrame = 2.5;
constexpr double largestBall = 44;
constexpr double smallestPlaced = 3;
constexpr double stackDistance = 39;
constexpr size_t ballsPerFigure = 3;

// The ball always holds one mass; an empty list reads as 0 rather than faulting.
double& ballMass(decoration& ball) {
    if (ball.masses.empty()) ball.masses.push_back(0);
    return ball.masses.front();
}

} // namespace

void scene::roll(bool alt, double cx, double cy) {
    if (!alt) {
        if (ball && ballMass(*ball) >= smallestPlaced) placeBall(*ball);
        ball.reset();
        return;
    }
    if (!ball) {
        for (const ledge& e : edges) {
            if (std::abs(e.y - cy) < startReach && e.left + startMargin < cx && cx < e.right - startMargin) {
                ball = decoration{e.id, cx, e.y, {0.0}};
                break;
            }
        }
        if (!ball) return;
    }
    decoration& b = *ball;
    if (std::abs(b.y - cy) < rollReach && support(b.id, cx, b.y) && std::abs(cx - b.x) > rollSlack) {
        b.x = cx;
        double& mass = ballMass(b);
        mass += takeSnow(b.id, cx, gatherHalfWidth, std::min(largestBall - mass, gatherPerFrame));
    }
}

void scene::placeBall(decoration made) {
    if (made.masses.empty()) return; // nothing to set down
    for (decoration& f : figures) {
        const bool matches = f.id == made.id && f.y == made.y && std::abs(f.x - made.x) < stackDistance;
        if (matches && f.masses.size() < ballsPerFigure) {
            f.masses.push_back(made.masses.front());
            return;
        }
    }
    if (figures.size() >= figureLimit) return;
    // A figure holds at most three balls whatever list it was handed.
    if (made.masses.size() > ballsPerFigure) made.masses.resize(ballsPerFigure);
    figures.push_back(std::move(made));
}

} // namespace nivalo
