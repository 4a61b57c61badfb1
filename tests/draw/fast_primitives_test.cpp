// The rasteriser's shortcuts (division-free blending, squared-distance bands, erasing only what
// was drawn) must give exactly what the plain forms give.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "draw/blend.h"
#include "draw/canvas.h"
#include "draw/raster.h"
#include "levels.h"
#include "pixels.h"
#include "reference_primitives.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

shade randomColour(uint8_t alphaByte) {
    return {static_cast<uint8_t>(random(0, 256)), static_cast<uint8_t>(random(0, 256)),
            static_cast<uint8_t>(random(0, 256)), alphaByte};
}

void scramble(canvas& a, canvas& b) {
    for (int64_t i = 0; i < a.bytes(); ++i) a.pix[i] = b.pix[i] = static_cast<uint8_t>(random(0, 256));
}

TEST(Blend, DivisionFreeQuotientIsExactOverItsRange) {
    for (uint32_t x = 0; x < 65535; ++x) ASSERT_EQ(div255(x), x / 255) << x;
    // The multiply-high form the sixteen-lane glow's blend uses, over every 16-bit lane value.
    for (uint32_t x = 0; x < 65536; ++x) ASSERT_EQ((x * 0x8081) >> 23, x / 255) << x;
}

// Every colour value, pixel value and alpha, in every channel: the lanes are permuted so each
// channel sees all pairs.
TEST(Blend, MatchesThePlainFormulaForEveryInput) {
    for (uint32_t A = 0; A < 256; ++A) {
        for (uint32_t c = 0; c < 256; ++c) {
            const shade colour{static_cast<uint8_t>(255 - c), static_cast<uint8_t>(c ^ 0x55u),
                               static_cast<uint8_t>(c), static_cast<uint8_t>(A)};
            const blender b = blenderFor(colour);
            for (uint32_t p = 0; p < 256; ++p) {
                const uint32_t px = p | ((p ^ 0xAAu) << 8) | ((255 - p) << 16) | (p << 24);
                const uint32_t out = blended(b, px);
                const uint32_t keep = 255 - A;
                const uint32_t blue = (c * A + p * keep + 127) / 255;
                const uint32_t green = ((c ^ 0x55u) * A + (p ^ 0xAAu) * keep + 127) / 255;
                const uint32_t red = ((255 - c) * A + (255 - p) * keep + 127) / 255;
                const uint32_t alpha = A + (p * keep + 127) / 255;
                ASSERT_EQ(out, blue | (green << 8) | (red << 16) | (alpha << 24))
                    << A << " " << c << " " << p;
            }
        }
    }
}

// Ovals of every size and shape the frames use and far beyond, every alpha, centres on and off
// the canvas and on pixel centres and corners: identical to evaluating every pixel plainly.
TEST(Oval, MatchesThePlainFormOverRadiiShapesAndAlphas) {
    seedRandom(4242);
    canvas fast = newCanvas(64, 48);
    canvas plain = newCanvas(64, 48);
    scramble(fast, plain);
    for (int shape = 0; shape < 6000; ++shape) {
        const double rx = std::exp(random(std::log(0.05), std::log(90.0)));
        const double ry = random(0, 1) < 0.5 ? rx : std::exp(random(std::log(0.05), std::log(90.0)));
        const bool snapped = shape % 3 == 0;
        const double cx = snapped ? std::round(random(-20, 84)) + 0.5 * (shape % 2) : random(-20, 84);
        const double cy = snapped ? std::round(random(-20, 68)) + 0.5 * (shape % 2) : random(-20, 68);
        const auto a = static_cast<uint8_t>(shape % 4 == 0 ? random(1, 8) : random(1, 256));
        const shade c = randomColour(a);
        oval(fast, c, cx, cy, rx, ry);
        reference::oval(plain, c, cx, cy, rx, ry);
        ASSERT_EQ(bytesOf(fast), bytesOf(plain)) << "shape " << shape << " at " << cx << "," << cy
                                                 << " radii " << rx << "," << ry << " alpha " << int{a};
    }
}

