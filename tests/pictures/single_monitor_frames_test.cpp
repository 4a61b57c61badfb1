// Frames of every mode on one monitor covering the overlay, against checksums taken from the
// program before it knew about monitors: the whole scene (random draws in their order, ledges,
// landing, culling, winter scenes, lightning) must come out byte for byte as it did.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "pictures/frame.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

constexpr int64_t width = 1000;
constexpr int64_t height = 600;
constexpr int frames = 330; // 26.4 s of scene time: the child (8 s) and the plow (21 s) come
constexpr double dt = 0.08;
constexpr int hashEvery = 10;

// FNV-1a over 64-bit words: a frame's pixels in one number.
uint64_t checksum(const canvas& cv, uint64_t h) {
    const auto words = static_cast<size_t>(cv.bytes()) / 8;
    for (size_t i = 0; i < words; ++i) {
        uint64_t v = 0;
        std::memcpy(&v, cv.pix + 8 * i, 8);
        h = (h ^ v) * 0x100000001b3ULL;
    }
    return h;
}

// The desktop at frame f: three windows, one of which moves at frame 200 (its snow is thrown).
std::vector<windowRect> windowsAt(int f) {
    const int64_t shift = f >= 200 ? 40 : 0;
    return {{101, 100, 200, 600, 400}, {102, 450 + shift, 300, 900 + shift, 500}, {103, 50, 420, 380, 560}};
}

// The cursor: sweeps the ground and, with Alt from frame 100 to 140, rolls a ball along the
// first window's ledge; otherwise wanders.
point cursorAt(int f, bool& alt) {
    alt = f >= 100 && f <= 140;
    if (alt) return {150 + 6.0 * (f - 100), 195};
    if (f % 60 < 30) return {20.0 * (f % 30) + 100, 585};
    return {500 + 7.0 * (f % 30), 250 + 3.0 * (f % 30)};
}

// Runs a mode through every frame, drawing each, and folds every tenth frame into the result.
// prepare sets the scene's monitors (or leaves it as made).
template <typename Prepare> uint64_t run(int64_t mode, Prepare prepare) {
    seedRandom(2600 + static_cast<uint64_t>(mode));
    scene s = newScene(width, height, mode);
    prepare(s);
    canvas cv = newCanvas(width, height);
    const settings current{.Mode = mode, .Paused = false, .Density = 2, .Scenes = true};
    uint64_t h = 0xcbf29ce484222325ULL;
    for (int f = 0; f < frames; ++f) {
        if (f % 4 == 0) s.windows(windowsAt(f));
        if (f == 250 && mode == modeSnow) s.callPlow(true);
        bool alt = false;
        const point cursor = cursorAt(f, alt);
        s.advance(alt, current, dt, cursor.x, cursor.y);
        draw(s, cv, current);
        if (f % hashEvery == 0 || f == frames - 1) h = checksum(cv, h);
    }
    return h;
}

// Taken from the program before monitors were a scene input.
// Taken on x86-64 with glibc's libm; another libm may round a sine differently somewhere.
constexpr std::array<uint64_t, modeCount> expected{0x2dde805628da75d9, 0xd00f94ea3d02c54d,
                                                   0x1aadf24c068c2338, 0xf4aff3188e0ac4e5,
                                                   0xcdf51dbc792efc20, 0xbe111b7f7883ad6d};

// How the scene learns of its one monitor: not at all (as before monitors were an input), as
// the hosts report it, or within a list of what a host may also report (an empty monitor, one
// larger than the overlay, a mirror inside it, the same one twice).
const std::vector<std::vector<windowRect>> monitorLists{
    {},
    {{0, 0, 0, width, height}},
    {{0, 300, 200, 300, 900},
     {0, -100, -50, width + 200, height + 90},
     {0, 10, 10, 200, 200},
     {0, 0, 0, width, height}},
};

struct SingleMonitorFrames : ::testing::TestWithParam<std::tuple<int64_t, size_t>> {};

TEST_P(SingleMonitorFrames, AsBefore) {
    const auto [mode, list] = GetParam();
    const uint64_t got = run(mode, [&](scene& s) {
        if (list > 0) s.setMonitors(monitorLists[list]);
    });
    EXPECT_EQ(got, expected[static_cast<size_t>(mode)]) << std::hex << "got 0x" << got;
}

INSTANTIATE_TEST_SUITE_P(modes, SingleMonitorFrames,
                         ::testing::Combine(::testing::Range<int64_t>(0, modeCount),
                                            ::testing::Range<size_t>(0, 3)));

} // namespace
} // namespace nivalo
