/*
 * Draws the small animated figure that stands by the scenery for the current weather mode.
 * drawVignette packs the anchor x, the ledge top, the scene time and the cursor into a stage,
 * decides once whether the cursor is near, and hands the stage to that mode's drawer. Snow and any
 * mode without a case draw nothing here. Most drawers follow the cursor while it is near and
 * otherwise run on the clock alone; each paints back to front, so later shapes cover earlier ones.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "pictures/frame.h"
#include "pictures/looks.h"
#include "scene/helpers.h"

namespace nivalo {

namespace {

// The cursor counts as near within this many pixels of the vignette's middle (A, Y - 29).
constexpr double nearRadius = 112;

// Where a vignette stands and whether the cursor is close enough for it to react.
struct stage {
    double a = 0;      // anchor x
    double y = 0;      // the scenery ledge's top
    double t = 0;      // scene time
    point mouse;       // cursor of the latest advance
    bool near = false; // cursor within nearRadius
};

void rain(canvas& cv, const stage& v) {
    for (int j = -1; j <= 1; ++j) {
        // Three puddle rings a third of a cycle apart: m climbs 0 to 1 at 1.8 cycles per second,
        // so each ring widens from 5 to 15 pixels while its alpha falls from 0.54 to 0.
        const double m = std::fmod(1.8 * v.t + (j + 1) / 3.0, 1);
        oval(cv, teal.alpha(0.54 * (1 - m)), v.a + 48 * j, v.y - 1, 5 + 10 * m, 1 + 2 * m);
    }
    // The walker sways up to 54 pixels either side of the anchor; the umbrella is drawn after the
    // person so it covers the head.
    const double p = v.a + 54 * std::sin(0.95 * v.t);
    person(cv, amber, p, v.y, 12 * v.t);
    line(cv, ink, p + 3, v.y - 15, p + 4, v.y - 42, 1.8);
    oval(cv, teal, p + 4, v.y - 39, 19, 10);
    for (int i = 0; i < 4; ++i) oval(cv, teal, p - 10 + 9 * i, v.y - 34, 5, 2.5);
}

void leafFall(canvas& cv, const stage& v) {
    // While near, the leaf follows the cursor's x, held within 62 pixels of the anchor; otherwise
    // it swings on a sine.
    const double leaf = v.near ? clamp(v.mouse.x, v.a - 62, v.a + 62) : v.a + 59 * std::sin(1.1 * v.t);
    // cos(1.1 t) has the sign of the swing's velocity, so f turns the animal the way the leaf
    // moves and b keeps it 18 pixels behind.
    const double f = std::cos(1.1 * v.t) < 0 ? -1 : 1;
    // Clipping at zero keeps the animal on the ground for half of each hop cycle; squaring softens
    // the take-off, e.g. sin 0.5 gives h = 3.25.
    const double rise = std::max(0.0, std::sin(4 * v.t));
    const double h = 13 * rise * rise; // the hop lifts the animal and the leaf together
    const double b = leaf - 18 * f;
    const double y = v.y;
    oval(cv, blossom, leaf, y - 17 - h, 5, 2.6);
    oval(cv, amber, b, y - 7 - h, 10, 5.5);
    oval(cv, amber, b + 9 * f, y - 11 - h, 5, 5);
    triangle(cv, amber, b + 7 * f, y - 12 - h, b + 8 * f, y - 22 - h, b + 12 * f, y - 13 - h);
    oval(cv, ink, b + 11 * f, y - 12 - h, 1, 1);
    line(cv, amber, b - 7 * f, y - 7 - h, b - 22 * f, y - 13 - h + 3 * std::sin(6 * v.t), 3);
    for (const double leg : {-5.0, 5.0}) {
        line(cv, amber, b + leg, y - 6 - h, b + leg + 2 * std::sin(13 * v.t + leg), y - 1 - h, 2.7);
    }
}

void sakura(canvas& cv, const stage& v) {
    line(cv, trunkBrown, v.a - 49, v.y, v.a - 41, v.y - 24, 3.3);
    line(cv, trunkBrown, v.a - 41, v.y - 24, v.a - 15 + 4 * std::sin(v.t), v.y - 44, 3);
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 5; ++k) {
            const double petal = 2 * std::numbers::pi * k / 5;
            oval(cv, blossom, v.a - 43 + 9 * j + 3 * std::cos(petal), v.y - 26 - 6 * j + 3 * std::sin(petal),
                 3, 3);
        }
    }
    // The butterflies circle a centre that tracks the cursor within 48 pixels when near, or sits
    // 22 pixels right of the anchor.
    const double centre = v.near ? clamp(v.mouse.x, v.a - 48, v.a + 48) : v.a + 22;
    for (int i = 0; i < 3; ++i) {
        const double a = 2.2 * i + (1.4 + 0.2 * i) * v.t;
        const double bx = centre + 20 * std::cos(a);
        const double by = v.y - 32 + 14 * std::sin(a);
        // Wing width flaps between 1.2 and 5 pixels, and the two wings sit 0.75 w either side of
        // the body.
        const double w = 1.2 + 3.8 * std::abs(std::sin(14 * v.t + a));
        oval(cv, blossom, bx - 0.75 * w, by, w, 3);
        oval(cv, amber, bx + 0.75 * w, by, w, 3);
    }
}

void constellation(canvas& cv, const stage& v) {
    const point stars[5] = {{v.a + 10, v.y - 61},
                            {v.a + 28, v.y - 81},
                            {v.a + 47, v.y - 65},
                            {v.a + 62, v.y - 88},
                            {v.a + 76, v.y - 76}};
    for (int i = 0; i < 5; ++i) {
        if (i > 0) line(cv, teal.alpha(0.65), stars[i - 1].x, stars[i - 1].y, stars[i].x, stars[i].y, 0.8);
        light(cv, cream, stars[i].x, stars[i].y, 7, 0.75 + 0.25 * std::sin(4 * v.t + i));
    }
}

void starfall(canvas& cv, const stage& v) {
    const double pivot = v.y - 18;
    for (const double leg : {-15.0, 0.0, 15.0}) line(cv, amber, v.a, pivot, v.a + leg, v.y - 1, 2);
    // Holding dy at most -9 and dx at least 12 keeps the telescope aimed up and to the right even
    // with the cursor below or behind it; unattended it drifts around -0.66 radians by up to 0.25.
    const double aim = v.near ? std::atan2(std::min(-9.0, v.mouse.y - pivot), std::max(12.0, v.mouse.x - v.a))
                              : 0.25 * std::sin(0.9 * v.t) - 0.66;
    const double c = std::cos(aim);
    const double s = std::sin(aim);
    line(cv, ink, v.a - 12 * c, pivot - 12 * s, v.a + 24 * c, pivot + 24 * s, 8);
    line(cv, teal, v.a - 11 * c, v.y - 19 - 11 * s, v.a + 19 * c, v.y - 19 + 19 * s, 4);
    oval(cv, amber, v.a + 24 * c, pivot + 24 * s, 3, 4);
    // The constellation shows throughout while the cursor is near, otherwise for the first 4
    // seconds of every 7.
    if (v.near || std::fmod(v.t, 7) < 4) constellation(cv, v);
}

void fireflies(canvas& cv, const stage& v) {
    // g, between 0.55 and 0.95, sets both the lantern's glow and the flame's alpha.
    const double g = 0.75 + 0.2 * std::sin(2.8 * v.t);
    light(cv, amber, v.a, v.y - 22, 28, g);
    oval(cv, amber, v.a, v.y - 31, 4, 4);
    oval(cv, ink, v.a, v.y - 31, 2, 2);
    box(cv, ink, v.a - 8, v.y - 28, 16, 20);
    box(cv, amber, v.a - 5, v.y - 25, 10, 14);
    oval(cv, cream.alpha(g), v.a, v.y - 18, 3, 5);
    box(cv, amber, v.a - 9, v.y - 8, 18, 3);
}

} // namespace

void drawVignette(const scene& s, canvas& cv) {
    stage v;
    v.a = s.anchor();
    v.y = s.art.y;
    v.t = s.t;
    v.mouse = s.mouse;
    v.near = distance(s.mouse.x, s.mouse.y, v.a, v.y - 29) < nearRadius;
    switch (s.mode) {
    case modeRain:
        rain(cv, v);
        break;
    case modeLeaves:
        leafFall(cv, v);
        break;
    case modeSakura:
        sakura(cv, v);
        break;
    case modeStarfall:
        starfall(cv, v);
        break;
    case modeFireflies:
        fireflies(cv, v);
        break;
    default:
        break;
    }
}

} // namespace nivalo