// The same oval again and again at whole-pixel offsets, as the piles draw it (the second and
// later ones are blended from a kept image of alphas), in other colours, partly off the canvas.
TEST(Oval, RepeatedOvalsMatchThePlainForm) {
    seedRandom(515);
    canvas fast = newCanvas(80, 60);
    canvas plain = newCanvas(80, 60);
    scramble(fast, plain);
    for (int shape = 0; shape < 400; ++shape) {
        const double rx = random(0.3, 26), ry = shape % 2 ? rx : random(0.3, 26);
        const double fx = shape % 5 == 0 ? 0.5 : random(0, 1), fy = shape % 7 == 0 ? 0 : random(0, 1);
        const auto a = static_cast<uint8_t>(shape % 3 == 0 ? 255 : random(1, 256));
        for (int copy = 0; copy < 4; ++copy) {
            const double cx = std::floor(random(-5, 85)) + fx;
            const double cy = std::floor(random(-5, 65)) + fy;
            const shade c = randomColour(a);
            oval(fast, c, cx, cy, rx, ry);
            reference::oval(plain, c, cx, cy, rx, ry);
            ASSERT_EQ(bytesOf(fast), bytesOf(plain)) << "shape " << shape << " copy " << copy << " radii "
                                                     << rx << "," << ry << " at " << cx << "," << cy;
        }
    }
}

// A multiple of 1/64 in [low, high): sums of such values stay exact, so a pair met again at
// another whole-pixel position has the same fractional centres.
double coarse(double low, double high) {
    return std::floor(random(low, high) * 64) / 64;
}

// Pairs of ovals as the piles draw them and beyond, each drawn at several whole-pixel positions
// (from the second on, from a kept image of both) and then in other colours: opaque and
// translucent upper colours, upper ovals shifted off the lower one or wider than it, thin ovals
// whose rim reaches past their box, pairs too large to keep, centres partly or wholly off the
// canvas, and ovals that draw nothing. Exactly the two plain ovals, over a scrambled background.
TEST(Oval, PairsMatchTwoPlainOvals) {
    seedRandom(808);
    canvas fast = newCanvas(90, 70);
    canvas plain = newCanvas(90, 70);
    scramble(fast, plain);
    for (int pair = 0; pair < 400; ++pair) {
        const double largest = pair % 9 == 0 ? 40 : 14;
        const double urx = coarse(0.25, largest), ury = pair % 5 == 0 ? urx : coarse(0.25, largest);
        const double orx = pair % 3 == 0 ? coarse(0.25, largest) : urx * 0.75;
        const double ory = pair % 3 == 0 ? coarse(0.25, largest) : ury * 0.75;
        const double fx = coarse(0, 1), fy = coarse(0, 1), ox = coarse(-4, 4), oy = coarse(-8, 3);
        const auto ua = static_cast<uint8_t>(pair % 11 == 0 ? 0 : random(1, 256));
        const auto oa = static_cast<uint8_t>(pair % 2 == 0 ? 255 : random(0, 256));
        shade under = randomColour(ua), over = randomColour(oa);
        for (int copy = 0; copy < 6; ++copy) {
            if (copy == 4) under = randomColour(ua);
            if (copy == 5) over = randomColour(oa);
            const double cx = std::floor(random(-20, 110)) + fx, cy = std::floor(random(-20, 90)) + fy;
            const ellipse u{cx, cy, pair % 13 == 0 ? 0 : urx, ury};
            const ellipse o{cx + ox, cy + oy, orx, ory};
            ovalPair(fast, under, u, over, o);
            reference::ovalPair(plain, under, u, over, o);
            ASSERT_EQ(bytesOf(fast), bytesOf(plain))
                << "pair " << pair << " copy " << copy << " at " << cx << "," << cy << " radii " << urx << ","
                << ury << " / " << orx << "," << ory << " offset " << ox << "," << oy;
        }
    }
}

