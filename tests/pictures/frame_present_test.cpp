// Frames erase only what the previous frame drew and hand on only the changed region; what the
// window ends up showing must be exactly what full clears and full pushes would show.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "draw/levels.h"
#include "draw/pixels.h"
#include "draw/reference_primitives.h"
#include "pictures/frame.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

// The window manager's copy of the overlay: it takes only the region it is handed.
struct windowCopy {
    std::vector<uint8_t> pixels;

    void take(const canvas& cv, region r) {
        for (int64_t y = r.top; y < r.bottom; ++y) {
            const auto from = static_cast<size_t>(4 * (y * cv.w + r.left));
            std::memcpy(pixels.data() + from, cv.pix + from, static_cast<size_t>(4 * (r.right - r.left)));
        }
    }
};

// Two windows with snow, a storm of particles, lightning now and then, a cursor sweeping the
// snow off, a window that moves away (its snow is thrown up), and a change of mode that empties
// the screen; the same frames are drawn on a canvas cleared whole each time.
struct FramePresent : atEachLevel {};
NIVALO_AT_EACH_LEVEL(FramePresent);

TEST_P(FramePresent, ChangedRegionsShowTheSameFramesAsFullClears) {
    constexpr int64_t w = 320;
    constexpr int64_t h = 200;
    seedRandom(77);
    std::vector<uint8_t> surface(static_cast<size_t>(w * h * 4), 0x3C); // stale memory
    canvas dirty = canvasOver(surface.data(), w, h);
    canvas full = newCanvas(w, h);
    windowCopy shown{std::vector<uint8_t>(surface.size(), 0x77)};
    settings current;
    scene s = newScene(w, h, modeSnow);
    std::vector<windowRect> rects{{11, 30, 60, 200, 120}, {12, 150, 140, 300, 190}};
    s.windows(rects);
    for (int frame = 0; frame < 150; ++frame) {
        if (frame == 60) {
            rects[1].left -= 90; // moved: its snow is thrown up as sparks
            s.windows(rects);
        }
        if (frame == 110) {
            current.Mode = modeRain; // everything disappears at once
            s = newScene(w, h, modeRain);
        }
        const double sweep = frame > 80 && frame < 95 ? 10.0 * (frame - 80) : 0;
        s.advance(false, current, 1.0 / 30, 40 + sweep, 60);
        if (frame % 23 == 5) s.flash = 0.3; // a lightning frame covers everything
        for (int i = 0; frame < 100 && i < 4; ++i)
            s.addSnow(s.edges[static_cast<size_t>(i % 2)], random(30, 300));

        draw(s, dirty, current);
        forgetContents(full); // erased whole every time
        draw(s, full, current);
        ASSERT_EQ(bytesOf(dirty), bytesOf(full)) << "frame " << frame;
        shown.take(dirty, changed(dirty));
        ASSERT_EQ(shown.pixels, bytesOf(full)) << "frame " << frame;
    }
}

void plainClear(canvas& cv) {
    std::memset(cv.pix, 0, static_cast<size_t>(cv.bytes()));
}

const primitiveSet plain{plainClear,       reference::pixel,  reference::box,
                         reference::oval,  reference::line,   reference::triangle,
                         reference::light, reference::sphere, reference::ovalPair};

// Whole frames of every mode, with piles, sparks, scenery and a cursor passing by, drawn with
// the built-in primitives and with the plain reference ones: byte for byte the same.
TEST_P(FramePresent, BuiltInPrimitivesDrawTheSameFramesAsTheReference) {
    constexpr int64_t w = 360;
    constexpr int64_t h = 220;
    const std::vector<windowRect> rects{{21, 20, 50, 250, 110}, {22, 120, 130, 350, 200}};
    for (int64_t mode = modeSnow; mode < modeCount; ++mode) {
        seedRandom(static_cast<uint64_t>(900 + mode));
        scene s = newScene(w, h, mode);
        s.windows(rects);
        settings current;
        current.Mode = mode;
        current.Scenes = true;
        canvas fast = newCanvas(w, h);
        canvas plainCanvas = newCanvas(w, h);
        plainCanvas.substitute = &plain;
        for (int frame = 0; frame < 120; ++frame) {
            s.advance(false, current, 1.0 / 30, 30 + 2.5 * frame, 70);
            for (int i = 0; mode == modeSnow && i < 3; ++i)
                s.addSnow(s.edges[static_cast<size_t>(i % 2)], random(20, 340));
            if (frame % 10 != 9) continue;
            draw(s, fast, current);
            draw(s, plainCanvas, current);
            ASSERT_EQ(bytesOf(fast), bytesOf(plainCanvas)) << "mode " << mode << " frame " << frame;
        }
    }
}

// Deep piles as after a long snowfall, a bank running past both sides of the screen: equal
// neighbouring bins are drawn as rows of pairs, here and there broken by a shallower bin. The
// same frames as the reference primitives draw, also once the rows are kept.
TEST_P(FramePresent, DeepPilesDrawTheSameFramesAsTheReference) {
    constexpr int64_t w = 400;
    constexpr int64_t h = 160;
    scene s = newScene(w, h, modeSnow);
    const std::vector<windowRect> rects{{31, -20, 40, 420, 90}, {32, 100, 110, 330, 150}};
    s.windows(rects);
    for (const ledge& e : s.edges) {
        bank& b = s.banks[e.id];
        b.id = e.id;
        b.y = e.y;
        for (int64_t k = binOf(e.left); k <= binOf(e.right); ++k) b.bins[k] = k % 23 == 5 ? 4 : 19;
    }
    settings current;
    canvas fast = newCanvas(w, h);
    canvas plainCanvas = newCanvas(w, h);
    plainCanvas.substitute = &plain;
    for (int frame = 0; frame < 3; ++frame) {
        draw(s, fast, current);
        draw(s, plainCanvas, current);
        ASSERT_EQ(bytesOf(fast), bytesOf(plainCanvas)) << "frame " << frame;
    }
}

} // namespace
} // namespace nivalo
