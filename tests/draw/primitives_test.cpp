#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "draw/canvas.h"
#include "levels.h"
#include "pixels.h"
#include "reference_primitives.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

// A colour whose four channels all differ, so that a swapped channel shows.
constexpr shade rust{200, 100, 50, 255};

void fill(canvas& cv, bgra v) {
    for (int64_t i = 0; i < cv.w * cv.h; ++i) {
        for (int c = 0; c < 4; ++c) cv.pix[4 * i + c] = static_cast<uint8_t>(v[static_cast<size_t>(c)]);
    }
}

// The alpha of every pixel of one row, as a string of '.' (0) and '#' (anything else).
std::string rowMask(const canvas& cv, int64_t y) {
    std::string out;
    for (int64_t x = 0; x < cv.w; ++x) out += at(cv, x, y)[3] ? '#' : '.';
    return out;
}

TEST(Shade, AlphaTruncatesAndClamps) {
    const struct {
        double v;
        int expected;
    } cases[] = {{0.79, 201}, {0.8, 204}, {0.66, 168},       {1, 255},    {0, 0},
                 {1.5, 255},  {-0.2, 0},  {std::nan(""), 0}, {1e300, 255}};
    for (const auto& c : cases) {
        const shade s = rust.alpha(c.v);
        EXPECT_EQ(s.a, c.expected) << "v=" << c.v;
        EXPECT_EQ(s.r, 200);
        EXPECT_EQ(s.g, 100);
        EXPECT_EQ(s.b, 50);
    }
    // The own alpha is replaced, not multiplied.
    EXPECT_EQ(rust.alpha(0.5).alpha(1).a, 255);
}

