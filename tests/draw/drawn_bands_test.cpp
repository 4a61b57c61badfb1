#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "draw/canvas.h"

namespace nivalo {
namespace {

// A window that keeps what it was shown: each frame it gets only this frame's drawn bands and the
// last frame's (what the clear erased), and must then show exactly the canvas, through sparse
// frames, busy ones (too many shapes to list) and the change between them.
TEST(DrawnBands, ThisFrameAndTheLastKeepAWindowExact) {
    constexpr int64_t w = 301;
    constexpr int64_t h = 157;
    std::vector<uint8_t> memory(w * h * 4, 0x33);
    canvas cv = canvasOver(memory.data(), w, h);
    std::vector<uint8_t> window(memory.size(), 0x5A);
    std::vector<region> previous{region{0, 0, w, h}}; // the first clear erases the unknown contents
    std::vector<region> drawn;
    const auto show = [&](const region& r) {
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h);
        for (int64_t y = r.top; y < r.bottom; ++y) {
            const size_t at = static_cast<size_t>(4 * (y * w + r.left));
            std::memcpy(window.data() + at, memory.data() + at, static_cast<size_t>(4 * (r.right - r.left)));
        }
    };
    uint64_t seed = 12345;
    const auto next = [&seed](int64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>((seed >> 33) % static_cast<uint64_t>(n));
    };
    for (int frame = 0; frame < 40; ++frame) {
        clear(cv);
        const int shapes = frame % 3 == 2 ? 1500 : 3 + frame; // every third frame too busy to list
        for (int i = 0; i < shapes; ++i) {
            if (i % 2) {
                box(cv, frost, next(w + 20) - 10, next(h + 20) - 10, 1 + next(6), 1 + next(6));
            } else {
                oval(cv, ice, next(w), next(h), 1 + next(4), 1 + next(4));
            }
        }
        drawn.clear();
        drawnBands(cv, 16, 24, drawn);
        for (const region& r : previous) show(r);
        for (const region& r : drawn) show(r);
        ASSERT_EQ(window, memory) << "frame " << frame;
        previous.swap(drawn);
    }
}

TEST(DrawnBands, SparseShapesGiveSmallBandAlignedRectangles) {
    canvas cv = newCanvas(1000, 100);
    clear(cv);
    box(cv, frost, 5, 3, 4, 4);
    box(cv, frost, 700, 40, 4, 4);
    std::vector<region> out;
    drawnBands(cv, 32, 32, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (region{0, 0, 16, 32}));
    EXPECT_EQ(out[1], (region{688, 32, 704, 64}));
}

} // namespace
} // namespace nivalo
