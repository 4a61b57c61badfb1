#include "pictures/frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "pictures/looks.h"
#include "scene/helpers.h"

namespace nivalo {

namespace {

// Upper balls of a snowman are at most this share of the bottom ball's radius.
constexpr std::array<double, 3> ballScale{1, 0.72, 0.5};

// A bin's pile stands this far right of the bin's left edge; the next bin's a step further.
constexpr int64_t binMiddle = binWidth / 2;
constexpr double binStep = binWidth;
// Bins this far out cannot lie on any ledge and would overflow binWidth * k + binMiddle.
constexpr int64_t binLimit = INT64_MAX / (binWidth + 1);

// Equal neighbouring bins of snow are drawn as one row of pairs, set in one pass only for steps
// that the rasteriser keeps rows of.
static_assert(binWidth >= pairRowStepMin && binWidth <= pairRowStepMax,
              "deep piles leave their fast path: the bin width is outside ovalPairs' kept steps");

double depthAt(const bank& b, int64_t k) {
    const auto found = b.bins.find(k);
    return found == b.bins.end() ? 0 : found->second;
}

// Neighbouring bins of snow with the same ovals, a bin apart, gathered to be drawn as
// one row of pairs: the row is drawn before any other bin, so the order stays that of the bins.
struct snowRow {
    ellipse lower; // the first bin's ice oval
    ellipse upper; // and its frost oval
    int64_t count = 0;

    void flush(canvas& cv) {
        if (count > 0) ovalPairs(cv, snowPileUnder, lower, snowPileOver, upper, binStep, count);
        count = 0;
    }

    // Whether e is first moved right by the row's length so far.
    bool continues(const ellipse& e, const ellipse& first) const {
        return e == ellipse{first.cx + binStep * static_cast<double>(count), first.cy, first.rx, first.ry};
    }

