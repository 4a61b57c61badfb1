#include <cmath>

#include "pictures/frame.h"
#include "pictures/looks.h"
#include "scene/helpers.h"

namespace nivalo {

namespace {

constexpr shade skin{244, 197, 152, 255};

// Only the first ledges, near the top of the screen, may carry trees.
constexpr size_t treeLedges = 5;
constexpr double treeMinWidth = 245;
constexpr double treeMinY = 95;

// Where along its ledge a window's tree stands: 45% to 82% of the width, fixed per window; on
// every ground at 45%.
double treeX(const ledge& e) {
    const uint64_t h = isGround(e.id) ? 0 : (37 * e.id) % 38; // wraps on purpose
    return e.left + (static_cast<double>(h) / 100 + 0.45) * (e.right - e.left);
}

// One tier j (0 at the bottom) of a tree at x, with its highlight and three blinking lights.
void tier(canvas& cv, double x, double y, int j, double t) {
    const double c = 24 - 5 * j;
    const double b = y - 6 - 12 * j;
    triangle(cv, pine, x, b - 31, x - c, b, x + c, b);
    line(cv, frost.alpha(0.75), x - 0.68 * c, b - 1, x + 0.68 * c, b - 1, 2);
    const shade colours[3] = {blossom, amber, teal};
    for (int k = 0; k < 3; ++k) {
        const double s = (std::sin(4.5 * t + 1.7 * (k + 3 * j)) + 1) / 2;
        light(cv, colours[k], x + (k - 1) * 0.52 * c, b - 5, 6, 0.12 + 0.88 * s * s);
    }
}

void tree(canvas& cv, const ledge& e, double t) {
    const double x = treeX(e);
    box(cv, trunkBrown, x - 2, e.y - 11, 4, 11);
    for (int j = 0; j < 3; ++j) tier(cv, x, e.y, j, t);
    light(cv, amber, x, e.y - 61, 7, 1);
}

// Teal when trunc(home) is odd, blossom when even. Clamped first so any double converts safely.
shade childColour(double home) {
    const auto whole = static_cast<int64_t>(clamp(home, -9.0e18, 9.0e18));
    return whole % 2 != 0 ? teal : blossom;
}

} // namespace

void drawWinter(const scene& s, canvas& cv) {
    for (size_t i = 0; i < s.edges.size() && i < treeLedges; ++i) {
        const ledge& e = s.edges[i];
        if (!(e.right - e.left >= treeMinWidth) || !(e.y >= treeMinY)) continue;
        tree(cv, e, s.t);
        if (e.id == s.art.id) break;
    }
    if (s.child) {
        const snowChild& kid = *s.child;
        person(cv, childColour(kid.home), kid.x, kid.edge.y, 13 * s.t);
        if (kid.mass > 0) sphere(cv, kid.x + 13, kid.edge.y, ballRadius(kid.mass));
    }
}

void person(canvas& cv, shade colour, double x, double y, double phase) {
    const double s = 4 * std::sin(phase);
    line(cv, ink, x - 2, y - 8, x - s, y - 1, 3);
    line(cv, ink, x + 2, y - 8, x + s, y - 1, 3);
    oval(cv, colour, x, y - 13, 5.8, 7.5);
    oval(cv, skin, x, y - 23, 4.5, 4.4);
    oval(cv, colour, x, y - 26, 5.3, 2.8);
}

void drawPlow(const scene& s, canvas& cv, const plow& truck) {
    const double x = truck.x;
    const double y = truck.edge.y;
    box(cv, amber, x - 14, y - 14, 20, 10);
    box(cv, amber, x + 4, y - 22, 10, 17);
    box(cv, ice, x + 7, y - 20, 5, 7);
    box(cv, ink, x - 14, y - 7, 31, 4);
    for (const double offset : {-8.0, 10.0}) {
        oval(cv, ink, x + offset, y - 3.3, 4, 4);
        oval(cv, ice, x + offset, y - 3.3, 1.55, 1.55);
    }
    line(cv, ice, x + 15, y - 4, x + 23, y - 9, 3.2);
    if (truck.load > 0) {
        const double heap = std::sqrt(truck.load);
        oval(cv, frost, x + 24, y - 3, 3 + heap, 2 + 0.6 * heap);
    }
    light(cv, amber, x + 8, y - 24, 5, 0.4 + 0.55 * std::abs(std::sin(10 * s.t)));
}

} // namespace nivalo
