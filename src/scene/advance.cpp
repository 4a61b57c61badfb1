#include <algorithm>
#include <array>
#include <cmath>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "scene/winter.h"

namespace nivalo {

namespace {

// Weather particles per second at medium density on a 1400-pixel screen, by mode.
constexpr std::array<double, modeCount> baseRate{92, 138, 30, 40, 4.3, 10};
// By the Density setting: low, medium, high.
constexpr std::array<double, 3> densityFactor{0.48, 1, 1.7};

constexpr double phaseGrowth = 1.8;
constexpr double sparkLifeLoss = 1.6;
constexpr double gravity = 190;
constexpr double drift = 10;
constexpr double sway = 30;
constexpr double drag = 0.54;
constexpr double pushReach = 65;
constexpr double pushGain = 9;
constexpr double pushSpeed = 1; // cursor pixels per frame
constexpr double fireflyReach = 300;
constexpr double fireflyGain = 0.36;
constexpr double wander = 23;
constexpr double damping = 0.58;
constexpr double circleX = 45;
constexpr double circleY = 31;
constexpr double circleAbove = 34;

constexpr double strikeEvery = 24; // seconds, on average
constexpr double strikeBrightness = 0.16;
constexpr double flashFade = 0.65;

constexpr double splashLife = 0.7;
constexpr double cullBelow = 30;
constexpr double cullLeft = 90;
constexpr double cullRight = 115;

constexpr double brushSpeed = 2; // cursor pixels per frame
constexpr double brushReachY = 22;
constexpr double brushReachX = 28;
constexpr double brushFactor = 0.75;
constexpr double brushDepth = 1;
constexpr double brushSparkChance = 0.18;
constexpr double brushSparkSpeed = 30;

constexpr double longestFrame = 1;
// A cursor this far off the overlay acts as anywhere off it, and keeps the arithmetic finite.
constexpr double farCursor = 1e9;
// Splash storage reserved up front; a heavier frame grows it once and the capacity stays.
constexpr size_t splashReserve = 1024;

bool settles(int64_t mode) {
    return mode == modeSnow || mode == modeLeaves || mode == modeSakura;
}

// Splash sparks per landing: raindrops 4, falling stars 11, nothing else splashes.
int splashCount(int64_t mode) {
    return mode == modeRain ? 4 : mode == modeStarfall ? 11 : 0;
}

// Weather particles owed for a frame of dt seconds; an unknown mode or density emits nothing.
// On one screen the layout's weights are its widthFactor; on several, the sum of the monitors'.
double emission(const scene& s, int64_t density, double dt) {
    if (s.mode < 0 || s.mode >= modeCount || density < 0 || density >= 3) return 0;
    const double weight = s.mode == modeFireflies ? s.layout.gladeWeight : s.layout.skyWeight;
    return baseRate[static_cast<size_t>(s.mode)] * dt * densityFactor[static_cast<size_t>(density)] * weight;
}

double saneCursor(double v, double previous) {
    return std::isnan(v) ? previous : clamp(v, -farCursor, farCursor);
}

// What the particle pass needs about this frame.
struct frameInput {
    double dt = 0;
    double cx = 0;
    double cy = 0;
    double moved = 0; // cursor travel since the previous frame, pixels
    bool alt = false;
    bool scenes = false;
    double damp = 1; // e^(-damping * dt): the same for every firefly of the frame
};

// std::fmod(v, w) for w > 0; a firefly that crossed an edge lies within [0, 2w), where the
// remainder is v or v - w exactly, without the library call.
double wrapped(double v, double w) {
    if (v >= 0 && v < w) return v;
    if (v >= w && v < 2 * w) return v - w;
    return std::fmod(v, w);
}

// distance(0, 0, dx, dy) < reach, from the squared length where that settles it beyond any
// rounding, from the library's distance only close to the boundary.
bool closerThan(double dx, double dy, double reach) {
    const double squared = dx * dx + dy * dy;
    const double limit = reach * reach;
    if (squared < limit * (1 - 1e-9)) return true;
    if (squared > limit * (1 + 1e-9)) return false;
    return distance(0, 0, dx, dy) < reach;
}

void moveFirefly(const scene& s, particle& p, const frameInput& in, double ox, double oy) {
    // The meeting point and the wander turn with the same phase: its sine and cosine once.
    const double across = std::cos(p.phase);
    const double down = std::sin(p.phase);
    double tx = in.cx;
    double ty = in.cy;
    if (in.scenes && p.tone != 0) {
        tx = s.anchor() + circleX * across;
        ty = s.art.y - circleAbove + circleY * down;
    }
    if (closerThan(tx - ox, ty - oy, fireflyReach)) {
        p.vx += (tx - ox) * in.dt * fireflyGain;
        p.vy += (ty - oy) * in.dt * fireflyGain;
    }
    p.vx = (p.vx + wander * in.dt * across) * in.damp;
    p.vy = (p.vy + wander * in.dt * down) * in.damp;
}

void moveFlake(particle& p, const frameInput& in, double ox, double oy) {
    p.vx += (drift + sway * std::sin(p.phase) - drag * p.vx) * in.dt;
    const double d = distance(ox, oy, in.cx, in.cy);
    if (in.moved > pushSpeed && d < pushReach && !in.alt)
        p.vx += pushGain * (1 - d / pushReach) * (ox - in.cx) * in.dt;
}

// The first ledge, highest first, that the path from (ox, oy) to p crosses; nullptr if none.
const ledge* landingLedge(const scene& s, const particle& p, double ox, double oy, double& hx) {
    // Plain pointers: this loop runs for every falling particle and should stay cheap in
    // unoptimised builds too.
    const ledge* const end = s.edges.data() + s.edges.size();
    for (const ledge* it = s.edges.data(); it != end; ++it) {
        const ledge& e = *it;
        if (!(oy <= e.y && e.y <= p.y)) continue;
        hx = ox + (e.y - oy) * (p.x - ox) / (p.y - oy); // NaN for a path that did not move down
        if (e.left <= hx && hx <= e.right) return &e;
    }
    return nullptr;
}

void splash(scene& s, double x, double y) {
    for (int i = splashCount(s.mode); i > 0; --i) {
        const double vx = random(-90, 90);
        const double vy = random(-105, -22);
        const double r = random(0.7, 1.9);
        s.splashes.push_back({x, y, vx, vy, r, 0, splashLife, 0, true});
    }
}

// Fireflies stay on the screen: one leaving the overlay comes back at the opposite side. On
// several monitors one leaving for where no monitor shows comes back at the opposite side of the
// monitor it was on; one on no monitor (after the monitors changed) is gone. False when gone.
bool wrapFirefly(const scene& s, particle& p, double ox, double oy) {
    if (s.layout.whole) {
        if (s.width > 0 && s.height > 0) {
            const auto w = static_cast<double>(s.width);
            const auto h = static_cast<double>(s.height);
            p.x = wrapped(p.x + w, w);
            p.y = wrapped(p.y + h, h);
        }
        return true;
    }
    if (monitorAt(s.layout, p.x, p.y)) return true;
    const windowRect* m = monitorAt(s.layout, ox, oy);
    if (!m) return false;
    const auto left = static_cast<double>(m->left);
    const auto top = static_cast<double>(m->top);
    const auto w = static_cast<double>(m->right - m->left);
    const auto h = static_cast<double>(m->bottom - m->top);
    p.x = left + wrapped(p.x - left + w, w);
    p.y = top + wrapped(p.y - top + h, h);
    return monitorAt(s.layout, p.x, p.y) != nullptr;
}

// Whether a particle stays: not too far below, left or right of the overlay, and, on several
// monitors, not below every monitor of its column (nor in a column without one).
bool kept(const scene& s, const particle& p) {
    const auto w = static_cast<double>(s.width);
    if (!(p.y < static_cast<double>(s.height) + cullBelow && p.x > -cullLeft && p.x < w + cullRight))
        return false;
    if (s.layout.whole || !(p.x >= 0 && p.x < w)) return true;
    return p.y < dropRow(s.layout, p.x);
}

// Moves one particle; false when it is gone (died, landed or left the screen).
bool step(scene& s, particle& p, const frameInput& in) {
    p.phase += phaseGrowth * in.dt;
    const double ox = p.x;
    const double oy = p.y;
    const bool firefly = !p.spark && s.mode == modeFireflies;
    if (p.spark) {
        p.life -= sparkLifeLoss * in.dt;
        p.vy += gravity * in.dt;
        if (p.life <= 0) return false;
    } else if (firefly) {
        moveFirefly(s, p, in, ox, oy);
        p.life -= in.dt;
        if (p.life <= 0) return false;
    } else if (settles(s.mode)) {
        moveFlake(p, in, ox, oy);
    }
    p.x += p.vx * in.dt;
    p.y += p.vy * in.dt;
    if (s.mode == modeFireflies && !wrapFirefly(s, p, ox, oy)) return false;
    if (!p.spark && !firefly) {
        double hx = 0;
        if (const ledge* e = landingLedge(s, p, ox, oy, hx)) {
            if (settles(s.mode)) s.addSnow(*e, hx);
            splash(s, hx, e->y);
            return false;
        }
    }
    return kept(s, p);
}

void moveParticles(scene& s, const frameInput& in) {
    s.splashes.clear();
    size_t kept = 0;
    for (size_t i = 0; i < s.particles.size(); ++i) {
        particle p = s.particles[i];
        if (step(s, p, in)) s.particles[kept++] = p;
    }
    s.particles.resize(kept);
    s.particles.insert(s.particles.end(), s.splashes.begin(), s.splashes.end());
}

void brushOff(scene& s, double cx, double cy) {
    // The cursor is held within farCursor, so the bin range is a handful of bins.
    const int64_t first = binOf(cx - brushReachX);
    const int64_t last = binOf(cx + brushReachX);
    for (auto& [id, b] : s.banks) {
        if (!(std::abs(b.y - cy) <= brushReachY)) continue;
        for (int64_t k = first; k <= last; ++k) {
            const auto bin = b.bins.find(k);
            if (bin == b.bins.end() || !(bin->second > brushDepth)) continue;
            bin->second *= brushFactor;
            if (randomUnit() < brushSparkChance) s.scatter(binLeft(k), b.y, brushSparkSpeed);
        }
    }
}

void emitWeather(scene& s, int64_t density, double dt) {
    s.budget += emission(s, density, dt);
    while (s.budget >= 1 && s.particles.size() < particleLimit) {
        s.spawn();
        s.budget -= 1;
    }
    // Units owed beyond the particle limit are used up all the same, without a loop per unit.
    if (s.budget >= 1) s.budget -= std::floor(s.budget);
}

// Splash modes can push the list past the particle limit; make room once, not mid-frame.
void reserveForSplashes(scene& s) {
    if (splashCount(s.mode) == 0 || s.splashes.capacity() >= splashReserve) return;
    s.splashes.reserve(splashReserve);
    s.particles.reserve(particleLimit + splashReserve);
}

} // namespace

double saneFrameTime(double dt) {
    return std::isfinite(dt) && dt >= 0 ? dt : 0;
}

void scene::advance(bool alt, const settings& current, double dt, double cx, double cy) {
    // The frame clock gives at most 0.08 s; a longer frame is held at one second so that no sum
    // (clock, budget, positions) can run off to infinity.
    dt = std::min(saneFrameTime(dt), longestFrame);
    cx = saneCursor(cx, mouse.x);
    cy = saneCursor(cy, mouse.y);
    t += dt;
    const double moved = distance(cx, cy, mouse.x, mouse.y);
    mouse = {cx, cy};

    emitWeather(*this, current.Density, dt);
    if (mode == modeRain && dt / strikeEvery > randomUnit()) flash = strikeBrightness;
    flash = std::max(0.0, flash - flashFade * dt);

    if (mode == modeSnow) {
        roll(alt, cx, cy);
        movePlow(current.Scenes, dt);
        if (current.Scenes)
            moveChild(dt);
        else
            child.reset();
    }

    reserveForSplashes(*this);
    moveParticles(*this, {dt, cx, cy, moved, alt, current.Scenes, std::exp(-damping * dt)});
    if (moved > brushSpeed && !alt && settles(mode)) brushOff(*this, cx, cy);
}

} // namespace nivalo