// Rows of pairs as the piles draw them and beyond, each drawn five times at other whole-pixel
// positions (the pair and then the row are kept from the second and third time on): steps of
// several sizes, fractional centres, translucent and opaque colours, rows starting left of the
// canvas and running past its right edge or off its top, and rows that cannot be kept. Exactly
// the pairs one by one, over a scrambled background.
TEST(Oval, RowsOfPairsMatchThePairsOneByOne) {
    const struct {
        shade under, over;
        ellipse u, o;
        double step;
        int64_t count;
    } rows[] = {
        {ice.alpha(0.79), frost, {3, 20.98, 6, 9.9}, {3, 18.46, 5, 8.46}, 7, 60},   // a deep pile
        {ice.alpha(0.79), frost, {10, 40.5, 6, 3.3}, {10, 39.75, 5, 2.8}, 7, 12},   // a shallow one
        {ice.alpha(0.79), frost, {10, 40.5, 2.5, 3.3}, {10, 39.75, 2, 2.8}, 7, 30}, // with gaps
        {shade{200, 30, 90, 255}, frost.alpha(0.5), {20.25, 30.125, 7, 5}, {22.25, 27.125, 4, 6}, 5, 40},
        {ice.alpha(0.3), shade{9, 9, 250, 255}, {0.5, 8, 9, 9}, {1.5, 9, 8, 3}, 16, 25},
        {ice.alpha(0.79), frost, {40, 60, 6, 9.9}, {40, 57.5, 5, 8.46}, 4, 20},   // partly below
        {ice.alpha(0.79), frost, {40, 2, 6, 9.9}, {40, 0.5, 5, 8.46}, 8, 20},     // partly above
        {ice.alpha(0.79), frost, {30.1, 30, 6, 9.9}, {30.1, 28, 5, 8.46}, 7, 20}, // not exact steps
        {ice.alpha(0.79), frost, {30, 30, 6, 9.9}, {30, 28, 5, 8.46}, 7.5, 20},   // not whole steps
        {ice.alpha(0.79), frost, {30, 30, 14, 9.9}, {30, 28, 13, 8.46}, 7, 20},   // too wide to keep
        {ice.alpha(0.3), shade{9, 9, 250, 100}, {20, 30, 12, 12}, {21, 28, 11, 10}, 4, 40}, // too many blends
    };
    seedRandom(909);
    canvas fast = newCanvas(300, 64);
    canvas plain = newCanvas(300, 64);
    scramble(fast, plain);
    for (const auto& row : rows) {
        for (int copy = 0; copy < 5; ++copy) {
            const double shift = std::array{14, 21, 0, 7, 28}[static_cast<size_t>(copy)];
            const ellipse u{row.u.cx + shift, row.u.cy, row.u.rx, row.u.ry};
            const ellipse o{row.o.cx + shift, row.o.cy, row.o.rx, row.o.ry};
            ovalPairs(fast, row.under, u, row.over, o, row.step, row.count);
            for (int64_t k = 0; k < row.count; ++k) {
                const double x = static_cast<double>(k) * row.step;
                reference::ovalPair(plain, row.under, {u.cx + x, u.cy, u.rx, u.ry}, row.over,
                                    {o.cx + x, o.cy, o.rx, o.ry});
            }
            ASSERT_EQ(bytesOf(fast), bytesOf(plain))
                << "row at " << row.u.cx << "," << row.u.cy << " step " << row.step << " copy " << copy;
        }
    }
}

