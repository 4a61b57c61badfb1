/*
 * Creates weather particles and short sparks. spawn picks a birth area by weight, using glades for
 * fireflies and skies otherwise. It fills random values common to all modes, then overrides some
 * of them for the current mode. scatter adds one spark at a given point. Both add nothing once
 * particleLimit is reached.
 */
#include <array>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {

namespace {

// Falling weather begins this far above its sky.
constexpr double aboveSky = 15;

// One of the areas, each as likely as its weight; one area is taken without a draw.
const birthArea& pickArea(const std::vector<birthArea>& areas, double total) {
    if (areas.size() == 1) return areas.front();
    // Example: with weights 1 and 0.5 (total 1.5), u = 1.2 is not below 1, so 0.2 is left, and
    // that is below 0.5, so the second area is picked.
    double u = randomUnit() * total;
    for (const birthArea& a : areas) {
        if (u < a.weight) return a;
        u -= a.weight;
    }
    // Guards against rounding in the subtractions leaving u at or above the last weight.
    return areas.back();
}

} // namespace

void scene::spawn() {
    if (particles.size() >= particleLimit) return;
    const bool firefly = mode == modeFireflies;
    const birthArea& area =
        firefly ? pickArea(layout.glades, layout.gladeWeight) : pickArea(layout.skies, layout.skyWeight);
    particle p;
    p.x = random(area.left, area.right);
    p.r = random(0.8, 3.8);
    p.vx = random(-14, 20);
    p.vy = random(32, 86);
    p.phase = random(0, 6.3);
    p.tone = randomBelow(3);
    p.life = random(6, 16);
    p.y = area.top - aboveSky;
    p.spark = false;
    // Fireflies are born anywhere within the glade's height instead of above its top.
    if (firefly) p.y = random(area.top, area.bottom);
    switch (mode) {
    case modeRain:
        p.vy = random(480, 950);
        p.r = random(0.6, 1.4);
        p.vx = -125;
        break;
    case modeLeaves:
    case modeSakura:
        p.r = random(2.3, 5.5);
        break;
    case modeStarfall:
        p.vy = random(180, 340);
        p.r = random(1, 2.6);
        p.vx = 375;
        break;
    case modeFireflies:
        p.vx = random(-12, 12);
        p.vy = random(-14, 14);
        break;
    default:
        break;
    }
    particles.push_back(p);
}

void scene::scatter(double x, double y, double s) {
    if (particles.size() >= particleLimit) return;
    const double a = random(-50, 50);
    const double b = random(-85, -15);
    const double c = random(1, 3);
    particles.push_back({x, y, s + a, b, c, 0, 0.85, 0, true});
}

} // namespace nivalo