TEST(Pixel, BlendsWithIntegerRounding) {
    const struct {
        const char* name;
        bgra before;
        shade colour;
        bgra after;
    } cases[] = {
        {"opaque over transparent", {0, 0, 0, 0}, frost, {255, 245, 229, 255}},
        {"half frost over transparent", {0, 0, 0, 0}, frost.alpha(0.503), {128, 123, 115, 128}},
        {"translucent over opaque stays opaque",
         {10, 20, 30, 255},
         shade{138, 190, 220, 100},
         {92, 87, 72, 255}},
        {"half over half: alpha added after division",
         {40, 60, 80, 128},
         shade{200, 100, 50, 128},
         {45, 80, 140, 192}},
        {"zero alpha changes nothing", {7, 7, 7, 7}, shade{1, 2, 3, 0}, {7, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        canvas cv = newCanvas(1, 1);
        fill(cv, c.before);
        pixel(cv, 0, 0, c.colour);
        EXPECT_EQ(at(cv, 0, 0), c.after) << c.name;
    }
}

TEST(Pixel, OutsideTheCanvasChangesNothing) {
    canvas cv = newCanvas(3, 2);
    for (const auto& [x, y] :
         {std::pair<int64_t, int64_t>{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT64_MAX, INT64_MIN}}) {
        pixel(cv, x, y, rust);
    }
    EXPECT_EQ(bytesOf(cv), std::vector<uint8_t>(24, 0));
}

TEST(Box, CoversEveryTouchedPixelAtFullAlpha) {
    const struct {
        double x, y, width, height;
        const char* row1;
    } cases[] = {
        {2.5, 0, 3, 2, "..####.."},   // fractional left edge and right edge
        {2.5, 0, 0, 2, "..#....."},   // zero width still touches its column
        {-1.5, 0, 2, 2, "#......."},  // negative x starts at column 0
        {6, 0, 5, 2, "......##"},     // clipped on the right
        {2, 1.2, 2, 0.5, "..##...."}, // row 1 touched by [1.2, 1.7)
        {2, 1.9, 2, 5, "..##...."},
    };
    for (const auto& c : cases) {
        canvas cv = newCanvas(8, 3);
        box(cv, rust.alpha(0.5), c.x, c.y, c.width, c.height);
        EXPECT_EQ(rowMask(cv, 1), c.row1) << "x=" << c.x << " width=" << c.width;
    }
    canvas cv = newCanvas(8, 3);
    box(cv, rust, 2.5, 0.5, 3, 0.2);
    EXPECT_EQ(rowMask(cv, 0), "..####..");
    EXPECT_EQ(rowMask(cv, 1), "........");
    EXPECT_EQ(at(cv, 5, 0), (bgra{50, 100, 200, 255}));
}

TEST(Oval, RadiusOneHasAVisibleFringe) {
    // Centred on a pixel's middle: that pixel at full alpha, its four edge neighbours at 140.
    canvas cv = newCanvas(20, 20);
    oval(cv, rust, 10.5, 10.5, 1, 1);
    const bgra edge{27, 55, 110, 140};
    EXPECT_EQ(at(cv, 10, 10), (bgra{50, 100, 200, 255}));
    EXPECT_EQ(at(cv, 9, 10), edge);
    EXPECT_EQ(at(cv, 11, 10), edge);
    EXPECT_EQ(at(cv, 10, 9), edge);
    EXPECT_EQ(at(cv, 10, 11), edge);
    int painted = 0;
    for (int64_t i = 0; i < 400; ++i) painted += cv.pix[4 * i + 3] != 0;
    EXPECT_EQ(painted, 5);

    // Centred on a pixel corner: the four pixels around it at 214, nothing else.
    canvas corner = newCanvas(20, 20);
    oval(corner, rust, 10, 10, 1, 1);
    const bgra quarter{42, 84, 168, 214};
    for (const auto& [x, y] : {std::pair<int64_t, int64_t>{9, 9}, {10, 9}, {9, 10}, {10, 10}}) {
        EXPECT_EQ(at(corner, x, y), quarter) << x << "," << y;
    }
    painted = 0;
    for (int64_t i = 0; i < 400; ++i) painted += corner.pix[4 * i + 3] != 0;
    EXPECT_EQ(painted, 4);
}

TEST(Oval, NonPositiveRadiusDrawsNothing) {
    for (const auto& [rx, ry] : {std::pair{0.0, 3.0}, {3.0, 0.0}, {-1.0, 3.0}, {3.0, std::nan("")}}) {
        canvas cv = newCanvas(8, 8);
        oval(cv, rust, 4, 4, rx, ry);
        EXPECT_EQ(bytesOf(cv), std::vector<uint8_t>(256, 0)) << rx << " " << ry;
    }
}

TEST(Line, ZeroLengthDrawsTwoDiscs) {
    canvas cv = newCanvas(10, 10);
    line(cv, rust.alpha(0.503), 5.5, 5.5, 5.5, 5.5, 2);
    // Blended twice: 128 over transparent, then 128 again.
    EXPECT_EQ(at(cv, 5, 5), (bgra{38, 75, 150, 192}));
}

TEST(Line, RunsFromEndToEnd) {
    canvas cv = newCanvas(12, 3);
    line(cv, rust, 1.5, 1.5, 10.5, 1.5, 1);
    EXPECT_EQ(rowMask(cv, 1), ".##########.");
}

TEST(Triangle, BothWindingsFillTheSamePixelsEdgesIncluded) {
    canvas clockwise = newCanvas(6, 6);
    canvas counter = newCanvas(6, 6);
    triangle(clockwise, rust, 0, 0, 4, 0, 0, 4);
    triangle(counter, rust, 0, 0, 0, 4, 4, 0);
    EXPECT_EQ(bytesOf(clockwise), bytesOf(counter));
    // Pixel centres with x + y <= 3 are inside; those with x + y == 3 lie on the hypotenuse.
    EXPECT_EQ(rowMask(clockwise, 0), "####..");
    EXPECT_EQ(rowMask(clockwise, 3), "#.....");
    EXPECT_EQ(rowMask(clockwise, 4), "......");
    EXPECT_EQ(at(clockwise, 1, 1), (bgra{50, 100, 200, 255}));
}

TEST(Light, ZeroIntensityIsInvisibleAndCoreIsFull) {
    canvas cv = newCanvas(20, 20);
    light(cv, rust, 10.5, 10.5, 8, 0);
    EXPECT_EQ(bytesOf(cv), std::vector<uint8_t>(1600, 0));
    // The colour's own alpha plays no part: a transparent colour still glows.
    light(cv, shade{200, 100, 50, 0}, 10.5, 10.5, 8, 1);
    EXPECT_EQ(at(cv, 10, 10)[3], 255);
    EXPECT_EQ(at(cv, 1, 10)[3], 0);
    EXPECT_GT(at(cv, 3, 10)[3], 0);
}

TEST(Sphere, RestsOnItsFootPoint) {
    canvas cv = newCanvas(30, 30);
    sphere(cv, 15, 25, 8);
    EXPECT_NE(at(cv, 15, 24)[3], 0); // body reaches the foot
    EXPECT_EQ(at(cv, 15, 26)[3], 0);
    // Highlight above the centre is frost, the body near the bottom is ice.
    EXPECT_EQ(at(cv, 14, 16), (bgra{255, 245, 229, 255}));
    EXPECT_EQ(at(cv, 15, 23), (bgra{220, 190, 138, 255}));
}

// Non-finite and huge inputs are clipped or ignored; under the sanitizers any undefined
// conversion fails the test.
TEST(Primitives, HostileCoordinatesAreSafe) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const double values[] = {nan, inf, -inf, 1e300, -1e300, 9.3e18, -9.3e18, 5};
    canvas cv = newCanvas(16, 16);
    for (const double a : values) {
        for (const double b : values) {
            box(cv, rust, a, 5, b, 3);
            box(cv, rust, 5, a, 3, b);
            oval(cv, rust, a, 5, b, 3);
            oval(cv, rust, 5, a, 3, b);
            line(cv, rust, a, 5, b, 6, 2);
            line(cv, rust, 5, 5, 6, 6, a);
            triangle(cv, rust, a, 5, 8, b, 1, 1);
            light(cv, rust, a, b, 4, 1);
            light(cv, rust, 5, 5, a, b);
            sphere(cv, a, 5, b);
        }
    }
    // NaN shapes draw nothing at all.
    canvas empty = newCanvas(16, 16);
    box(empty, rust, nan, 0, 4, 4);
    oval(empty, rust, nan, 5, 3, 3);
    line(empty, rust, nan, 5, 5, 5, 2);
    triangle(empty, rust, nan, 0, 8, 8, 0, 8);
    EXPECT_EQ(bytesOf(empty), std::vector<uint8_t>(1024, 0));
    // A line far longer than the canvas is clipped, not walked disc by disc.
    canvas across = newCanvas(16, 16);
    line(across, rust, -1e7, 8.5, 1e7, 8.5, 2);
    EXPECT_EQ(rowMask(across, 8), "################");
}

struct PrimitivesAtLevel : atEachLevel {};
NIVALO_AT_EACH_LEVEL(PrimitivesAtLevel);

// The primitives must match the plain reference byte for byte over many random shapes.
TEST_P(PrimitivesAtLevel, MatchTheReferenceOnRandomShapes) {
    seedRandom(20261216);
    auto colour = [] {
        const double a = random(0, 1);
        const auto alphaByte = static_cast<uint8_t>(a < 0.1 ? 0 : a > 0.8 ? 255 : random(1, 255));
        return shade{static_cast<uint8_t>(random(0, 256)), static_cast<uint8_t>(random(0, 256)),
                     static_cast<uint8_t>(random(0, 256)), alphaByte};
    };
    auto coord = [] { return random(-15, 63); };
    auto size = [] { return random(0, 1) < 0.1 ? random(-2, 0.5) : random(0, 22); };

    canvas real = newCanvas(48, 36);
    canvas plain = newCanvas(48, 36);
    for (int64_t i = 0; i < real.bytes(); ++i) {
        real.pix[i] = plain.pix[i] = static_cast<uint8_t>(random(0, 256));
    }
    for (int shape = 0; shape < 1400; ++shape) {
        const int kind = shape % 7;
        const shade c = colour();
        const double a = coord(), b = coord(), d = coord(), e = coord(), f = coord(), g = coord();
        const double r1 = size(), r2 = size(), intensity = random(-0.2, 1.6);
        switch (kind) {
        case 0:
            pixel(real, static_cast<int64_t>(a), static_cast<int64_t>(b), c);
            reference::pixel(plain, static_cast<int64_t>(a), static_cast<int64_t>(b), c);
            break;
        case 1:
            box(real, c, a, b, r1, r2);
            reference::box(plain, c, a, b, r1, r2);
            break;
        case 2:
            oval(real, c, a, b, r1, r2);
            reference::oval(plain, c, a, b, r1, r2);
            break;
        case 3:
            line(real, c, a, b, d, e, r1 / 3);
            reference::line(plain, c, a, b, d, e, r1 / 3);
            break;
        case 4:
            triangle(real, c, a, b, d, e, f, g);
            reference::triangle(plain, c, a, b, d, e, f, g);
            break;
        case 5:
            light(real, c, a, b, r1, intensity);
            reference::light(plain, c, a, b, r1, intensity);
            break;
        default:
            sphere(real, a, b, r1);
            reference::sphere(plain, a, b, r1);
            break;
        }
        ASSERT_EQ(std::memcmp(real.pix, plain.pix, static_cast<size_t>(real.bytes())), 0)
            << "shape " << shape << " kind " << kind;
    }
}

// Thin lines record and draw their discs within the line's box: each must match the plain form
// wherever it lies, across the canvas edges too, and a clear must erase every disc of them.
TEST_P(PrimitivesAtLevel, ThinLinesMatchTheReferenceAndClearAway) {
    seedRandom(20261217);
    canvas real = newCanvas(40, 30);
    canvas plain = newCanvas(40, 30);
    for (int batch = 0; batch < 60; ++batch) {
        clear(real);
        std::memset(plain.pix, 0, static_cast<size_t>(plain.bytes()));
        for (int i = 0; i < 40; ++i) {
            const shade c{static_cast<uint8_t>(random(0, 256)), static_cast<uint8_t>(random(0, 256)),
                          static_cast<uint8_t>(random(0, 256)),
                          static_cast<uint8_t>(i % 4 == 0 ? 255 : random(1, 256))};
            const double x = random(-8, 48), y = random(-8, 38), width = random(0.05, 6);
            const double u = x + random(-14, 14), v = y + random(-14, 14);
            line(real, c, x, y, u, v, width);
            reference::line(plain, c, x, y, u, v, width);
            ASSERT_EQ(std::memcmp(real.pix, plain.pix, static_cast<size_t>(real.bytes())), 0)
                << "batch " << batch << " line " << i << " from " << x << "," << y << " to " << u << "," << v
                << " width " << width;
        }
    }
}

TEST(Canvas, NewCanvasIsTransparentAndOverlayCanvasUsesCallerMemory) {
    canvas cv = newCanvas(5, 3);
    EXPECT_EQ(cv.bytes(), 60);
    EXPECT_EQ(bytesOf(cv), std::vector<uint8_t>(60, 0));
    std::vector<uint8_t> memory(4 * 4 * 2, 0);
    canvas over = canvasOver(memory.data(), 4, 2);
    pixel(over, 3, 1, rust);
    EXPECT_EQ(memory[4 * (1 * 4 + 3) + 2], 200);
}

} // namespace
} // namespace nivalo
