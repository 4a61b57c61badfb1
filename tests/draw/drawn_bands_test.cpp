#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "draw/canvas.h"

namespace nivalo {
namespace {

// A window that keeps what it was shown gets each frame only the rectangles that present gives
// for the frame just drawn, and must then show exactly the canvas, through sparse frames, busy
// ones (too many shapes to list) and the change between them.
void keepWindowExact(const std::function<void(const canvas&, std::vector<region>&)>& present) {
    constexpr int64_t w = 301;
    constexpr int64_t h = 157;
    std::vector<uint8_t> memory(w * h * 4, 0x33);
    canvas cv = canvasOver(memory.data(), w, h);
    std::vector<uint8_t> window(memory.size(), 0x5A);
    std::vector<region> rects;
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
        rects.clear();
        present(cv, rects);
        for (const region& r : rects) show(r);
        ASSERT_EQ(window, memory) << "frame " << frame;
    }
}

// This frame's drawn bands and the last frame's (what the clear erased).
TEST(DrawnBands, ThisFrameAndTheLastKeepAWindowExact) {
    constexpr int64_t w = 301;
    constexpr int64_t h = 157;
    std::vector<region> previous{region{0, 0, w, h}}; // the first clear erases the unknown contents
    keepWindowExact([&](const canvas& cv, std::vector<region>& out) {
        const size_t first = out.size();
        drawnBands(cv, 16, 24, out);
        std::vector<region> drawn(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
        out.insert(out.end(), previous.begin(), previous.end());
        previous = drawn;
    });
}

// The bands of what the frame changed, alone: they hold what the clear erased.
TEST(DrawnBands, ChangedBandsAloneKeepAWindowExact) {
    keepWindowExact([](const canvas& cv, std::vector<region>& out) { changedBands(cv, 16, 24, out); });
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

// Cutting a frame back to where it may show: every pixel in the rectangle becomes 0, whether the
// frame listed its shapes, was too busy to list them, or the canvas holds unknown contents; the
// rest stays, and the next clear still erases everything.
TEST(EraseDrawnWithin, ZeroesTheRectangleAndNothingElse) {
    constexpr int64_t w = 257;
    constexpr int64_t h = 120;
    const region cut{40, 30, 190, 97};
    for (const int shapes : {0, 12, 1500}) {
        std::vector<uint8_t> memory(w * h * 4, 0x44); // unknown contents until the first clear
        canvas cv = canvasOver(memory.data(), w, h);
        if (shapes > 0) clear(cv);
        for (int i = 0; i < shapes; ++i)
            oval(cv, frost, static_cast<double>((i * 37) % w), static_cast<double>((i * 11) % h), 3, 3);
        const std::vector<uint8_t> before = memory;
        eraseDrawnWithin(cv, cut);
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                const bool within = x >= cut.left && x < cut.right && y >= cut.top && y < cut.bottom;
                const size_t at = static_cast<size_t>(4 * (y * w + x));
                for (size_t b = 0; b < 4; ++b)
                    ASSERT_EQ(memory[at + b], within ? 0 : before[at + b])
                        << shapes << " shapes at " << x << ", " << y;
            }
        }
        clear(cv);
        EXPECT_EQ(memory, std::vector<uint8_t>(memory.size(), 0)) << shapes << " shapes";
    }
}

} // namespace
} // namespace nivalo
