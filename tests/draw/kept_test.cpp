// The kept layer: a recorded shape's reach holds every pixel it changes, and frames of still
// shapes kept in the layer with moving ones drawn over them are the frames drawn whole.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "draw/kept.h"
#include "levels.h"
#include "pixels.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

shade anyColour() {
    return {static_cast<uint8_t>(random(0, 256)), static_cast<uint8_t>(random(0, 256)),
            static_cast<uint8_t>(random(0, 256)), static_cast<uint8_t>(random(1, 256))};
}

// A coordinate near the canvas (w wide), now and then far off or not a number.
double anyPlace(int64_t w) {
    const double roll = random(0, 1);
    if (roll < 0.02) return std::numeric_limits<double>::quiet_NaN();
    if (roll < 0.04) return roll < 0.03 ? 1e12 : -1e12;
    return random(-20, static_cast<double>(w) + 20);
}

// A random call of each primitive, with sizes the frames use and beyond.
shapeCall anyShape(shapeKind kind, int64_t w, int64_t h) {
    shapeCall c;
    c.kind = kind;
    c.first = anyColour();
    c.second = anyColour();
    c.second.a = random(0, 1) < 0.5 ? 255 : c.second.a;
    const double x = anyPlace(w);
    const double y = anyPlace(h);
    const double r = random(0, 1) < 0.3 ? random(0.3, 3) : random(3, 40);
    const double r2 = random(0, 1) < 0.5 ? r : random(0.5, 30);
    switch (kind) {
    case shapeKind::pixel:
        c.whole[0] = static_cast<int64_t>(random(-2, static_cast<double>(w) + 2));
        c.whole[1] = static_cast<int64_t>(random(-2, static_cast<double>(h) + 2));
        break;
    case shapeKind::box:
        c.v = {x, y, random(-5, 60), random(-5, 60)};
        break;
    case shapeKind::oval:
    case shapeKind::sphere:
        c.v = {x, y, r, r2};
        break;
    case shapeKind::light:
        c.v = {x, y, r, random(0, 1.2)};
        break;
    case shapeKind::line:
        c.v = {x, y, x + random(-60, 60), y + random(-60, 60), random(0.3, 9)};
        break;
    case shapeKind::triangle:
        c.v = {x, y, x + random(-50, 50), y + random(-50, 50), x + random(-50, 50), y + random(-50, 50)};
        break;
    case shapeKind::ovalPair:
    case shapeKind::ovalPairs: { // a pile bin: the upper oval mostly within the lower
        const double depth = random(0, 25);
        c.v = {x, y - 0.39 * depth, random(1, 6), std::max(1.0, 0.55 * depth),
               x, y - 0.53 * depth, random(1, 5), std::max(0.75, 0.47 * depth),
               7};
        c.whole[0] = static_cast<int64_t>(random(1, 40));
        break;
    }
    }
    return c;
}

// Whether cv differs from before only within r.
bool unchangedBeyond(const std::vector<uint8_t>& before, const canvas& cv, const region& r) {
    const auto same = [&](int64_t y, int64_t from, int64_t to) {
        const auto p = static_cast<size_t>(4 * (y * cv.w + from));
        return from >= to || std::memcmp(&before[p], cv.pix + p, static_cast<size_t>(4 * (to - from))) == 0;
    };
    for (int64_t y = 0; y < cv.h; ++y) {
        const bool crossed = y >= r.top && y < r.bottom;
        if (!(crossed ? same(y, 0, r.left) && same(y, r.right, cv.w) : same(y, 0, cv.w))) return false;
    }
    return true;
}

// Every pixel a shape changes lies within its reach, drawn on pixels of every colour, near and
// over the canvas's edges, and again at other whole-pixel places, as kept images draw them.
struct KeptReach : atEachLevel {};
NIVALO_AT_EACH_LEVEL(KeptReach);

TEST_P(KeptReach, ReachHoldsEveryPixelAShapeChanges) {
    constexpr int64_t w = 120;
    constexpr int64_t h = 90;
    seedRandom(31);
    canvas cv = newCanvas(w, h);
    std::vector<uint8_t> before;
    for (int kind = 0; kind <= static_cast<int>(shapeKind::ovalPairs); ++kind) {
        for (int i = 0; i < 300; ++i) {
            shapeCall c = anyShape(static_cast<shapeKind>(kind), w, h);
            for (int again = 0; again < 2; ++again) {
                const auto salt = static_cast<uint32_t>(random(0, 1 << 30));
                for (int64_t b = 0; b < cv.bytes(); ++b)
                    cv.pix[b] = static_cast<uint8_t>((static_cast<uint32_t>(b) * 2654435761u + salt) >> 13);
                forgetContents(cv);
                before = bytesOf(cv);
                drawCall(cv, c);
                const region reach = reachOf(c, w, h);
                ASSERT_TRUE(unchangedBeyond(before, cv, reach)) << "kind " << kind << " shape " << i;
                if (std::isfinite(c.v[0])) c.v[0] += 3, c.v[4] += 3; // the same shape a little right
            }
        }
    }
}

