/*
 * Carries out each host request from script-set fields and counts it in asked. present keeps a
 * copy of the last list. scriptedClock advances only through next, one fixed tick per call.
 */
#include "app/scripted.h"

namespace nivalo {

desktopView scriptedHost::scanDesktop() {
    ++asked.scans;
    return {windows, fullscreen};
}

pointerState scriptedHost::pointer() {
    ++asked.pointers;
    return at;
}

void scriptedHost::hideOverlay() {
    ++asked.hides;
}

void scriptedHost::present(std::span<const region> rects) {
    ++asked.presents;
    presented.assign(rects.begin(), rects.end());
}

canvas* scriptedHost::makeSurface(int64_t w, int64_t h) {
    ++asked.surfaces;
    // Reset before the failure check, so a failed request leaves an empty canvas rather than the
    // previous surface.
    surface = canvas{};
    if (surfaceFails) return nullptr;
    surface = newCanvas(w, h);
    surface.substitute = substitute;
    return &surface;
}

void scriptedHost::repaintPanel() {
    ++asked.repaints;
}

monoClock::time_point scriptedClock::now() const {
    // Multiplying before dividing keeps the nanosecond exact. At 30 ticks a second, tick 3 is
    // 100,000,000 ns, not 3 x 33,333,333.
    return start + std::chrono::nanoseconds(ticks * 1'000'000'000 / ticksPerSecond);
}

monoClock::time_point scriptedClock::next() {
    ++ticks;
    return now();
}

} // namespace nivalo