// Rows of pairs in a fresh frame, where what nothing drew yet is 0 and the rows are set there
// instead of blended: over 0, over a box drawn first under part of the row (its left end, its
// middle, all of it), and over a row drawn first that it overlaps. Exactly the pairs one by one.
TEST(Oval, RowsOfPairsInAFreshFrameMatchThePairsOneByOne) {
    const struct {
        double left, width; // the box drawn first, across all rows; none when width is 0
        double overlap;     // a second row this many pairs further right, over the first; none at 0
    } cases[] = {{0, 0, 0}, {0, 40, 0}, {120, 9, 0}, {0, 300, 0}, {0, 0, 9}, {150, 30, 20}};
    const shade under = ice.alpha(0.79);
    const shade over = frost;
    const shade behind{40, 90, 160, 200};
    canvas fast = newCanvas(300, 64);
    canvas plain = newCanvas(300, 64);
    const int64_t overZeroBefore = pathsTaken.pileRowsOverZero;
    for (const auto& c : cases) {
        for (int copy = 0; copy < 3; ++copy) { // kept from the second time on
            const ellipse u{3.0 + copy, 20.98, 6, 9.9};
            const ellipse o{3.0 + copy, 18.46, 5, 8.46};
            startFrame(fast);
            std::fill(plain.pix, plain.pix + plain.bytes(), uint8_t{0});
            if (c.width > 0) {
                box(fast, behind, c.left, 0, c.width, 64);
                reference::box(plain, behind, c.left, 0, c.width, 64);
            }
            for (const double shift : {0.0, c.overlap}) {
                const double x0 = 7 * shift;
                ovalPairs(fast, under, {u.cx + x0, u.cy, u.rx, u.ry}, over, {o.cx + x0, o.cy, o.rx, o.ry}, 7,
                          30);
                for (int64_t k = 0; k < 30; ++k) {
                    const double x = x0 + static_cast<double>(k) * 7;
                    reference::ovalPair(plain, under, {u.cx + x, u.cy, u.rx, u.ry}, over,
                                        {o.cx + x, o.cy, o.rx, o.ry});
                }
                if (c.overlap == 0) break;
            }
            ASSERT_EQ(bytesOf(fast), bytesOf(plain))
                << "box " << c.left << "+" << c.width << " overlap " << c.overlap << " copy " << copy;
        }
    }
    EXPECT_GT(pathsTaken.pileRowsOverZero, overZeroBefore); // the rows did take the path
}

// Radii so small that their reciprocal overflows, with centres on a column, a row, or not.
TEST(Oval, SubnormalRadiiMatchThePlainForm) {
    for (const double r : {5e-324, 1e-310, 3e-308}) {
        for (const double cx : {10.5, 10.25}) {
            canvas fast = newCanvas(20, 20);
            canvas plain = newCanvas(20, 20);
            oval(fast, frost, cx, 10.5, r, 2);
            reference::oval(plain, frost, cx, 10.5, r, 2);
            oval(fast, ice, 10.5, cx, 3, r);
            reference::oval(plain, ice, 10.5, cx, 3, r);
            EXPECT_EQ(bytesOf(fast), bytesOf(plain)) << r << " " << cx;
        }
    }
}

// Coverage landing on a whole step of alpha: alpha 20 at the outline gives 20 * 0.55 = 11 up to
// rounding, where the exact distance decides.
TEST(Oval, CoverageOnAWholeStepMatchesThePlainForm) {
    for (const double r : {1.0, 2.0, 4.0, 8.0}) {
        canvas fast = newCanvas(24, 24);
        canvas plain = newCanvas(24, 24);
        oval(fast, shade{9, 99, 199, 20}, 12.5, 12.5, r, r);
        reference::oval(plain, shade{9, 99, 199, 20}, 12.5, 12.5, r, r);
        EXPECT_EQ(bytesOf(fast), bytesOf(plain)) << r;
    }
}

// Lines a whole number of disc steps long, along the axes and slanted, and next to nothing long:
// how many discs such a line gets turns on the last bits of its length.
TEST(Line, LengthsOnAWholeNumberOfStepsMatchThePlainForm) {
    struct direction {
        double x, y;
    };
    for (const double width : {0.95, 3.0}) {
        const double step = std::max(0.7, 0.52 * width);
        for (const direction d : {direction{1, 0}, {0, -1}, {0.6, 0.8}, {-0.8, 0.6}}) {
            for (const double length : {3 * step, 7 * step, 10 * step, 13 * step, 1e-200, 0.0}) {
                canvas fast = newCanvas(24, 24);
                canvas plain = newCanvas(24, 24);
                line(fast, frost, 12.3, 12.6, 12.3 + d.x * length, 12.6 + d.y * length, width);
                reference::line(plain, frost, 12.3, 12.6, 12.3 + d.x * length, 12.6 + d.y * length, width);
                EXPECT_EQ(bytesOf(fast), bytesOf(plain))
                    << width << " " << d.x << "," << d.y << " " << length;
            }
        }
    }
}