// A frame of still shapes with moving ones over them, drawn the way the kept layer draws it and
// whole: still shapes overlapping, changing, coming and going, a few large ones that reach far
// beyond what changes, places hidden now and then.
struct stillScene {
    std::vector<shapeCall> still;
    std::vector<shapeCall> moving;
    std::vector<region> hidden;

    void draw(canvas& cv) const {
        for (const shapeCall& c : still) drawCall(cv, c);
    }
};

const shapeKind drawnKinds[] = {shapeKind::box,      shapeKind::oval,     shapeKind::line,
                                shapeKind::light,    shapeKind::triangle, shapeKind::sphere,
                                shapeKind::ovalPair, shapeKind::ovalPairs};

shapeCall anyFrameShape(int64_t w, int64_t h) {
    for (;;) {
        shapeCall c = anyShape(drawnKinds[static_cast<size_t>(random(0, 7.99))], w, h);
        if (std::isfinite(c.v[0]) && std::isfinite(c.v[1]) && std::abs(c.v[0]) < 1e6 &&
            std::abs(c.v[1]) < 1e6)
            return c;
    }
}

void changeSomething(stillScene& s, int64_t w, int64_t h) {
    const double roll = random(0, 1);
    const auto pick = [&] {
        return static_cast<size_t>(random(0, static_cast<double>(s.still.size()) - 0.01));
    };
    if (roll < 0.3 || s.still.empty()) {
        s.still.insert(s.still.begin() + static_cast<std::ptrdiff_t>(s.still.empty() ? 0 : pick()),
                       anyFrameShape(w, h));
    } else if (roll < 0.5) {
        s.still.erase(s.still.begin() + static_cast<std::ptrdiff_t>(pick()));
    } else if (roll < 0.8) {
        s.still[pick()].v[1] += random(-3, 3);
    } else if (roll < 0.82) { // a large box behind much of the rest
        s.still.insert(s.still.begin(),
                       shapeCall{shapeKind::box,
                                 anyColour(),
                                 {},
                                 {},
                                 {random(-10, 50), random(-10, 50), random(100, 600), random(100, 400)},
                                 {}});
    } else if (roll < 0.85) {
        s.hidden.assign(1, region{0, h - 40, w / 2, h});
    } else if (roll < 0.88) {
        s.hidden.clear();
    }
}

struct KeptLayer : atEachLevel {};
NIVALO_AT_EACH_LEVEL(KeptLayer);

TEST_P(KeptLayer, FramesOverTheLayerAreTheFramesDrawnWhole) {
    constexpr int64_t w = 480;
    constexpr int64_t h = 300;
    seedRandom(57);
    std::vector<uint8_t> memory(static_cast<size_t>(w * h * 4), 0x21);
    canvas surface = canvasOver(memory.data(), w, h);
    canvas full = newCanvas(w, h);
    std::vector<uint8_t> shown(memory.size(), 0x7E);
    std::vector<uint8_t> shownInBands(memory.size(), 0x7E);
    std::vector<region> bands;
    keptLayer layer;
    layer.make(w, h);
    stillScene s;
    for (int i = 0; i < 150; ++i) s.still.push_back(anyFrameShape(w, h));
    for (int frame = 0; frame < 120; ++frame) {
        const int changes = frame % 40 == 39 ? 300 : static_cast<int>(random(0, 6));
        for (int i = 0; i < changes; ++i) changeSomething(s, w, h);
        s.moving.clear();
        for (int i = 0; i < 40; ++i) s.moving.push_back(anyFrameShape(w, h));

        if (frame % 13 == 6) layer.forget(); // drawn whole though nothing changed
        s.draw(layer.record());
        layer.hidden = s.hidden;
        ASSERT_TRUE(layer.update(surface));
        for (const shapeCall& c : s.moving) drawCall(surface, c);
        for (const region& r : s.hidden) eraseDrawnWithin(surface, r);

        forgetContents(full);
        startFrame(full);
        s.draw(full);
        for (const shapeCall& c : s.moving) drawCall(full, c);
        for (const region& r : s.hidden) eraseDrawnWithin(full, r);

        ASSERT_EQ(bytesOf(surface), bytesOf(full)) << "frame " << frame;
        // A window given the changed bounds, and one given the changed bands.
        bands.assign(1, changed(surface));
        changedBands(surface, 32, 64, bands);
        for (size_t i = 0; i < bands.size(); ++i) {
            std::vector<uint8_t>& window = i == 0 ? shown : shownInBands;
            for (int64_t y = bands[i].top; y < bands[i].bottom; ++y) {
                const auto from = static_cast<size_t>(4 * (y * w + bands[i].left));
                std::memcpy(window.data() + from, surface.pix + from,
                            static_cast<size_t>(4 * (bands[i].right - bands[i].left)));
            }
        }
        ASSERT_EQ(shown, bytesOf(full)) << "frame " << frame;
        ASSERT_EQ(shownInBands, bytesOf(full)) << "frame " << frame;
    }
    canvas other = newCanvas(w + 1, h);
    EXPECT_FALSE(layer.update(other));
}

} // namespace
} // namespace nivalo
