// Each primitive at the sizes the frames use, built-in and plain reference side by side. The
// shapes land at fractional positions spread over a small canvas that stays in cache.

#include <array>
#include <cmath>
#include <string>

#include "draw/reference_primitives.h"
#include "scene/helpers.h"
#include "support.h"

namespace nivalo::bench {

namespace {

constexpr int64_t side = 256;
constexpr size_t spots = 1024;

struct spot {
    double x = 0;
    double y = 0;
    double phase = 0;
};

const std::array<spot, spots>& places() {
    static const std::array<spot, spots> table = [] {
        seedRandom(99);
        std::array<spot, spots> t{};
        for (spot& s : t) s = {random(20, side - 20), random(20, side - 20), random(0, 6.3)};
        return t;
    }();
    return table;
}

// Draws one shape per iteration at the next spot; shape(cv, spot) calls the primitive.
template <typename Shape> void shapes(benchmark::State& state, bool plain, Shape shape) {
    canvas cv = newCanvas(side, side);
    if (plain) cv.substitute = &plainPrimitives();
    const auto& at = places();
    size_t i = 0;
    for (auto _ : state) {
        shape(cv, at[i]);
        i = (i + 1) % spots;
        benchmark::ClobberMemory();
    }
}

template <typename Shape> void add(const std::string& name, Shape shape) {
    for (const bool plain : {false, true}) {
        benchmark::RegisterBenchmark(
            (name + (plain ? "/reference" : "/fast")).c_str(),
            [plain, shape](benchmark::State& state) { shapes(state, plain, shape); });
    }
}

} // namespace

void registerPrimitives() {
    for (const double r : {1.0, 4.0, 12.0, 25.0}) {
        add("oval/radius" + std::to_string(static_cast<int>(r)),
            [r](canvas& cv, const spot& s) { oval(cv, frost.alpha(0.66), s.x, s.y, r, r); });
    }
    add("oval/pile", [](canvas& cv, const spot& s) { oval(cv, ice.alpha(0.79), s.x, s.y, 6, 9.9); });
    // The same pile oval at whole-pixel steps, as the bins of a deep bank draw it.
    add("oval/pile-repeated",
        [](canvas& cv, const spot& s) { oval(cv, ice.alpha(0.79), std::floor(s.x) + 3, 200.98, 6, 9.9); });
    // A full bin of a snow pile: the frost oval over the ice one, as two ovals and as a pair.
    add("oval/pile-bin", [](canvas& cv, const spot& s) {
        oval(cv, ice.alpha(0.79), std::floor(s.x) + 3, 200.98, 6, 9.9);
        oval(cv, frost, std::floor(s.x) + 3, 198.46, 5, 8.46);
    });
    add("oval/pile-pair", [](canvas& cv, const spot& s) {
        ovalPair(cv, ice.alpha(0.79), {std::floor(s.x) + 3, 200.98, 6, 9.9}, frost,
                 {std::floor(s.x) + 3, 198.46, 5, 8.46});
    });
    // Thirty such bins in a row, as along a deep pile.
    add("oval/pile-row", [](canvas& cv, const spot& s) {
        const double x = std::floor(s.x / 8) + 3;
        ovalPairs(cv, ice.alpha(0.79), {x, 200.98, 6, 9.9}, frost, {x, 198.46, 5, 8.46}, 7, 30);
    });
    add("line/flake-arm", [](canvas& cv, const spot& s) {
        line(cv, frost.alpha(0.78), s.x - 3.3, s.y - 1, s.x + 3.3, s.y + 1, 0.95);
    });
    add("line/rain",
        [](canvas& cv, const spot& s) { line(cv, ice.alpha(0.62), s.x + 3, s.y - 16, s.x, s.y, 1.35); });
    add("light/star", [](canvas& cv, const spot& s) { light(cv, frost, s.x, s.y, 7, 0.94); });
    add("light/firefly", [](canvas& cv, const spot& s) { light(cv, amber, s.x, s.y, 10, 0.45); });
    add("triangle/nose",
        [](canvas& cv, const spot& s) { triangle(cv, amber, s.x, s.y, s.x + 5, s.y + 1.5, s.x, s.y + 2.8); });
    add("triangle/tree", [](canvas& cv, const spot& s) {
        triangle(cv, pine, s.x, s.y - 20, s.x - 15, s.y + 12, s.x + 15, s.y + 12);
    });
    add("box/scarf", [](canvas& cv, const spot& s) { box(cv, blossom, s.x - 10, s.y, 20, 2.6); });
    add("box/square", [](canvas& cv, const spot& s) { box(cv, ink.alpha(0.5), s.x, s.y, 16, 16); });
    add("sphere/radius15", [](canvas& cv, const spot& s) { sphere(cv, s.x, s.y, 15); });
}

} // namespace nivalo::bench
