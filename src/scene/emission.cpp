#include <array>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace nivalo {

void scene::spawn() {
    if (particles.size() >= particleLimit) return;
    particle p;
    p.x = random(-30, static_cast<double>(width) + 35);
    p.r = random(0.8, 3.8);
    p.vx = random(-14, 20);
    p.vy = random(32, 86);
    p.phase = random(0, 6.3);
    p.tone = randomBelow(3);
    p.life = random(6, 16);
    p.y = -15;
    p.spark = false;
    if (mode == modeFireflies) p.y = random(0, static_cast<double>(height));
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
