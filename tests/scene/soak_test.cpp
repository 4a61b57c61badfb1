/*
 * Runs a scene for an hour of simulated 33 ms frames in every mode, driven by a randomly churning
 * desktop and a scripted cursor, and checks the scene's invariants after each frame. `desktop`
 * keeps a Z-ordered window list that is handed to `scene::windows` every fourth frame. `hand`
 * reads the scene's current ledges to choose where to sweep, so cursor paths follow whatever
 * windows exist at the time. `breach` returns the first broken invariant. After the run, the test
 * also checks that particles, figures, plows and children actually appeared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>

#include "scene/helpers.h"
#include "scene/scene.h"
#include "winter_support.h"

namespace nivalo {
namespace {

using namespace wintertest;

// Windows from `make` start between -150 and 640 on x and between -20 and 300 on y, so some begin
// partly off-screen to the left or top.
constexpr int64_t soakWidth = 640;
constexpr int64_t soakHeight = 300;
// A splash spark (life 0.7, losing 1.6 a second) lives through at most this many 33 ms frames.
constexpr size_t splashFrames = 14;

// The desktop under the overlay: a few windows that move, resize, close, open and rise.
struct desktop {
    // Index 0 is the top window, so inserting at the front opens a window above all the others.
    std::vector<windowRect> windows; // topmost first
    uint64_t nextId = 100;

    windowRect make() {
        const auto left = static_cast<int64_t>(random(-150, soakWidth));
        const auto top = static_cast<int64_t>(random(-20, soakHeight));
        return {nextId++, left, top, left + static_cast<int64_t>(random(20, 700)),
                top + static_cast<int64_t>(random(20, 400))};
    }

    // One draw of `u` picks the action. Below 3 windows, a window is always added. With 9 or more
    // windows, a `u` under 0.2 fails the add test and falls through to the close branch.
    void churn() {
        const double u = randomUnit();
        if (windows.size() < 3 || (u < 0.2 && windows.size() < 9)) {
            windows.insert(windows.begin(), make());
            return;
        }
        const auto i = static_cast<size_t>(randomBelow(static_cast<int64_t>(windows.size())));
        windowRect& w = windows[i];
        if (u < 0.4) { // close
            windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (u < 0.6) { // move
            const auto dx = static_cast<int64_t>(random(-60, 60));
            const auto dy = static_cast<int64_t>(random(-3, 3));
            w.left += dx;
            w.right += dx;
            w.top += dy;
            w.bottom += dy;
        } else if (u < 0.8) { // resize
            w.right = w.left + static_cast<int64_t>(random(10, 800));
            w.bottom = w.top + static_cast<int64_t>(random(10, 400));
        } else { // bring to the front, covering the others
            // Moves window i to index 0 and shifts the windows above it down by one; for example,
            // i = 2 turns [a, b, c, d] into [c, a, b, d].
            std::rotate(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(i),
                        windows.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
    }
};

// The user's hand: idles, wanders, jumps, and sweeps along ledges with and without Alt.
struct hand {
    double x = 500;
    double y = 300;
    double vx = 0;
    double vy = 0;
    bool alt = false;
    int framesLeft = 0;

    // Each plan lasts 5 to 120 frames. Alt is held only when `u` < 0.45; while any ledge exists,
    // those plans are always ledge sweeps.
    void next(const scene& s) {
        if (framesLeft-- <= 0) {
            framesLeft = static_cast<int>(random(5, 120));
            const double u = randomUnit();
            alt = u < 0.45;
            vx = random(-15, 15);
            vy = 0;
            if (u < 0.7 && !s.edges.empty()) { // along a ledge, just above it
                const ledge& e =
                    s.edges[static_cast<size_t>(randomBelow(static_cast<int64_t>(s.edges.size())))];
                x = random(e.left, e.right);
                // `vy` stays 0, so the sweep holds 0 to 25 px above the chosen ledge while `vx`
                // carries it sideways, possibly past the ledge's ends.
                y = e.y - random(0, 25);
            } else if (u < 0.85) { // wander anywhere, fast
                vy = random(-15, 15);
            } else { // idle
                vx = 0;
            }
        }
        x += vx;
        y += vy;
    }
};

bool finiteParticle(const particle& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.vx) && std::isfinite(p.vy) &&
           std::isfinite(p.r) && std::isfinite(p.phase) && std::isfinite(p.life);
}

bool finiteLedge(const ledge& e) {
    return std::isfinite(e.left) && std::isfinite(e.right) && std::isfinite(e.y);
}

// Checks the invariants that hold after every frame; returns a description of the first breach.
// The sweeps over particles and bins run only when `sweep` is set.
std::string breach(const scene& s, size_t splashBound, bool sweep) {
    // The budget must stay within [0, 1).
    if (!(std::isfinite(s.t) && std::isfinite(s.budget) && s.budget >= 0 && s.budget < 1))
        return "clock or budget";
    if (!(s.flash >= 0 && s.flash <= 0.16)) return "flash";
    if (!(std::isfinite(s.mouse.x) && std::isfinite(s.mouse.y))) return "mouse";
    // Particles may exceed `particleLimit` only by the splash sparks that can still be alive,
    // which is the sum of recent splash counts.
    if (s.particles.size() > particleLimit + splashBound) return "particle count";
    if (sweep && !std::all_of(s.particles.begin(), s.particles.end(), finiteParticle))
        return "particle field";
    if (s.figures.size() > figureLimit) return "figure count";
    for (const decoration& f : s.figures) {
        if (f.masses.empty() || f.masses.size() > 3) return "figure balls";
        for (double m : f.masses)
            if (!(std::isfinite(m) && m >= 0)) return "figure mass";
        if (!(std::isfinite(f.x) && std::isfinite(f.y))) return "figure place";
    }
    if (s.ball) {
        if (s.ball->masses.size() != 1) return "ball balls";
        if (!(s.ball->masses[0] >= 0 && s.ball->masses[0] <= 44)) return "ball mass";
        if (!std::isfinite(s.ball->x)) return "ball place";
    }
    if (s.truck && !(finiteLedge(s.truck->edge) && std::isfinite(s.truck->x) &&
                     std::isfinite(s.truck->load) && s.truck->load >= 0))
        return "plow";
    if (s.child && !(finiteLedge(s.child->edge) && std::isfinite(s.child->x) &&
                     std::isfinite(s.child->mass) && s.child->stage >= 0 && s.child->stage < 3))
        return "child";
    if (sweep) {
        for (const auto& [id, b] : s.banks) {
            if (!std::isfinite(b.y)) return "bank y";
            for (const auto& [k, d] : b.bins)
                if (!(d >= 0.03 && d <= 19)) return "bin depth";
        }
    }
    return {};
}

class Soak : public ::testing::TestWithParam<int64_t> {};

TEST_P(Soak, AnHourWithWindowChurnAndCursorSweepsKeepsTheInvariants) {
    // 3600 / 0.033 = 109090.9, truncated to 109090, plus 1 gives 109091 frames, or 3600.003 s; the
    // check at the end allows 0.1 s of drift.
    constexpr int frames = static_cast<int>(3600 / frame) + 1;
    const int64_t mode = GetParam();
    seedRandom(500 + static_cast<uint64_t>(mode));
    scene s = newScene(soakWidth, soakHeight, mode);
    desktop d;
    hand h;
    settings st{mode, false, 1, true};
    // Ring buffer with one slot per frame a spark can live, each holding that frame's splash
    // count.
    std::array<size_t, splashFrames> recentSplashes{};
    size_t mostFigures = 0;
    size_t mostParticles = 0;
    int plows = 0;
    int children = 0;
    for (int f = 0; f < frames; ++f) {
        // Only 4 % of rescans change the desktop, but every rescan passes the window list,
        // including unchanged ones.
        if (f % 4 == 0) { // the host rescans about every 125 ms
            if (randomUnit() < 0.04) d.churn();
            s.windows(d.windows);
        }
        // Fires at frame 0, so the panel settings are drawn before the first advance, and then
        // about every 297 s.
        if (f % 9000 == 0) { // the user changes the panel now and then
            st.Density = randomBelow(3);
            st.Scenes = randomUnit() < 0.75;
        }
        // Only in snow mode, at frames 1500, 4500, 7500 and so on.
        if (mode == modeSnow && f % 3000 == 1500) s.callPlow(true);
        h.next(s);
        const bool hadPlow = s.truck.has_value();
        const bool hadChild = s.child.has_value();
        s.advance(h.alt, st, frame, h.x, h.y);
        // Counts the frames where a truck or child is present but was absent before the advance,
        // meaning each new appearance.
        plows += !hadPlow && s.truck ? 1 : 0;
        children += !hadChild && s.child ? 1 : 0;

        recentSplashes[static_cast<size_t>(f) % splashFrames] = s.splashes.size();
        const size_t splashBound = std::accumulate(recentSplashes.begin(), recentSplashes.end(), size_t{0});
        // The costly sweeps over particles and bins run on every eighth frame only.
        const std::string broken = breach(s, splashBound, f % 8 == 0);
        ASSERT_TRUE(broken.empty()) << "mode " << mode << ", frame " << f << ": " << broken;
        mostFigures = std::max(mostFigures, s.figures.size());
        mostParticles = std::max(mostParticles, s.particles.size());
    }
    EXPECT_NEAR(s.t, 3600, 0.1);
    EXPECT_GT(mostParticles, 50u) << mode;
    if (mode == modeSnow) { // the winter scenes really ran
        EXPECT_GT(mostFigures, 3u);
        EXPECT_GT(plows, 10);
        EXPECT_GT(children, 3);
    }
}

// One instance per mode, each seeded with 500 plus the mode so runs repeat exactly.
INSTANTIATE_TEST_SUITE_P(EveryMode, Soak, ::testing::Range<int64_t>(0, modeCount));

} // namespace
} // namespace nivalo
