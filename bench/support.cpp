/*
 * Builds the fixed scenes and desktops the benchmarks draw, runs a prepared scene through the
 * application core with the scripted host and clock, and keeps the processor-time record behind
 * the end-of-run summary. Each scene function reseeds the random source first, so repeated calls
 * give the same scene, and the steady and desktop scenes are warmed up by hundreds of advances.
 * Every stopwatch files into one shared map, keeping the smallest time per key, and printSummary
 * reads that map only after all benchmarks have run.
 */
#include "support.h"

#include <cstdio>
#if defined(__linux__)
#include <sched.h>
#endif
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "draw/reference_primitives.h"
#include "pictures/frame.h"
#include "scene/helpers.h"

namespace nivalo::bench {

namespace {

constexpr int64_t windowCount = 12;
constexpr double frameTime = 1.0 / 30;

// A function-local static, so the map exists before the first record whatever the order of static
// initialisation; benchmark name to seconds per iteration.
std::map<std::string, double>& records() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void plainClear(canvas& cv) {
    // The guard keeps memset from being handed a size of zero or less cast to size_t.
    if (cv.bytes() > 0) std::memset(cv.pix, 0, static_cast<size_t>(cv.bytes()));
}

void stackWindows(scene& s) {
    s.windows(stackedWindows(s.width, s.height));
}

void fillBanks(scene& s) {
    for (const ledge& e : s.edges) {
        bank& b = s.banks[e.id];
        b.id = e.id;
        b.y = e.y;
        // Bins from the ledge's left to its right edge, both ends included, start at depth 19.
        for (int64_t k = binOf(e.left); k <= binOf(e.right); ++k) b.bins[k] = 19;
    }
}

// A ledge of the storm by its place from the top (the ground is the last).
const ledge& ledgeAt(const scene& s, size_t i) {
    // Indices past the end fall on the last ledge, the ground, so addSnowmen's picks 2, 5 and 8
    // stay in range on a screen with fewer ledges.
    return s.edges[std::min(i, s.edges.size() - 1)];
}

void addSnowmen(scene& s) {
    for (size_t i = 0; i < 3; ++i) {
        const ledge& e = ledgeAt(s, 2 + 3 * i);
        // A quarter, a half and three quarters along the ledge: on a ledge from 0 to 1920 the
        // first snowman stands at x = 480.
        const double x = e.left + (0.25 + 0.25 * static_cast<double>(i)) * (e.right - e.left);
        s.figures.push_back({e.id, x, e.y, {40, 40, 40}});
    }
}

double perIteration(const benchmark::State& state, double spent) {
    // At least one iteration, so a run with none divides by 1 rather than 0.
    return spent / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// Prints one comparison: a / b against a bound (at least or at most).
void compare(const char* what, const char* a, const char* b, double bound, bool atLeast) {
    const auto& r = records();
    // Prints nothing when either benchmark was left out of this run (for example by a filter), so
    // at() never throws.
    if (!r.contains(a) || !r.contains(b)) return;
    const double ratio = r.at(a) / r.at(b);
    const bool met = atLeast ? ratio >= bound : ratio <= bound;
    std::printf("  %-48s %9.3f ms / %9.3f ms = %7.3f  (target %s %.3f) %s\n", what, 1e3 * r.at(a),
                1e3 * r.at(b), ratio, atLeast ? ">=" : "<=", bound, met ? "met" : "MISSED");
}

} // namespace

std::vector<windowRect> stackedWindows(int64_t w, int64_t h) {
    std::vector<windowRect> rects;
    // For 1080 rows: gap = (1080 - 140) / 12 = 78, so the tops run 60, 138, ..., 918 and each
    // window is 39 high, leaving the other half of its slot open below it.
    const int64_t gap = (h - 140) / windowCount;
    for (int64_t i = 0; i < windowCount; ++i) {
        const int64_t top = 60 + i * gap;
        rects.push_back({static_cast<uint64_t>(1000 + i), 0, top, w, top + gap / 2});
    }
    return rects;
}

settings frameSettings(int64_t mode) {
    settings s;
    s.Mode = mode;
    s.Density = 1;
    s.Scenes = true;
    return s;
}

scene stormScene(int64_t w, int64_t h) {
    seedRandom(20261217);
    scene s = newScene(w, h, modeSnow);
    stackWindows(s);
    fillBanks(s);
    // Each new particle gets a height from 15 pixels above the top down to the bottom, so the
    // storm starts spread over the screen.
    while (s.particles.size() < particleLimit) {
        s.spawn();
        s.particles.back().y = random(-15, static_cast<double>(h));
    }
    addSnowmen(s);
    s.callPlow(true);
    s.t = s.nextKid; // the child comes at its first chance
    s.moveChild(0);
    return s;
}

scene steadyScene(int64_t mode, int64_t w, int64_t h) {
    seedRandom(20261218);
    scene s = newScene(w, h, mode);
    stackWindows(s);
    const settings current = frameSettings(mode);
    // 900 steps of 1/30 s with Alt up and the cursor at the top centre, where frameRun::start puts
    // it by default.
    for (int i = 0; i < 900; ++i) s.advance(false, current, frameTime, 0.5 * static_cast<double>(w), 40);
    return s;
}

scene desktopScene() {
    seedRandom(20261219);
    scene s = newScene(1920, 1080, settings{}.Mode);
    s.windows(desktopWindows());
    const settings current;
    const point cursor = desktopCursor(s);
    // 1200 steps with the cursor where desktop() later keeps it.
    for (int i = 0; i < 1200; ++i) s.advance(false, current, frameTime, cursor.x, cursor.y);
    return s;
}

scene stillPilesScene() {
    scene s = desktopScene();
    // Only the piles are filled here; desktop() turns the extras off through its own settings.
    fillBanks(s);
    return s;
}

std::vector<windowRect> desktopWindows() {
    // xlogo windows at 700x400+150+300, 600x500+1000+200 and 500x250+600+700, the last opened on
    // top.
    return {{103, 600, 700, 1100, 950}, {102, 1000, 200, 1600, 700}, {101, 150, 300, 850, 700}};
}

point desktopCursor(const scene& s) {
    return {static_cast<double>(s.width - 1), static_cast<double>(s.height - 1)};
}

void frameRun::start(const scene& s, std::vector<windowRect> windows, const settings& current, bool plain) {
    start(s, std::move(windows), current, plain, {0.5 * static_cast<double>(s.width), 40});
}

void frameRun::start(const scene& s, std::vector<windowRect> windows, const settings& current, bool plain,
                     point cursor) {
    core.current = current;
    host.windows = std::move(windows);
    host.at = {cursor, false};
    // Set before screenChanged, so the surface the host makes draws through the plain set.
    if (plain) host.substitute = &plainPrimitives();
    // A benchmark cannot go on without a surface and scene, so any error text ends the process.
    if (core.screenChanged(host, s.width, s.height)) std::abort();
    // Replaces the scene screenChanged just made; the zero last-scan time startScene left stays,
    // so the first frame scans the scripted desktop.
    core.activeScene = s;
    core.startClock(clock.now());
}

const primitiveSet& plainPrimitives() {
    // One static set, so every substitute pointer stays valid for the whole process.
    static const primitiveSet set{plainClear,       reference::pixel,  reference::box,
                                  reference::oval,  reference::line,   reference::triangle,
                                  reference::light, reference::sphere, reference::ovalPair};
    return set;
}

void onProcessorInTurn(int64_t turn, const std::function<void()>& work) {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Pins only when the allowed set could be read and holds more than one processor.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1) {
        std::vector<int> processors;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        // The turn wraps over the allowed processors: with 0, 2 and 5 allowed, turns 0 to 3 run on
        // 0, 2, 5 and 0.
        CPU_SET(processors[static_cast<size_t>(turn) % processors.size()], &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) {
            work();
            // Restores the whole set so later runs are not left pinned.
            sched_setaffinity(0, sizeof allowed, &allowed);
            return;
        }
    }
#else
    (void)turn;
#endif
    // Reached when pinning is impossible or sched_setaffinity fails: work runs unpinned.
    work();
}

int currentProcessor() {
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}

double cpuSeconds() {
    timespec now{};
    // The thread's own processor time, so other threads and processes do not count.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void stopwatch::record(const benchmark::State& state, const std::string& key) const {
    const double seconds = perIteration(state, cpuSeconds() - start - paused);
    auto& r = records();
    const auto found = r.find(key);
    // Of four repetitions taking 12, 11, 13 and 11.5 ms, the key keeps 11 ms.
    if (found == r.end() || seconds < found->second) r[key] = seconds;
}

void printSummary() {
    std::printf("\nFrame cost in processor time, fastest run of each benchmark in this run:\n");
    // Each bound is checked against the fastest times filed in this run only.
    compare("reference / fast storm 1920x1080", "storm/reference/1920x1080", "storm/fast/1920x1080", 10,
            true);
    compare("fast storm / memset 3840x2160", "storm/fast/3840x2160", "memset/3840x2160", 8, false);
    compare("fast fireflies / memset 3840x2160", "steady/fireflies/fast/3840x2160", "memset/3840x2160",
            1.0 / 3, false);
}

} // namespace nivalo::bench