// Zeroes the pixels of both canvases within the box at (x, y) of size w x h.
void eraseBox(canvas& a, canvas& b, double x, double y, double w, double h) {
    const auto x0 = static_cast<int64_t>(std::clamp(x, 0.0, static_cast<double>(a.w)));
    const auto x1 = static_cast<int64_t>(std::clamp(x + w, 0.0, static_cast<double>(a.w)));
    const auto y0 = static_cast<int64_t>(std::clamp(y, 0.0, static_cast<double>(a.h)));
    const auto y1 = static_cast<int64_t>(std::clamp(y + h, 0.0, static_cast<double>(a.h)));
    for (int64_t row = y0; row < y1 && x0 < x1; ++row) {
        std::memset(a.pix + 4 * (row * a.w + x0), 0, static_cast<size_t>(4 * (x1 - x0)));
        std::memset(b.pix + 4 * (row * b.w + x0), 0, static_cast<size_t>(4 * (x1 - x0)));
    }
}

// A glow of the tests below: sizes the frames use and beyond the one-pass width, every
// intensity, centres on pixel centres and corners (where coverage lands on whole alpha steps)
// and off a 72 x 56 canvas, and small faint glows whose rims lie within a pixel of each other,
// with alphas too small to hide them.
struct glowCase {
    double x, y, r, g;
    shade c;
};

glowCase randomGlow(int glow) {
    const bool faint = glow % 7 == 3;
    const double r = faint           ? random(1.2, 3)
                     : glow % 4 == 0 ? std::round(random(1, 30))
                                     : std::exp(random(std::log(0.05), std::log(160.0)));
    const bool snapped = glow % 3 == 0;
    const double x = snapped ? std::round(random(-30, 100)) + 0.5 * (glow % 2) : random(-30, 100);
    const double y = snapped ? std::round(random(-30, 86)) + 0.5 * (glow % 2) : random(-30, 86);
    const double g = faint           ? random(0.005, 0.1)
                     : glow % 5 == 0 ? std::round(random(0, 40)) / 40
                                     : random(-0.1, 1.3);
    return {x, y, r, g, randomColour(static_cast<uint8_t>(random(0, 256)))};
}

struct LightAtLevel : atEachLevel {};
NIVALO_AT_EACH_LEVEL(LightAtLevel);

// Glows over cleared pixels, other colours and both.
TEST_P(LightAtLevel, MatchesThePlainFormOverRadiiAndIntensities) {
    seedRandom(777);
    canvas fast = newCanvas(72, 56);
    canvas plain = newCanvas(72, 56);
    scramble(fast, plain);
    for (int glow = 0; glow < 3000; ++glow) {
        const glowCase k = randomGlow(glow);
        // Half the glows land on pixels partly or wholly cleared.
        if (glow % 2 == 1)
            eraseBox(fast, plain, random(-40, 72), random(-30, 56), random(0, 120), random(0, 90));
        light(fast, k.c, k.x, k.y, k.r, k.g);
        reference::light(plain, k.c, k.x, k.y, k.r, k.g);
        ASSERT_EQ(bytesOf(fast), bytesOf(plain))
            << "glow " << glow << " at " << k.x << "," << k.y << " radius " << k.r << " intensity " << k.g;
    }
}

// A glow alone in a frame has its box to itself: it writes it whole without reading it.
TEST_P(LightAtLevel, AGlowAloneInAFrameMatchesThePlainForm) {
    seedRandom(778);
    canvas fast = newCanvas(72, 56);
    canvas plain = newCanvas(72, 56);
    for (int glow = 0; glow < 3000; ++glow) {
        const glowCase k = randomGlow(glow);
        startFrame(fast);
        light(fast, k.c, k.x, k.y, k.r, k.g);
        std::memset(plain.pix, 0, static_cast<size_t>(plain.bytes()));
        reference::light(plain, k.c, k.x, k.y, k.r, k.g);
        ASSERT_EQ(bytesOf(fast), bytesOf(plain))
            << "glow " << glow << " at " << k.x << "," << k.y << " radius " << k.r << " intensity " << k.g;
    }
}

