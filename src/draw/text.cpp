// Text drawing with stb_truetype: the one place its implementation is compiled.

#include "draw/text.h"

#include <algorithm>
#include <cmath>

#include "draw/numbers.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace nivalo {

namespace {

// Pen coordinates are kept within this many 1/64 pixels so that adding advances never overflows.
constexpr int64_t penLimit = int64_t{1} << 50;

// Division that rounds toward minus infinity, where plain / truncates toward zero: -1 gives -1,
// -64 gives -1 and -65 gives -2.
int64_t floorDiv64(int64_t v) {
    return v >= 0 ? v / 64 : -((-v + 63) / 64);
}

// A length in pixels rounded to whole pixels and given in 1/64 pixel, ties toward +infinity.
int64_t roundToPixel64(double pixels) {
    // The clamp keeps the cast defined for huge or infinite values. 10.5 rounds to 11, giving 704,
    // and -2.5 rounds to -2, giving -128.
    const double whole = std::floor(clampTo(pixels, -1e9, 1e9) + 0.5);
    return static_cast<int64_t>(whole) * 64;
}

int64_t advance64(const face& f, int glyph) {
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(f.info.get(), glyph, &advance, &bearing);
    // Whole-pixel advances keep the pen's fraction of a pixel the same for every glyph of a run as
    // at its start.
    return roundToPixel64(advance * f.scale);
}

int64_t kerning64(const face& f, int previous, int glyph) {
    return roundToPixel64(stbtt_GetGlyphKernAdvance(f.info.get(), previous, glyph) * f.scale);
}

// Source-over of colour c at coverage cov (0..255) onto one straight RGBA pixel.
void blend(uint8_t* p, shade c, uint32_t cov) {
    // Coverage scales the colour's own alpha, rounded: alpha 255 at coverage 128 gives 128.
    const uint32_t a = (c.a * cov + 127) / 255;
    if (a == 0) return;
    const uint32_t back = p[3] * (255 - a); // the destination's share, scaled by 255
    const uint32_t total = a * 255 + back;  // result alpha, scaled by 255
    const uint8_t src[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        // Straight alpha, so each channel is the average of source and destination weighted by
        // their shares of total: at a = 255 back is 0 and the pixel takes the colour exactly.
        p[i] = static_cast<uint8_t>((src[i] * a * 255 + p[i] * back + total / 2) / total);
    }
    // For example, a = 128 over an opaque pixel gives total 128 * 255 + 255 * 127 = 65025, so
    // alpha stays 255.
    p[3] = static_cast<uint8_t>((total + 127) / 255);
}

// Composites a coverage bitmap of gw x gh whose top-left pixel lands on (left, top).
void composite(rgbaImage& image, const uint8_t* coverage, int64_t gw, int64_t gh, int64_t left, int64_t top,
               shade c) {
    // Clips the bitmap to the image: left = -3 skips its first three columns, and x1 stops it at
    // the image's right edge.
    const int64_t x0 = std::max<int64_t>(0, -left);
    const int64_t x1 = std::min<int64_t>(gw, image.w - left);
    const int64_t y0 = std::max<int64_t>(0, -top);
    const int64_t y1 = std::min<int64_t>(gh, image.h - top);
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* row = image.pix.data() + ((top + y) * image.w + left) * 4;
        for (int64_t x = x0; x < x1; ++x) {
            const uint8_t cov = coverage[y * gw + x];
            if (cov != 0) blend(row + x * 4, c, cov);
        }
    }
}

// Rasterises one glyph at the pen (x64, y64), reusing scratch for its coverage.
void drawGlyph(rgbaImage& image, const face& f, int glyph, int64_t x64, int64_t y64, shade c,
               std::vector<uint8_t>& scratch) {
    const int64_t px = floorDiv64(x64);
    const int64_t py = floorDiv64(y64);
    // The fraction of a pixel left after flooring, 0 up to 63/64. x64 = 100 gives px 1 and shift
    // 0.5625, and x64 = -10 gives px -1 and shift 0.84375.
    const auto shiftX = static_cast<float>(x64 - px * 64) / 64.0f;
    const auto shiftY = static_cast<float>(y64 - py * 64) / 64.0f;
    const auto scale = static_cast<float>(f.scale);
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(f.info.get(), glyph, scale, scale, shiftX, shiftY, &ix0, &iy0, &ix1,
                                    &iy1);
    const int gw = ix1 - ix0;
    const int gh = iy1 - iy0;
    if (gw <= 0 || gh <= 0) return;
    const int64_t left = px + ix0;
    const int64_t top = py + iy0;
    // Glyphs wholly outside the image are skipped before rasterising.
    if (left >= image.w || top >= image.h || left + gw <= 0 || top + gh <= 0) return;
    const auto needed = static_cast<size_t>(int64_t{gw} * gh);
    // Scratch only grows, so one buffer serves the whole string.
    if (scratch.size() < needed) scratch.resize(needed);
    stbtt_MakeGlyphBitmapSubpixel(f.info.get(), scratch.data(), gw, gh, gw, scale, scale, shiftX, shiftY,
                                  glyph);
    composite(image, scratch.data(), gw, gh, left, top, c);
}

// Largest coverage bitmap any glyph of the face can need, from the font's bounding box.
size_t scratchFor(const face& f) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetFontBoundingBox(f.info.get(), &x0, &y0, &x1, &y1);
    // Each side is capped at 4096 pixels, so a bounding box from a damaged font cannot ask for a
    // huge buffer; drawGlyph still grows scratch when a glyph needs more.
    const double w = clampTo((x1 - x0) * f.scale + 3, 0, 4096);
    const double h = clampTo((y1 - y0) * f.scale + 3, 0, 4096);
    return static_cast<size_t>(w) * static_cast<size_t>(h);
}

