// Frames drawn over a kept layer of the still scenery must be byte for byte the frames drawn
// from scratch, and a window that takes only what the surface's record says changed must show
// them too, through long random runs of everything that changes the scenery.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "draw/levels.h"
#include "draw/pixels.h"
#include "pictures/frame.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

// The window's copy of the overlay, taking only the rectangles it is handed.
struct windowCopy {
    std::vector<uint8_t> pixels;

    void take(const canvas& cv, const region& r) {
        for (int64_t y = r.top; y < r.bottom; ++y) {
            const auto from = static_cast<size_t>(4 * (y * cv.w + r.left));
            std::memcpy(pixels.data() + from, cv.pix + from, static_cast<size_t>(4 * (r.right - r.left)));
        }
    }
};

// One surface and its layer, the way a host and the core hold them; a resize makes both anew.
struct keptSurface {
    std::vector<uint8_t> memory;
    canvas surface;
    keptLayer layer;
    windowCopy shown;
    std::vector<region> bands;

    void make(int64_t w, int64_t h) {
        memory.assign(static_cast<size_t>(w * h * 4), 0x5A); // stale memory
        surface = canvasOver(memory.data(), w, h);
        layer.make(w, h);
        shown.pixels.assign(memory.size(), 0x33);
    }

    // Draws the frame and hands the window the bands of what it changed, as the hosts present
    // them.
    void frame(const scene& s, const settings& current) {
        drawKept(s, layer, surface, current);
        bands.clear();
        changedBands(surface, 32, 64, bands);
        for (const region& r : bands) shown.take(surface, r);
    }
};

std::vector<windowRect> randomWindows(int64_t w, int64_t h) {
    std::vector<windowRect> rects;
    const auto n = static_cast<int64_t>(random(1, 4));
    for (int64_t i = 0; i < n; ++i) {
        const auto left = static_cast<int64_t>(random(-40, static_cast<double>(w) - 60));
        const auto top = static_cast<int64_t>(random(40, static_cast<double>(h) - 30));
        rects.push_back({static_cast<uint64_t>(100 + i), left, top,
                         left + static_cast<int64_t>(random(60, static_cast<double>(w))),
                         top + static_cast<int64_t>(random(20, 80))});
    }
    return rects;
}

// Every bin of every ledge deep, here and there a shallower one.
void fillDeep(scene& s) {
    for (const ledge& e : s.edges) {
        bank& b = s.banks[e.id];
        b.id = e.id;
        b.y = e.y;
        for (int64_t k = binOf(e.left); k <= binOf(e.right); ++k) b.bins[k] = k % 23 == 5 ? 4 : 19;
    }
}

decoration randomSnowman(const scene& s) {
    const ledge& e = s.edges[static_cast<size_t>(random(0, static_cast<double>(s.edges.size()) - 0.01))];
    decoration d{e.id, random(e.left, e.right), e.y, {}};
    const auto balls = static_cast<int>(random(1, 3.99));
    for (int i = 0; i < balls; ++i) d.masses.push_back(random(4, 40));
    return d;
}

// Windows that move, open and close, piles that grow and are swept, snowmen that come and go,
// lightning, the plow and the child, monitors that hide a strip, every mode with its scenery,
// and resizes: every frame the kept surface equals the frame drawn whole, and so does what the
// window was handed.
struct KeptFrames : atEachLevel {};
NIVALO_AT_EACH_LEVEL(KeptFrames);