// Random shapes of every kind for one frame; flash frames cover the whole canvas first, quiet
// frames draw nothing at all, and busy frames draw more shapes than the canvas keeps the boxes of.
void drawFrame(canvas& cv, int frame, uint64_t seed) {
    seedRandom(seed);
    const double w = static_cast<double>(cv.w);
    const double h = static_cast<double>(cv.h);
    if (frame % 7 == 3) box(cv, frost.alpha(0.16), 0, 0, w, h);
    if (frame % 5 == 4) return;
    const int count = frame % 11 == 6 ? 1500 : static_cast<int>(random(1, 12));
    for (int i = 0; i < count; ++i) {
        const shade c = randomColour(static_cast<uint8_t>(random(1, 256)));
        const double x = random(-10, w + 10), y = random(-10, h + 10), r = random(0.3, 9);
        switch (i % 6) {
        case 0:
            oval(cv, c, x, y, r, 0.7 * r);
            break;
        case 1:
            line(cv, c, x, y, x + random(-30, 30), y + random(-30, 30), r / 3);
            break;
        case 2:
            triangle(cv, c, x, y, x + random(-20, 20), y + 15, x - 9, y + random(-20, 20));
            break;
        case 3:
            box(cv, c, x, y, random(0, 40), random(0, 6));
            break;
        case 4:
            light(cv, c, x, y, 2 * r, 0.7);
            break;
        default:
            pixel(cv, static_cast<int64_t>(x), static_cast<int64_t>(y), c);
            break;
        }
    }
}

// Glows drifting by a fraction of a pixel a frame, fading in and out, some over each other and
// over ovals drawn among them, as fireflies are: each frame's boxes mostly lie on the last's.
void drawDrift(canvas& cv, int frame) {
    seedRandom(4242);
    const double w = static_cast<double>(cv.w);
    const double h = static_cast<double>(cv.h);
    for (int i = 0; i < 40; ++i) {
        const double x = random(-10, w + 10) + frame * random(-1.5, 1.5);
        const double y = random(-10, h + 10) + frame * random(-1.5, 1.5);
        const double r = random(0.5, 9);
        const shade c = randomColour(255);
        const double g = random(0.05, 1) * (0.6 + 0.4 * std::sin(frame + i));
        if (i % 7 == 3) {
            oval(cv, c.alpha(g), x, y, r, 0.6 * r);
        } else {
            light(cv, c, x, y, 2 * r, g);
        }
    }
}

// A window shows the last frame pushed; with the changed region only, it must still show
// exactly what a full clear and a full push would show; also when the frame is started as the
// overlay starts it (startFrame), where shapes that fill their boxes write them unread.
struct CanvasAtLevel : atEachLevel {};
NIVALO_AT_EACH_LEVEL(CanvasAtLevel);

TEST_P(CanvasAtLevel, ErasingAndPushingOnlyTheDrawnPartsShowsTheSameFrames) {
    // Rows of one and of several words of chunks, and chunks wider than 16 columns.
    const struct {
        int64_t w, h;
    } sizes[] = {{1, 5}, {63, 9}, {64, 20}, {65, 17}, {130, 40}, {1000, 12}, {1100, 7}, {9000, 3}};
    for (const auto& size : sizes) {
        std::vector<uint8_t> memory(static_cast<size_t>(size.w * size.h * 4), 0xCD); // stale contents
        std::vector<uint8_t> framedMemory(memory);
        canvas dirty = canvasOver(memory.data(), size.w, size.h);
        canvas framed = canvasOver(framedMemory.data(), size.w, size.h);
        canvas full = newCanvas(size.w, size.h);
        std::vector<uint8_t> window(memory.size(), 0x5A);
        std::vector<uint8_t> framedWindow(memory.size(), 0x5A);
        const auto copy = [&size](std::vector<uint8_t>& to, const canvas& cv, const region& r) {
            for (int64_t y = r.top; y < r.bottom; ++y) {
                const size_t from = static_cast<size_t>(4 * (y * size.w + r.left));
                std::memcpy(to.data() + from, cv.pix + from, static_cast<size_t>(4 * (r.right - r.left)));
            }
        };
        const auto push = [&copy](std::vector<uint8_t>& to, const canvas& cv) { copy(to, cv, changed(cv)); };
        for (int frame = 0; frame < 60; ++frame) {
            const auto seed = static_cast<uint64_t>(frame * 977 + size.w);
            const auto drawOn = [frame, seed](canvas& cv) {
                if (frame >= 20 && frame < 40) return drawDrift(cv, frame);
                drawFrame(cv, frame, seed);
            };
            clear(dirty);
            std::memset(full.pix, 0, static_cast<size_t>(full.bytes()));
            drawOn(dirty);
            drawOn(full);
            startFrame(framed);
            drawOn(framed);
            ASSERT_EQ(bytesOf(dirty), bytesOf(full)) << size.w << "x" << size.h << " frame " << frame;
            ASSERT_EQ(bytesOf(framed), bytesOf(full)) << size.w << "x" << size.h << " framed " << frame;
            push(window, dirty);
            push(framedWindow, framed);
            ASSERT_EQ(window, bytesOf(full)) << size.w << "x" << size.h << " frame " << frame;
            ASSERT_EQ(framedWindow, bytesOf(full)) << size.w << "x" << size.h << " framed " << frame;
        }
    }
}