// The length of the UTF-8 sequence starting with byte b, or 0 for a byte that cannot start one.
int sequenceLength(unsigned char b) {
    // Continuation bytes 0x80 to 0xBF, together with 0xC0, 0xC1 and 0xF5 and above, fall through
    // to 0.
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

} // namespace

rgbaImage rgbaFrom(const canvas& cv) {
    rgbaImage image;
    image.w = std::max<int64_t>(0, cv.w);
    image.h = std::max<int64_t>(0, cv.h);
    // cv.pix is read for w * h * 4 bytes, and a negative size becomes an empty image.
    image.pix.resize(static_cast<size_t>(image.w * image.h * 4));
    for (size_t i = 0; i < image.pix.size(); i += 4) {
        // The canvas stores each pixel's first and third bytes in the opposite order to rgbaImage,
        // so the two are swapped. Green and alpha are kept.
        image.pix[i] = cv.pix[i + 2];
        image.pix[i + 1] = cv.pix[i + 1];
        image.pix[i + 2] = cv.pix[i];
        image.pix[i + 3] = cv.pix[i + 3];
    }
    return image;
}

void copyInto(canvas& cv, const rgbaImage& image) {
    // A size mismatch leaves the canvas untouched.
    if (image.w != cv.w || image.h != cv.h) return;
    for (size_t i = 0; i < image.pix.size(); i += 4) {
        cv.pix[i] = image.pix[i + 2];
        cv.pix[i + 1] = image.pix[i + 1];
        cv.pix[i + 2] = image.pix[i];
        cv.pix[i + 3] = image.pix[i + 3];
    }
}

fontFile parseFont(std::span<const unsigned char> bytes) {
    // A rejected font returns an empty fontFile with no info, and makeFace, hasGlyph, textAdvance
    // and drawText all treat that as no font.
    if (bytes.size() < 12 || bytes.size() > size_t{1} << 30) return {};
    // Only the first font of a collection is used.
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0) return {};
    auto info = std::make_shared<stbtt_fontinfo>();
    if (stbtt_InitFont(info.get(), bytes.data(), offset) == 0) return {};
    return {std::move(info)};
}

bool hasGlyph(const fontFile& font, char32_t cp) {
    return font.info && cp <= 0x10FFFF && stbtt_FindGlyphIndex(font.info.get(), static_cast<int>(cp)) != 0;
}

face makeFace(const fontFile& font, int64_t em64) {
    // The size is limited to 4096 pixels per em. titleEm64 = 1280 gives 20 pixels.
    if (!font.info || em64 <= 0 || em64 > 64 * 4096) return {};
    const auto pixelsPerEm = static_cast<float>(static_cast<double>(em64) / 64.0);
    return {font.info, stbtt_ScaleForMappingEmToPixels(font.info.get(), pixelsPerEm)};
}

std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int n = sequenceLength(lead);
        if (n == 1) {
            out.push_back(lead);
            ++i;
            continue;
        }
        char32_t cp = n == 2 ? lead & 0x1Fu : n == 3 ? lead & 0x0Fu : lead & 0x07u;
        // A sequence cut off by the end of the text is bad. A byte that cannot start one, with n =
        // 0, is bad here too.
        bool good = n != 0 && i + static_cast<size_t>(n) <= text.size();
        for (int k = 1; good && k < n; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            good = (next & 0xC0u) == 0x80u;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are rejected.
        const char32_t least = n == 3 ? 0x800 : 0x10000;
        // Two-byte forms need no overlong test, because sequenceLength already refuses the leads
        // 0xC0 and 0xC1.
        good = good && (n == 2 || cp >= least) && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        out.push_back(good ? cp : char32_t{0xFFFD});
        // A bad sequence is replaced by U+FFFD and consumes one byte, so decoding resumes at the
        // next byte. A trailing E2 82 gives two replacements.
        i += good ? static_cast<size_t>(n) : 1;
    }
    return out;
}

int64_t textAdvance(const face& f, std::string_view utf8) {
    if (!f.info) return 0;
    int64_t pen = 0;
    int previous = -1;
    for (const char32_t cp : decodeUtf8(utf8)) {
        // A code point the font lacks gives glyph 0, which is still measured, so the width matches
        // what drawText draws.
        const int glyph = stbtt_FindGlyphIndex(f.info.get(), static_cast<int>(cp));
        if (previous >= 0) pen += kerning64(f, previous, glyph);
        pen += advance64(f, glyph);
        previous = glyph;
    }
    return pen;
}

void drawText(rgbaImage& image, const face& f, int64_t x64, int64_t y64, std::string_view utf8, shade c) {
    if (!f.info || image.pix.size() < static_cast<size_t>(image.w * image.h * 4)) return;
    // Starting pens are clamped into ±2^50, and each advance is capped below, so the pen cannot
    // overflow.
    int64_t penX = std::clamp(x64, -penLimit, penLimit);
    const int64_t penY = std::clamp(y64, -penLimit, penLimit);
    // Sized once from the font's bounding box.
    std::vector<uint8_t> scratch(scratchFor(f));
    int previous = -1;
    for (const char32_t cp : decodeUtf8(utf8)) {
        const int glyph = stbtt_FindGlyphIndex(f.info.get(), static_cast<int>(cp));
        if (previous >= 0) penX += kerning64(f, previous, glyph);
        drawGlyph(image, f, glyph, penX, penY, c, scratch);
        penX = std::min(penX + advance64(f, glyph), penLimit);
        previous = glyph;
    }
}

} // namespace nivalo
