#pragma once
// What the benchmarks share: the scenes they draw, the plain primitives they compare against,
// and a record of measured times from which the end-of-run summary forms its ratios.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

#include <vector>

#include "app/app.h"
#include "app/scripted.h"
#include "draw/canvas.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo::bench {

// The settings of every frame benchmark: the given mode, medium density, extras on.
settings frameSettings(int64_t mode);

// Twelve full-width windows stacked down a w x h screen, none hiding another's top edge: the
// desktop of the storm and the steady scenes.
std::vector<windowRect> stackedWindows(int64_t w, int64_t h);

// A snow storm on a w x h screen: twelve full-width window ledges and the ground, every bin
// at depth 19, 2400 particles spread over the screen, three three-ball snowmen, a plow and a
// child. Always the same for the same size.
scene stormScene(int64_t w, int64_t h);

// A scene of the given mode on the storm's ledges after 30 simulated seconds of 30 frames a
// second at medium density, with the extras on.
scene steadyScene(int64_t mode, int64_t w, int64_t h);

// A desktop as people have it: a 1920x1080 screen with the three ordinary windows of the
// desktop-cost script, the default settings, after 40 simulated seconds at 30 frames a second,
// by when the snow in the air has reached its steady amount (some 1150 flakes, a third of them
// crystals drawn as lines). The steady scenes hold far fewer.
scene desktopScene();
// The desktop scene once the snow has stopped settling anywhere: every bin of its ledges and
// ground full, the extras off, so that only the flakes move.
scene stillPilesScene();
// The desktop scene's three windows, topmost first.
std::vector<windowRect> desktopWindows();
// Where the desktop scene's cursor rests: the bottom-right corner, away from the snow.
point desktopCursor(const scene& s);

// The application core running a prepared scene as the programs run it: the scripted host
// shows it the scene's desktop and a still cursor, and each frame is one tick of a clock of 30
// ticks a second, which scans the desktop when due, advances, draws and hands on the
// rectangles to present. Set up in place with start; not to be moved afterwards.
struct frameRun {
    appCore core;
    scriptedHost host;
    scriptedClock clock;

    // A surface of the scene's size (over the plain primitives when plain) with this desktop,
    // settings and cursor (at the top centre unless given), then s in place of the core's
    // new scene.
    void start(const scene& s, std::vector<windowRect> windows, const settings& current, bool plain);
    void start(const scene& s, std::vector<windowRect> windows, const settings& current, bool plain,
               point cursor);
    // One frame: the next tick, 1/30 s after the last.
    void frame() { core.tick(host, clock.next()); }
    scene& active() { return *core.activeScene; }
    const canvas& surface() const { return host.surface; }
};

// The reference primitives of the tests, with a full memset as the clear.
const primitiveSet& plainPrimitives();

// The processor time this thread has used, in seconds. Other builds sharing the machine slow
// the wall clock, much less this.
double cpuSeconds();

// Runs work on the processor whose turn it is: the turn-th of those this process may use, in
// rotation, then lets the process use all of them again. On a shared virtual machine one
// processor can be slowed for minutes by other guests sharing its caches, which frames drawn
// over a large surface feel far more than a memset; taking turns lets each benchmark meet every
// processor. Elsewhere than on Linux, and with one processor, work simply runs.
void onProcessorInTurn(int64_t turn, const std::function<void()>& work);

// The processor this thread runs on now, or -1 where that is unknown.
int currentProcessor();

// Measures a benchmark's timed loop in processor time beside the library's clock: the summary
// at the end of the run compares benchmarks with it. Paused spans are left out.
struct stopwatch {
    double start = cpuSeconds();
    double paused = 0;

    // Runs work with the library's timer (and this one) paused.
    template <typename Work> void pause(benchmark::State& state, Work&& work) {
        state.PauseTiming();
        const double from = cpuSeconds();
        work();
        paused += cpuSeconds() - from;
        state.ResumeTiming();
    }

    // Files the seconds per iteration under key; the fastest run of a key is kept.
    void record(const benchmark::State& state, const std::string& key) const;
};

// Registration of the benchmark families.
void registerPrimitives();
void registerFrames();

// The ratios the frame cost is held to, from the recorded times of this run.
void printSummary();

} // namespace nivalo::bench
