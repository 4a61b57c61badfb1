// Drives the application core as a host does, through the scripted host, with everything a
// host passes in taken from the input: the screen size, then tick by tick the desktop's windows
// (edges anywhere a 32-bit rectangle can reach), a fullscreen window in front, the monitors
// (mostly near the screen, now and then far off, empty or more than are kept), the cursor, the
// Alt key, the time between ticks, the density, the extras switch, pause, plow calls and mode
// changes. Every tick draws and presents a frame, so the rasteriser runs on what the scene makes.
// The sanitizers catch memory faults and undefined behaviour, such as an unclamped
// float-to-integer conversion; the checks below catch a scene that runs away.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "app/app.h"
#include "app/scripted.h"
#include "scene/helpers.h"
#include "scene/scene.h"

namespace {

using namespace nivalo;

constexpr int maxTicks = 300;
// Screens up to this size: every tick draws a frame, and the window and cursor coordinates reach
// far beyond any screen anyway.
constexpr int64_t maxWidth = 1280;
constexpr int64_t maxHeight = 800;
constexpr size_t maxWindows = 16;
// Window edges and the cursor come from 32-bit Win32 coordinates moved by the virtual screen's origin.
constexpr int64_t coordinateLimit = int64_t{INT32_MAX} + 16000;

int64_t coordinate(FuzzedDataProvider& in) {
    return in.ConsumeIntegralInRange<int64_t>(-coordinateLimit, coordinateLimit);
}

std::vector<windowRect> desktop(FuzzedDataProvider& in) {
    std::vector<windowRect> rects(in.ConsumeIntegralInRange<size_t>(0, maxWindows));
    for (windowRect& r : rects) {
        // Small ids, so that windows keep their identity from one scan to the next.
        r.id = in.ConsumeIntegralInRange<uint64_t>(1, 40);
        r.left = coordinate(in);
        r.top = coordinate(in);
        r.right = in.ConsumeBool() ? r.left + in.ConsumeIntegralInRange<int64_t>(0, 3000) : coordinate(in);
        r.bottom = in.ConsumeBool() ? r.top + in.ConsumeIntegralInRange<int64_t>(0, 2000) : coordinate(in);
    }
    return rects;
}

std::vector<windowRect> monitors(FuzzedDataProvider& in, int64_t width, int64_t height) {
    std::vector<windowRect> list(in.ConsumeIntegralInRange<size_t>(0, monitorLimit + 16));
    const auto near = [&](int64_t size) {
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-64, size + 64) : coordinate(in);
    };
    for (windowRect& m : list) {
        m.left = near(width);
        m.top = near(height);
        m.right = near(width);
        m.bottom = near(height);
    }
    return list;
}

// Weather particles stay where a monitor shows or above it; fireflies on a monitor.
bool onMonitors(const scene& s) {
    if (s.layout.whole) return true;
    for (const particle& p : s.particles) {
        if (p.spark) continue;
        if (s.mode == modeFireflies
                ? monitorAt(s.layout, p.x, p.y) == nullptr
                : p.x >= 0 && p.x < static_cast<double>(s.width) && p.y >= dropRow(s.layout, p.x))
            return false;
    }
    return true;
}

// advanced: the scene moved on this tick. Monitors that changed while it stood still (paused, a
// fullscreen window) take effect with its next step.
bool sane(const scene& s, bool advanced) {
    if (s.figures.size() > figureLimit || s.edges.empty()) return false;
    for (const particle& p : s.particles)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.vx) || !std::isfinite(p.vy))
            return false;
    for (const auto& [id, b] : s.banks)
        for (const auto& [bin, depth] : b.bins)
            if (!(depth >= 0 && depth <= 19)) return false;
    return std::isfinite(s.t) && (!advanced || onMonitors(s));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    seedRandom(in.ConsumeIntegral<uint64_t>());
    const auto width = in.ConsumeIntegralInRange<int64_t>(1, maxWidth);
    const auto height = in.ConsumeIntegralInRange<int64_t>(1, maxHeight);
    appCore core;
    scriptedHost host;
    core.current.Mode = in.ConsumeIntegralInRange<int64_t>(0, modeCount - 1);
    core.setMonitors(monitors(in, width, height));
    if (core.screenChanged(host, width, height) != nullptr) std::abort();
    scriptedClock clock;
    auto now = clock.now();
    core.startClock(now);
    for (int tick = 0; tick < maxTicks && in.remaining_bytes() > 0; ++tick) {
        const auto events = in.ConsumeIntegral<uint8_t>();
        if (events & 1) {
            host.windows = desktop(in);
            host.fullscreen = in.ConsumeIntegralInRange<int>(0, 15) == 0;
            if (in.ConsumeBool()) core.setMonitors(monitors(in, width, height));
        }
        if (events & 2) {
            host.at.cursor = {static_cast<double>(coordinate(in)), static_cast<double>(coordinate(in))};
        } else if (events & 4) { // a small step, as a hand sweeping over a pile
            host.at.cursor.x += in.ConsumeIntegralInRange<int>(-40, 40);
            host.at.cursor.y += in.ConsumeIntegralInRange<int>(-40, 40);
        }
        if (events & 8) {
            core.current.Density = in.ConsumeIntegralInRange<int64_t>(0, 2);
            core.current.Scenes = in.ConsumeBool();
            core.current.Paused = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        }
        if (events & 16) core.activeScene->callPlow(in.ConsumeBool());
        if (events & 32) core.current.Mode = in.ConsumeIntegralInRange<int64_t>(0, modeCount - 1);
        host.at.alt = (events & 64) != 0;
        // Two ticks may share a clock value; a long gap is clamped by the core.
        const auto gap = (events & 128) ? 0 : in.ConsumeIntegralInRange<int64_t>(0, 200'000'000);
        now += std::chrono::nanoseconds(gap);
        const int64_t framesBefore = host.asked.pointers;
        core.tick(host, now);
        if (!sane(*core.activeScene, host.asked.pointers > framesBefore)) std::abort();
    }
    return 0;
}
