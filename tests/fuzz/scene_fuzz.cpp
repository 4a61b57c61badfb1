// Drives the scene as the host does, with everything the host passes in taken from the input:
// the mode and screen size, then frame by frame the desktop's windows (edges anywhere a 32-bit
// rectangle can reach), the monitors (mostly near the screen, now and then far off, empty or
// more than are kept), the cursor, the Alt key, the frame time, the density, the extras switch,
// plow calls and mode changes. The sanitizers catch memory faults and undefined behaviour, such
// as an unclamped float-to-integer conversion; the checks below catch a scene that runs away.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "scene/helpers.h"
#include "scene/scene.h"

namespace {

using namespace nivalo;

constexpr int maxFrames = 300;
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

bool sane(const scene& s) {
    if (s.figures.size() > figureLimit || s.edges.empty()) return false;
    for (const particle& p : s.particles)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.vx) || !std::isfinite(p.vy))
            return false;
    for (const auto& [id, b] : s.banks)
        for (const auto& [bin, depth] : b.bins)
            if (!(depth >= 0 && depth <= 19)) return false;
    return std::isfinite(s.t) && onMonitors(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    seedRandom(in.ConsumeIntegral<uint64_t>());
    const auto width = in.ConsumeIntegralInRange<int64_t>(1, 2560);
    const auto height = in.ConsumeIntegralInRange<int64_t>(1, 1600);
    settings current;
    current.Mode = in.ConsumeIntegralInRange<int64_t>(0, modeCount - 1);
    scene s = newScene(width, height, current.Mode);
    std::vector<windowRect> screens = monitors(in, width, height);
    s.setMonitors(screens);
    double cx = 0;
    double cy = 0;
    for (int frame = 0; frame < maxFrames && in.remaining_bytes() > 0; ++frame) {
        const auto events = in.ConsumeIntegral<uint8_t>();
        if (events & 1) {
            s.windows(desktop(in));
            if (in.ConsumeBool()) { // the monitors changed as well
                screens = monitors(in, width, height);
                s.setMonitors(screens);
            }
        }
        if (events & 2) {
            cx = static_cast<double>(coordinate(in));
            cy = static_cast<double>(coordinate(in));
        } else if (events & 4) { // a small step, as a hand sweeping over a pile
            cx += in.ConsumeIntegralInRange<int>(-40, 40);
            cy += in.ConsumeIntegralInRange<int>(-40, 40);
        }
        if (events & 8) {
            current.Density = in.ConsumeIntegralInRange<int64_t>(0, 2);
            current.Scenes = in.ConsumeBool();
        }
        if (events & 16) s.callPlow(in.ConsumeBool());
        if (events & 32) { // a new mode: the host replaces the scene and scans again
            current.Mode = in.ConsumeIntegralInRange<int64_t>(0, modeCount - 1);
            s = newScene(width, height, current.Mode);
            s.setMonitors(screens);
        }
        const bool alt = (events & 64) != 0;
        // The host clamps the frame time to 0.08 s; 0 happens when two ticks share a clock value.
        const double dt = (events & 128) ? 0.0 : in.ConsumeFloatingPointInRange<double>(0.0, 0.08);
        s.advance(alt, current, dt, cx, cy);
        if (!sane(s)) std::abort();
    }
    return 0;
}
