// Text rasterising with the embedded font: UTF-8 decoding, em-sized faces, whole-pixel advances
// and kerning, sub-pixel glyph placement, compositing and clipping.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "draw/text.h"
#include "pictures/font.h"
#include "pictures/panel.h"

namespace nivalo {
namespace {

constexpr shade white{255, 255, 255, 255};
constexpr shade navy{17, 26, 46, 255};

rgbaImage filled(int64_t w, int64_t h, shade c) {
    rgbaImage image{w, h, {}};
    for (int64_t i = 0; i < w * h; ++i) image.pix.insert(image.pix.end(), {c.r, c.g, c.b, c.a});
    return image;
}

const uint8_t* at(const rgbaImage& image, int64_t x, int64_t y) {
    return image.pix.data() + (y * image.w + x) * 4;
}

// Rows holding any pixel that differs from the background colour.
int64_t inkRows(const rgbaImage& image, shade background) {
    int64_t rows = 0;
    for (int64_t y = 0; y < image.h; ++y) {
        bool ink = false;
        for (int64_t x = 0; x < image.w; ++x) ink = ink || at(image, x, y)[0] != background.r;
        rows += ink ? 1 : 0;
    }
    return rows;
}

struct fontTest : ::testing::Test {
    fontFile font = parseFont(embeddedFont());
    face title = makeFace(font, 1280);
    face small = makeFace(font, 853);
};

TEST(utf8, decodesAndReplacesMalformedSequences) {
    struct item {
        std::string text;
        std::u32string expected;
    };
    const item items[] = {
        {"Az", U"Az"},
        {" \u00B7 ", U" \u00B7 "},
        {"Нивало", U"Нивало"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\x80", U"\uFFFD"},                               // lone continuation byte
        {"\xC0\xAF", U"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},           // overlong, three bytes
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},           // UTF-16 surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xD0", U"\uFFFD"},                               // cut short at the end
        {std::string("\xE2\x82") + "a", U"\uFFFD\uFFFDa"}, // cut short: each stray byte is replaced
        {std::string("\xFF") + "b", U"\uFFFDb"},
    };
    for (const item& it : items) {
        const std::vector<char32_t> got = decodeUtf8(it.text);
        EXPECT_EQ(std::u32string(got.begin(), got.end()), it.expected) << it.text;
    }
}

TEST_F(fontTest, coversEveryCharacterOfThePanel) {
    ASSERT_TRUE(font.info);
    std::string all = "Нивало Эффекты поверх окон Продолжить \u00B7 низкая средняя высокая вкл. выкл.";
    for (std::string_view label : menuLabels) all.append(label);
    for (char32_t cp : decodeUtf8(all)) EXPECT_TRUE(hasGlyph(font, cp)) << static_cast<uint32_t>(cp);
    EXPECT_FALSE(hasGlyph(font, 0x10FFFF));
}

TEST_F(fontTest, advancesAndKerningAreWholePixels) {
    for (const face* f : {&title, &small}) {
        for (std::string_view s : {"A", "V", "AV", "Ta", "Нивало", "Плотность \u00B7 средняя"}) {
            EXPECT_EQ(textAdvance(*f, s) % 64, 0) << s;
        }
    }
    // The font kerns "AV" and "Ta" tighter than their advances; the pair adjustment is applied.
    EXPECT_LT(textAdvance(title, "AV"), textAdvance(title, "A") + textAdvance(title, "V"));
    EXPECT_LT(textAdvance(small, "Ta"), textAdvance(small, "T") + textAdvance(small, "a"));
    // The title face is 1280/853 times the small one, within the rounding of each advance.
    const double ratio = static_cast<double>(textAdvance(title, "Эффекты поверх окон")) /
                         static_cast<double>(textAdvance(small, "Эффекты поверх окон"));
    EXPECT_NEAR(ratio, 1280.0 / 853.0, 0.08);
}

TEST_F(fontTest, facesAreSizedByTheEm) {
    // A capital stands about 0.73 em tall in this font: 14.6 pixels at 20 pixels per em, while
    // sizing the face by ascent to descent would make it 12.5.
    rgbaImage image = filled(40, 40, navy);
    drawText(image, title, 5 * 64, 30 * 64, "Н", white);
    const int64_t rows = inkRows(image, navy);
    EXPECT_GE(rows, 14);
    EXPECT_LE(rows, 16);
}

TEST_F(fontTest, drawsOpaqueColourInsideGlyphsAndLeavesTheRestAlone) {
    rgbaImage image = filled(80, 30, navy);
    drawText(image, title, 2 * 64, 22 * 64, "Нивало", shade{225, 240, 255, 255});
    int64_t full = 0;
    int64_t touched = 0;
    for (int64_t y = 0; y < image.h; ++y) {
        for (int64_t x = 0; x < image.w; ++x) {
            const uint8_t* p = at(image, x, y);
            ASSERT_EQ(p[3], 255);
            if (p[0] != navy.r || p[1] != navy.g || p[2] != navy.b) ++touched;
            if (p[0] == 225 && p[1] == 240 && p[2] == 255) ++full;
            // Every blend lies between the background and the text colour.
            EXPECT_GE(p[0], navy.r);
            EXPECT_LE(p[0], 225);
        }
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(touched, full);
    // Nothing above the ascender or left of the pen.
    for (int64_t x = 0; x < image.w; ++x) EXPECT_EQ(at(image, x, 0)[0], navy.r);
    for (int64_t y = 0; y < image.h; ++y) EXPECT_EQ(at(image, 0, y)[0], navy.r);
}

TEST_F(fontTest, translucentColourBlendsWithTheBackground) {
    rgbaImage image = filled(40, 40, shade{0, 0, 0, 255});
    drawText(image, title, 5 * 64, 30 * 64, "Н", shade{200, 100, 50, 128});
    bool sawHalf = false;
    for (int64_t i = 0; i < 40 * 40; ++i) {
        const uint8_t* p = image.pix.data() + i * 4;
        EXPECT_LE(p[0], 101);
        EXPECT_EQ(p[3], 255);
        sawHalf = sawHalf || p[0] == 100;
    }
    EXPECT_TRUE(sawHalf);
}

TEST_F(fontTest, penKeepsItsSubPixelPosition) {
    rgbaImage base = filled(40, 40, navy);
    rgbaImage whole = base;
    rgbaImage half = base;
    drawText(base, small, 10 * 64, 30 * 64, "ов", white);
    drawText(whole, small, 11 * 64, 30 * 64, "ов", white);
    drawText(half, small, 10 * 64 + 32, 30 * 64, "ов", white);
    // A whole-pixel move shifts the same coverage by one column.
    for (int64_t y = 0; y < 40; ++y) {
        for (int64_t x = 0; x + 1 < 40; ++x) ASSERT_EQ(at(base, x, y)[0], at(whole, x + 1, y)[0]);
    }
    // Half a pixel is neither: the outline is rasterised at the exact position, not snapped.
    EXPECT_NE(half.pix, base.pix);
    EXPECT_NE(half.pix, whole.pix);
}

TEST_F(fontTest, clipsAtTheEdgesAndSurvivesExtremeOrigins) {
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    rgbaImage image = filled(20, 20, navy);
    const rgbaImage untouched = image;
    for (auto [x, y] : {std::pair{big, big},
                        {least, least},
                        {big, 10 * 64},
                        {least, 10 * 64},
                        std::pair<int64_t, int64_t>{0, least}}) {
        drawText(image, title, x, y, "Нивало", white);
    }
    EXPECT_EQ(image.pix, untouched.pix);
    // Partly outside on every side: only the inside part is drawn.
    drawText(image, title, -6 * 64, 8 * 64, "ННН", white);
    drawText(image, title, 14 * 64, 28 * 64, "ННН", white);
    EXPECT_NE(image.pix, untouched.pix);
    EXPECT_EQ(image.pix.size(), untouched.pix.size());
}

TEST(font, unusableBytesGiveAFaceThatDrawsNothing) {
    const unsigned char junk[64] = {1, 2, 3};
    const fontFile font = parseFont(junk);
    EXPECT_FALSE(font.info);
    const face f = makeFace(font, 1280);
    rgbaImage image = filled(8, 8, navy);
    const rgbaImage before = image;
    drawText(image, f, 64, 6 * 64, "Ab", white);
    EXPECT_EQ(image.pix, before.pix);
    EXPECT_EQ(textAdvance(f, "Ab"), 0);
    EXPECT_FALSE(makeFace(parseFont(embeddedFont()), 0).info);
}

TEST(rgba, swapsRedAndBlueBothWays) {
    canvas cv = newCanvas(2, 1);
    const uint8_t bgra[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    std::copy(bgra, bgra + 8, cv.pix);
    const rgbaImage image = rgbaFrom(cv);
    EXPECT_EQ(image.pix, (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
    std::fill(cv.pix, cv.pix + 8, 0);
    copyInto(cv, image);
    EXPECT_TRUE(std::equal(bgra, bgra + 8, cv.pix));
}

} // namespace
} // namespace nivalo