TEST(Canvas, ChangedRegionCoversWhatWasErasedAndDrawn) {
    canvas cv = newCanvas(100, 50);
    EXPECT_TRUE(changed(cv).empty());
    box(cv, frost, 10, 5, 20, 4);
    EXPECT_EQ(changed(cv), (region{10, 5, 30, 9}));
    clear(cv);
    oval(cv, frost, 80.5, 40.5, 1, 1); // can reach rows 39..41, columns 79..81
    EXPECT_EQ(changed(cv), (region{10, 5, 82, 42}));
    clear(cv);
    clear(cv);
    EXPECT_TRUE(changed(cv).empty());
    EXPECT_EQ(bytesOf(cv), std::vector<uint8_t>(20000, 0));
    // A canvas over foreign memory is erased and pushed whole the first time.
    std::vector<uint8_t> memory(4 * 8 * 3, 7);
    canvas over = canvasOver(memory.data(), 8, 3);
    clear(over);
    EXPECT_EQ(changed(over), (region{0, 0, 8, 3}));
    EXPECT_EQ(memory, std::vector<uint8_t>(96, 0));
    // A canvas made by hand keeps no record, so each clear erases everything.
    std::vector<uint8_t> bare(4 * 4 * 2, 9);
    canvas byHand;
    byHand.w = 4;
    byHand.h = 2;
    byHand.pix = bare.data();
    box(byHand, frost, 0, 0, 1, 1);
    clear(byHand);
    EXPECT_EQ(bare, std::vector<uint8_t>(32, 0));
}

// Primitives on a canvas with a substitute run the substitute, and only it.
TEST(Canvas, SubstitutePrimitivesReplaceTheBuiltInOnes) {
    static int calls = 0;
    calls = 0;
    const primitiveSet counting{
        [](canvas&) { ++calls; },
        [](canvas&, int64_t, int64_t, shade) { ++calls; },
        [](canvas&, shade, double, double, double, double) { ++calls; },
        [](canvas&, shade, double, double, double, double) { ++calls; },
        [](canvas&, shade, double, double, double, double, double) { ++calls; },
        [](canvas&, shade, double, double, double, double, double, double) { ++calls; },
        [](canvas&, shade, double, double, double, double) { ++calls; },
        [](canvas&, double, double, double) { ++calls; },
        [](canvas&, shade, ellipse, shade, ellipse) { ++calls; },
    };
    canvas cv = newCanvas(16, 16);
    cv.substitute = &counting;
    clear(cv);
    pixel(cv, 1, 1, frost);
    box(cv, frost, 0, 0, 16, 16);
    oval(cv, frost, 8, 8, 4, 4);
    line(cv, frost, 0, 0, 9, 9, 2);
    triangle(cv, frost, 0, 0, 9, 0, 0, 9);
    light(cv, frost, 8, 8, 6, 1);
    sphere(cv, 8, 12, 4);
    ovalPair(cv, ice, {8, 8, 5, 3}, frost, {8, 7, 4, 2});
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(bytesOf(cv), std::vector<uint8_t>(1024, 0));
}

} // namespace
} // namespace nivalo