    void add(canvas& cv, const ellipse& u, const ellipse& o) {
        if (count > 0 && continues(u, lower) && continues(o, upper)) {
            ++count;
            return;
        }
        flush(cv);
        lower = u;
        upper = o;
        count = 1;
    }
};

// One bin of settled snow, leaves or petals at centre cx on a ledge at y. Snow goes through row.
void pileBin(canvas& cv, int64_t mode, const ledge& e, double cx, double depth, snowRow& row) {
    const double y = e.y;
    if (mode == modeSnow) {
        // The frost oval covers most of the ice oval: drawn as a pair, most pixels are just set.
        row.add(cv, {cx, y - 0.39 * depth, std::min(6.0, e.right - cx + 0.5), std::max(1.0, 0.55 * depth)},
                {cx, y - 0.53 * depth, std::min(5.0, e.right - cx + 0.5), std::max(0.75, 0.47 * depth)});
    } else if (mode == modeLeaves) {
        oval(cv, leafPile, cx, y - 0.16 * depth, 4, 0.18 * depth + 1.1);
    } else if (mode == modeSakura) {
        oval(cv, petalPile, cx, y - 0.16 * depth, 4, 0.16 * depth + 1.1);
    }
}

// One bin at key k with depth v between neighbours of depths left and right, if its centre
// lies over the ledge.
void pileWith(canvas& cv, int64_t mode, const ledge& e, int64_t k, double v, double left, double right,
              snowRow& row) {
    if (k > binLimit || k < -binLimit) return;
    const auto cx = static_cast<double>(binWidth * k + binMiddle);
    if (cx < e.left || cx > e.right) return;
    const double smooth = 0.92 * v + 0.14 * left + 0.14 * right;
    pileBin(cv, mode, e, cx, std::min(18.0, smooth), row);
}

// One bin of a bank at key k with depth v, if its centre lies over the ledge.
void pileAt(canvas& cv, int64_t mode, const ledge& e, const bank& b, int64_t k, double v, snowRow& row) {
    if (k > binLimit || k < -binLimit) return;
    pileWith(cv, mode, e, k, v, depthAt(b, k - 1), depthAt(b, k + 1), row);
}

// The bins of a bank over one ledge. Where the ledge spans not many more bin places than the
// bank holds, they are visited left to right, so that each oval lands on memory its neighbour
// has just touched (and equal neighbours form rows); on a wide screen that costs a fraction of
// the map's scattered order.
void drawBank(canvas& cv, int64_t mode, const ledge& e, const bank& b) {
    const double first = std::ceil((e.left - binMiddle) / binStep) - 1;
    const double last = std::floor((e.right - binMiddle) / binStep) + 1;
    const double places = 2 * static_cast<double>(b.bins.size()) + 16;
    snowRow row;
    if (!(std::abs(first) < 1e15 && std::abs(last) < 1e15 && last - first < places)) {
        for (const auto& [k, v] : b.bins) pileAt(cv, mode, e, b, k, v, row);
        row.flush(cv);
        return;
    }
    // Each bin's depth is looked up once and handed on as its neighbours' left and right.
    auto k = static_cast<int64_t>(first);
    const auto end = b.bins.end();
    auto here = b.bins.find(k);
    double left = depthAt(b, k - 1);
    for (; k <= static_cast<int64_t>(last); ++k) {
        const auto next = b.bins.find(k + 1);
        const double right = next == end ? 0 : next->second;
        if (here != end) pileWith(cv, mode, e, k, here->second, left, right, row);
        left = here == end ? 0 : here->second;
        here = next;
    }
    row.flush(cv);
}

void drawPiles(const scene& s, canvas& cv) {
    if (s.mode != modeSnow && s.mode != modeLeaves && s.mode != modeSakura) return;
    for (const ledge& e : s.edges) {
        const auto found = s.banks.find(e.id);
        if (found != s.banks.end()) drawBank(cv, s.mode, e, found->second);
    }
}

// Eyes, carrot nose and scarf on a head of radius r whose top is at y = top.
void face(canvas& cv, double x, double top, double r) {
    oval(cv, ink, x - 0.29 * r, top + 0.73 * r, 1, 1);
    oval(cv, ink, x + 0.24 * r, top + 0.73 * r, 1, 1);
    triangle(cv, amber, x, top + r, x + 5, top + 1.15 * r, x, top + 1.28 * r);
    box(cv, blossom, x - r, top + 1.72 * r, 2 * r, 2.6);
}

void drawFigure(canvas& cv, const decoration& figure) {
    if (figure.masses.empty()) return;
    const double base = ballRadius(figure.masses.front());
    const size_t balls = std::min(figure.masses.size(), ballScale.size());
    double y = figure.y;
    double r = 0;
    for (size_t i = 0; i < balls; ++i) {
        r = std::min(ballRadius(figure.masses[i]), ballScale[i] * base);
        sphere(cv, figure.x, y, r);
        y -= 2 * r;
    }
    if (figure.masses.size() == 3) face(cv, figure.x, y, r);
}

void snowflake(canvas& cv, const particle& p) {
    if (p.r > 2.8) {
        for (int i = 0; i < 3; ++i) {
            const double a = 0.26 * p.phase + i * std::numbers::pi / 3;
            const double dx = p.r * std::cos(a);
            const double dy = p.r * std::sin(a);
            line(cv, flakeStroke, p.x - dx, p.y - dy, p.x + dx, p.y + dy, 0.95);
        }
    } else {
        oval(cv, flakeDot, p.x, p.y, p.r, p.r);
    }
}

// The tone table entry with the falling alpha; a tone outside 0..2 is clamped rather than read
// past the table.
shade toneColour(const std::array<shade, 3>& tones, int64_t tone) {
    return tones[static_cast<size_t>(std::clamp<int64_t>(tone, 0, 2))].alpha(fallingToneAlpha);
}

void drawParticle(canvas& cv, int64_t mode, const particle& p) {
    if (p.spark) {
        oval(cv, spark.alpha(p.life), p.x, p.y, p.r, p.r);
        return;
    }
    switch (mode) {
    case modeSnow:
        snowflake(cv, p);
        break;
    case modeRain:
        line(cv, raindrop, p.x - 0.022 * p.vx, p.y - 0.022 * p.vy, p.x, p.y, 1.35 * p.r);
        break;
    case modeLeaves:
    case modeSakura: {
        const shade c = toneColour(mode == modeLeaves ? leafTones : petalTones, p.tone);
        oval(cv, c, p.x, p.y, (0.5 + 0.5 * std::abs(std::cos(p.phase))) * p.r, 0.43 * p.r);
        break;
    }
    case modeStarfall:
        for (int i = 3; i >= 1; --i) {
            line(cv, starTrail, p.x - 0.034 * i * p.vx, p.y - 0.034 * i * p.vy, p.x, p.y, 0.83 * p.r);
        }
        light(cv, starGlow, p.x, p.y, 4 * p.r, starIntensity);
        break;
    case modeFireflies:
        light(cv, fireflyGlow, p.x, p.y, 3.9 * p.r, 0.45 + 0.44 * std::sin(1.7 * p.phase));
        break;
    default:
        break;
    }
}

// The particles in order.
void drawParticles(const scene& s, canvas& cv) {
    for (const particle& p : s.particles) drawParticle(cv, s.mode, p);
}

// Lightning lights the monitors: the whole canvas on one screen.
void drawFlash(const scene& s, canvas& cv) {
    const shade c = flashTint.alpha(s.flash);
    if (s.layout.whole) {
        box(cv, c, 0, 0, static_cast<double>(cv.w), static_cast<double>(cv.h));
        return;
    }
    for (const windowRect& r : s.layout.shown) {
        box(cv, c, static_cast<double>(r.left), static_cast<double>(r.top),
            static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top));
    }
}

// What reaches over a monitor's edge into space that no monitor shows is cut away there.
void cutHidden(const scene& s, canvas& cv) {
    for (const windowRect& r : s.layout.hidden) eraseDrawnWithin(cv, {r.left, r.top, r.right, r.bottom});
}

} // namespace

void drawScenery(const scene& s, canvas& cv, const settings& current) {
    if (s.flash > 0) drawFlash(s, cv);
    drawPiles(s, cv);
    if (current.Scenes) {
        if (s.mode == modeSnow) {
            drawWinter(s, cv);
        } else {
            drawVignette(s, cv);
        }
    }
    for (const decoration& figure : s.figures) drawFigure(cv, figure);
    if (s.ball && !s.ball->masses.empty())
        sphere(cv, s.ball->x, s.ball->y, ballRadius(s.ball->masses.front()));
    if (s.truck) drawPlow(s, cv, *s.truck);
}

void draw(const scene& s, canvas& cv, const settings& current) {
    startFrame(cv);
    drawScenery(s, cv, current);
    drawParticles(s, cv);
    cutHidden(s, cv);
}

void drawKept(const scene& s, keptLayer& layer, canvas& surface, const settings& current) {
    drawScenery(s, layer.record(), current);
    layer.hidden.clear();
    for (const windowRect& r : s.layout.hidden) layer.hidden.push_back({r.left, r.top, r.right, r.bottom});
    if (!layer.update(surface)) return draw(s, surface, current);
    drawParticles(s, surface);
    cutHidden(s, surface);
}

} // namespace nivalo