TEST_P(KeptFrames, KeptLayerFramesAreTheFramesDrawnWhole) {
    seedRandom(2718);
    const int64_t sizes[][2] = {{320, 200}, {420, 240}, {256, 180}};
    int64_t w = sizes[0][0];
    int64_t h = sizes[0][1];
    settings current;
    current.Scenes = true;
    keptSurface kept;
    kept.make(w, h);
    canvas full = newCanvas(w, h);
    scene s = newScene(w, h, modeSnow);
    std::vector<windowRect> rects = randomWindows(w, h);
    s.windows(rects);
    for (int frame = 0; frame < 900; ++frame) {
        const double roll = random(0, 1);
        if (frame % 300 == 299) { // a new screen size: the surface and its layer are made anew
            w = sizes[(frame / 300 + 1) % 3][0];
            h = sizes[(frame / 300 + 1) % 3][1];
            kept.make(w, h);
            full = newCanvas(w, h);
            s = newScene(w, h, current.Mode);
        } else if (frame % 100 == 70) { // a mode change empties the screen
            current.Mode = (current.Mode + 1 + static_cast<int64_t>(random(0, 2))) % modeCount;
            if (frame % 200 == 70) current.Mode = modeSnow;
            s = newScene(w, h, current.Mode);
        } else if (roll < 0.04) {
            rects = randomWindows(w, h);
        } else if (roll < 0.1 && !rects.empty()) {
            rects[0].left += static_cast<int64_t>(random(-30, 30)); // a window dragged
            rects[0].top += static_cast<int64_t>(random(-10, 10));
        } else if (roll < 0.12) {
            const int64_t cut = static_cast<int64_t>(random(0.3, 0.8) * static_cast<double>(w));
            const std::vector<windowRect> monitors{{0, 0, 0, cut, h - 40}, {0, cut, 0, w, h}};
            s.setMonitors(roll < 0.11 ? std::vector<windowRect>{} : monitors);
        } else if (roll < 0.125) { // a long snowfall: deep piles drawn as rows of pairs
            fillDeep(s);
        }
        s.windows(rects);
        if (roll > 0.97) s.flash = random(0.1, 0.6);
        if (roll > 0.9 && roll < 0.91 && s.mode == modeSnow) s.callPlow(true);
        if (s.mode == modeSnow && roll > 0.5 && roll < 0.53 && s.figures.size() < 6)
            s.figures.push_back(randomSnowman(s));
        if (roll > 0.53 && roll < 0.545 && !s.figures.empty()) s.figures.erase(s.figures.begin());
        const double sweep = frame % 150 > 120 ? 9.0 * (frame % 150 - 120) : 5;
        s.advance(false, current, 1.0 / 30, sweep, random(0, static_cast<double>(h)));
        for (int i = 0; i < 3 && !s.edges.empty(); ++i) {
            const ledge& e =
                s.edges[static_cast<size_t>(random(0, static_cast<double>(s.edges.size()) - 0.01))];
            s.addSnow(e, random(e.left, e.right));
        }

        kept.frame(s, current);
        forgetContents(full);
        draw(s, full, current);
        ASSERT_EQ(bytesOf(kept.surface), bytesOf(full)) << "frame " << frame << " mode " << s.mode;
        ASSERT_EQ(kept.shown.pixels, bytesOf(full)) << "frame " << frame << " mode " << s.mode;
    }
}

// Deep piles that no longer change, with only the flakes moving: a ledge's pile is neither drawn
// nor handed to the window again, so the frame changes far less of the screen than the piles
// cover.
TEST(KeptFrames, StillPilesAreNeitherDrawnNorHandedOnAgain) {
    constexpr int64_t w = 640;
    constexpr int64_t h = 360;
    scene s = newScene(w, h, modeSnow);
    const std::vector<windowRect> rects{{41, 20, 120, 620, 200}, {42, 60, 250, 500, 330}};
    s.windows(rects);
    fillDeep(s);
    s.particles.clear();
    settings current;
    current.Scenes = false;
    keptSurface kept;
    kept.make(w, h);
    kept.frame(s, current);
    kept.frame(s, current);
    EXPECT_TRUE(kept.layer.redrawn().empty());
    EXPECT_TRUE(changed(kept.surface).empty());
    // One bin grows: only its neighbourhood is drawn again.
    s.banks[s.edges[0].id].bins[binOf(300)] = 12; // one bin changes
    kept.frame(s, current);
    const region r = changed(kept.surface);
    EXPECT_LT(r.right - r.left, 64);
    EXPECT_LT(r.bottom - r.top, 40);
    canvas full = newCanvas(w, h);
    draw(s, full, current);
    EXPECT_EQ(bytesOf(kept.surface), bytesOf(full));
}

} // namespace
} // namespace nivalo
