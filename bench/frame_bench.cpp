// Whole frames as the programs run them (the application core's tick: a scan when due, the
// advance, the drawing and the rectangles to present), over the built-in primitives and over
// the plain reference ones, and a memset of the same surface for scale.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "draw/raster.h"
#include "support.h"

namespace nivalo::bench {

namespace {

constexpr const char* modeNames[] = {"snow", "rain", "leaves", "sakura", "starfall", "fireflies"};

std::string sizeName(int64_t w, int64_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// The share of the surface handed on to the window manager in the last frame.
double changedShare(const canvas& cv) {
    const region r = changed(cv);
    if (r.empty()) return 0;
    return static_cast<double>((r.right - r.left) * (r.bottom - r.top)) / static_cast<double>(cv.w * cv.h);
}

// What the frames since the count started handed to the window: per frame, the share of the
// surface and the number of rectangles.
struct presentedCount {
    double area = 0;
    int64_t rects = 0;
    int64_t frames = 0;

    // After a frame; presentsBefore: how many lists the host had been handed before it.
    void add(const frameRun& run, int64_t presentsBefore) {
        ++frames;
        if (run.host.asked.presents == presentsBefore) return; // nothing changed
        for (const region& r : run.host.presented)
            area += static_cast<double>((r.right - r.left) * (r.bottom - r.top));
        rects += static_cast<int64_t>(run.host.presented.size());
    }
    void report(benchmark::State& state, const canvas& surface) const {
        const double n = static_cast<double>(std::max<int64_t>(1, frames));
        state.counters["presented share"] = area / n / static_cast<double>(surface.w * surface.h);
        state.counters["presented rects"] = static_cast<double>(rects) / n;
    }
};

// Reports the ways the shapes of the frames since `before` took, per frame: a change of look
// that moves a frame off a fast path shows here (a pile blended instead of set, ovals worked out
// instead of blended from kept images) even where the time alone would not say why.
void reportPaths(benchmark::State& state, const pathCounts& before) {
    const pathCounts& now = pathsTaken;
    const auto perFrame = [&state](int64_t count) {
        return static_cast<double>(count) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    };
    state.counters["ovals kept"] = perFrame(now.ovalsFromImages - before.ovalsFromImages);
    state.counters["ovals worked out"] = perFrame(now.ovalsWorkedOut - before.ovalsWorkedOut);
    state.counters["pile rows over 0"] = perFrame(now.pileRowsOverZero - before.pileRowsOverZero);
    const int64_t pile = now.pilePixels - before.pilePixels;
    if (pile > 0)
        state.counters["pile set share"] =
            static_cast<double>(now.pilePixelsSet - before.pilePixelsSet) / static_cast<double>(pile);
}

// Frames of a storm, each drawn whole: the kept still scenery is drawn again from nothing every
// frame, as on a new surface, so that the fast and the plain primitives are compared on all of
// a frame's shapes (kept, the deep piles would barely be drawn at all). Every 30 frames (one
// second) the storm starts over, off the clock, so the plow, the child and the particles stay
// as described.
void storm(benchmark::State& state, const std::string& key, int64_t w, int64_t h, bool plain) {
    const scene start = stormScene(w, h);
    frameRun run;
    run.start(start, stackedWindows(w, h), frameSettings(modeSnow), plain);
    int64_t frames = 0;
    const pathCounts before = pathsTaken;
    stopwatch watch;
    for (auto _ : state) {
        if (++frames % 30 == 0) watch.pause(state, [&] { run.active() = start; });
        run.core.forgetStill();
        run.frame();
        benchmark::ClobberMemory();
    }
    watch.record(state, key);
    reportPaths(state, before);
    state.counters["changed"] = changedShare(run.surface());
    state.counters["plow"] = start.truck ? 1 : 0;
    state.counters["child"] = start.child ? 1 : 0;
    state.counters["snowmen"] = static_cast<double>(start.figures.size());
}

void steady(benchmark::State& state, const std::string& key, int64_t mode, int64_t w, int64_t h, bool plain) {
    frameRun run;
    run.start(steadyScene(mode, w, h), stackedWindows(w, h), frameSettings(mode), plain);
    const pathCounts before = pathsTaken;
    stopwatch watch;
    for (auto _ : state) {
        run.frame();
        benchmark::ClobberMemory();
    }
    watch.record(state, key);
    reportPaths(state, before);
    state.counters["particles"] = static_cast<double>(run.active().particles.size());
    state.counters["changed"] = changedShare(run.surface());
}

// The desktop as the programs draw it; stillPiles: its piles full and the extras off, only the
// flakes moving.
void desktop(benchmark::State& state, const std::string& key, bool plain, bool stillPiles) {
    const scene s = stillPiles ? stillPilesScene() : desktopScene();
    settings current;
    current.Scenes = !stillPiles;
    frameRun run;
    run.start(s, desktopWindows(), current, plain, desktopCursor(s));
    run.frame(); // the first frame is presented whole
    const pathCounts before = pathsTaken;
    presentedCount presented;
    stopwatch watch;
    for (auto _ : state) {
        const int64_t presents = run.host.asked.presents;
        run.frame();
        presented.add(run, presents);
        benchmark::ClobberMemory();
    }
    watch.record(state, key);
    reportPaths(state, before);
    presented.report(state, run.surface());
    state.counters["particles"] = static_cast<double>(run.active().particles.size());
    state.counters["changed"] = changedShare(run.surface());
}

void fill(benchmark::State& state, const std::string& key, int64_t w, int64_t h) {
    canvas cv = newCanvas(w, h);
    stopwatch watch;
    for (auto _ : state) {
        std::memset(cv.pix, 0, static_cast<size_t>(cv.bytes()));
        benchmark::DoNotOptimize(cv.pix);
        benchmark::ClobberMemory();
    }
    watch.record(state, key);
}

// Each frame benchmark runs four times, its runs taking turns over the processors, and the
// summary takes the fastest: on a shared machine a single run may meet a busy moment or a
// processor slowed by other guests. (Run with --benchmark_enable_random_interleaving=true, as
// `make bench` does, the runs of all of them are shuffled, so that each meets the same moments
// as the others.)
template <typename Run> void add(const std::string& name, Run run) {
    auto turn = std::make_shared<int64_t>(0);
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, run, turn](benchmark::State& state) {
                                     onProcessorInTurn((*turn)++, [&] {
                                         run(state, name);
                                         state.counters["processor"] = currentProcessor();
                                     });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(4);
}

} // namespace

void registerFrames() {
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1920, 1080}, {3840, 2160}}) {
        const std::string size = sizeName(w, h);
        add("memset/" + size, [w, h](benchmark::State& st, const std::string& key) { fill(st, key, w, h); });
        for (const bool plain : {false, true}) {
            add(std::string("storm/") + (plain ? "reference/" : "fast/") + size,
                [w, h, plain](benchmark::State& st, const std::string& key) { storm(st, key, w, h, plain); });
        }
    }
    for (int64_t mode = modeSnow; mode < modeCount; ++mode) {
        for (const bool plain : {false, true}) {
            const std::string name =
                std::string("steady/") + modeNames[mode] + (plain ? "/reference/" : "/fast/") + "1920x1080";
            add(name, [mode, plain](benchmark::State& st, const std::string& key) {
                steady(st, key, mode, 1920, 1080, plain);
            });
        }
    }
    for (const bool plain : {false, true}) {
        add(std::string("desktop/snow/") + (plain ? "reference/" : "fast/") + "1920x1080",
            [plain](benchmark::State& st, const std::string& key) { desktop(st, key, plain, false); });
    }
    add("desktop/still-piles/fast/1920x1080",
        [](benchmark::State& st, const std::string& key) { desktop(st, key, false, true); });
    for (const bool plain : {false, true}) {
        add(std::string("steady/fireflies/") + (plain ? "reference/" : "fast/") + "3840x2160",
            [plain](benchmark::State& st, const std::string& key) {
                steady(st, key, modeFireflies, 3840, 2160, plain);
            });
    }
}

} // namespace nivalo::bench
