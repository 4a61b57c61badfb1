#pragma once
// Text for the control panel: a TrueType font parsed from memory, faces made from it by em size,
// and UTF-8 strings drawn in one colour onto a straight RGBA image. Pen positions are in 1/64
// pixel; advances and kerning are rounded to whole pixels while the outlines are rasterised
// unhinted and anti-aliased at the pen's exact sub-pixel position.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "draw/canvas.h"

struct stbtt_fontinfo;

namespace nivalo {

// w x h pixels, rows top-down, bytes red, green, blue, alpha (straight, not premultiplied).
struct rgbaImage {
    int64_t w = 0;
    int64_t h = 0;
    std::vector<uint8_t> pix; // w * h * 4 bytes
};

// The canvas's pixels with blue and red swapped: BGRA becomes RGBA. Meant for opaque canvases,
// whose premultiplied and straight forms are the same.
rgbaImage rgbaFrom(const canvas& cv);
// Copies an image of the canvas's size back into it, swapping red and blue again.
void copyInto(canvas& cv, const rgbaImage& image);

// A parsed font. It reads the bytes it was parsed from, which must outlive it and every face
// made from it. Empty (null info) when the bytes are not a usable TrueType font.
struct fontFile {
    std::shared_ptr<const stbtt_fontinfo> info;
};

// A font at one size: em64 is the em size in 1/64 pixel (1280 is 20 pixels per em).
struct face {
    std::shared_ptr<const stbtt_fontinfo> info; // null for an unusable font: draws nothing
    double scale = 0;                           // pixels per font unit
};

// Parses the first font of a TrueType file held in memory.
fontFile parseFont(std::span<const unsigned char> bytes);
// True when the font has a glyph of its own for the code point (not the missing-glyph box).
bool hasGlyph(const fontFile& font, char32_t cp);

// The font at em64/64 pixels per em (em64 > 0; other values give a face that draws nothing).
face makeFace(const fontFile& font, int64_t em64);

// Code points of a UTF-8 string; malformed, overlong, surrogate and truncated sequences each
// give U+FFFD for their first byte and decoding resumes at the next byte.
std::vector<char32_t> decodeUtf8(std::string_view text);

// Width of a string in 1/64 pixel: the sum of its rounded advances and kerning, a multiple of 64.
int64_t textAdvance(const face& f, std::string_view utf8);

// Draws a UTF-8 string from the baseline origin (x64, y64), in 1/64 pixel, compositing each
// glyph's coverage source-over in colour c. Pixels outside the image are clipped.
void drawText(rgbaImage& image, const face& f, int64_t x64, int64_t y64, std::string_view utf8, shade c);

} // namespace nivalo
