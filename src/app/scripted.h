#pragma once
// A host without a platform, for the tools and tests that drive the application core the way
// the programs do: the desktop, the cursor and Alt are whatever the script sets, the surface is
// an ordinary canvas, and what the core asked for is counted. With scriptedClock, a run is the
// same every time.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "app/app.h"
#include "draw/canvas.h"

namespace nivalo {

struct scriptedHost {
    std::vector<windowRect> windows; // the desktop, topmost first
    bool fullscreen = false;
    pointerState at; // the cursor and Alt the next frame sees
    canvas surface;
    // Set on every surface made, so that the frames run over other primitives (benchmarks).
    const primitiveSet* substitute = nullptr;
    bool surfaceFails = false; // makeSurface answers null

    // How often the core asked for each thing.
    struct counts {
        int64_t scans = 0;
        int64_t pointers = 0; // one per frame drawn
        int64_t hides = 0;
        int64_t presents = 0;
        int64_t surfaces = 0;
        int64_t repaints = 0;
    };
    counts asked;
    std::vector<region> presented; // the last list presented

    desktopView scanDesktop();
    pointerState pointer();
    void hideOverlay();
    void present(std::span<const region> rects);
    canvas* makeSurface(int64_t w, int64_t h);
    void repaintPanel();
};

// A clock that ticks at a fixed rate from a fixed start: frame n is at start + n / rate seconds,
// to the nanosecond.
struct scriptedClock {
    monoClock::time_point start = monoClock::time_point{} + std::chrono::hours(1);
    int64_t ticksPerSecond = 30;
    int64_t ticks = 0;

    monoClock::time_point now() const;
    // The time of the next tick, which becomes the current one.
    monoClock::time_point next();
};

} // namespace nivalo
