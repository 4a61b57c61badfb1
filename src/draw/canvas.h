#pragma once
// The software rasteriser: a canvas of premultiplied BGRA pixels, the colour type, the palette
// and the drawing primitives. Coordinates are canvas pixels, y downward; integral (x, y) is the
// top-left corner of pixel (x, y). Shapes are clipped to the canvas; NaN, infinite or huge
// coordinates draw nothing or are clipped, never undefined behaviour. Only making a canvas
// allocates; drawing and clearing never do.

#include <cstdint>
#include <memory>

#include "draw/damage.h"

namespace nivalo {

// A straight (not premultiplied) RGBA colour.
struct shade {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    // The same colour with alpha = trunc(clamp(v, 0, 1) * 255); the own alpha is discarded.
    constexpr shade alpha(double v) const {
        shade out = *this;
        out.a = static_cast<uint8_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 255); // NaN counts as 0
        return out;
    }
    bool operator==(const shade&) const = default;
};

// The palette. The colours of particular things (a pile's ovals, tree trunks) are named from it
// in pictures/looks.h.
inline constexpr shade frost{229, 245, 255, 255};
inline constexpr shade ice{138, 190, 220, 255};
inline constexpr shade ink{30, 42, 62, 255};
inline constexpr shade amber{255, 177, 63, 255};
inline constexpr shade teal{85, 218, 221, 255};
inline constexpr shade blossom{255, 147, 181, 255};
inline constexpr shade pine{49, 128, 98, 255};
inline constexpr shade cream{255, 246, 203, 255};

// An axis-aligned ellipse: centre (cx, cy) and radii rx, ry, in canvas pixels.
struct ellipse {
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;

    bool operator==(const ellipse&) const = default;
};

struct primitiveSet;
struct shapeRecording;

// w x h pixels, rows top-down, bytes blue, green, red, alpha (premultiplied). Either owns its
// buffer (newCanvas) or is laid over memory another object owns (canvasOver), which must hold
// w * h * 4 bytes and outlive the canvas. Move-only; moving keeps pix valid.
//
// The primitives record where they draw (record), so that a frame can erase (clear) and hand on
// (changed, drawnBands) only what it touched instead of the whole, mostly empty surface. Pixels
// written directly into pix are not recorded: say so with forgetContents.
struct canvas {
    int64_t w = 0;
    int64_t h = 0;
    uint8_t* pix = nullptr;
    std::unique_ptr<uint8_t[]> storage; // set only when the canvas owns its buffer
    // When set, the primitives and clear on this canvas run this implementation instead of the
    // built-in one. Not owned; it must outlive its use.
    const primitiveSet* substitute = nullptr;
    // Where the primitives drew; the rasteriser's own (draw/damage.h). A canvas made by hand
    // has none set up, and every clear then erases everything.
    drawRecord record;
    // When set, the primitives add their calls here instead of drawing (draw/kept.h); pix may
    // then be null. Not owned.
    shapeRecording* recording = nullptr;

    // Byte size of the pixel buffer, w * h * 4.
    int64_t bytes() const { return w * h * 4; }
};

// Another implementation of clear and the primitives, chosen per canvas (canvas::substitute),
// so that a frame's composition can run over it unchanged; the benchmarks compare against a
// plain version this way. Its functions must not call the public primitives on the same
// canvas (that would dispatch back to them).
struct primitiveSet {
    void (*clear)(canvas& cv);
    void (*pixel)(canvas& cv, int64_t x, int64_t y, shade c);
    void (*box)(canvas& cv, shade c, double x, double y, double width, double height);
    void (*oval)(canvas& cv, shade c, double cx, double cy, double rx, double ry);
    void (*line)(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width);
    void (*triangle)(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3);
    void (*light)(canvas& cv, shade c, double x, double y, double r, double g);
    void (*sphere)(canvas& cv, double x, double y, double r);
    // May be null: then the set's oval runs twice.
    void (*ovalPair)(canvas& cv, shade under, ellipse u, shade over, ellipse o);
};

// A canvas owning w * h * 4 zero bytes (w, h >= 0).
canvas newCanvas(int64_t w, int64_t h);
// A canvas over caller-owned memory of at least w * h * 4 bytes, whose contents are unknown
// until its first clear.
canvas canvasOver(uint8_t* bits, int64_t w, int64_t h);

// Sets every byte to 0, touching only what the primitives drew since the last clear (the whole
// buffer when the contents are unknown or not tracked).
void clear(canvas& cv);
// clear, for a frame drawn by the primitives alone until the next clear: a shape that fills
// its whole box may then write it without reading it first where nothing of the frame lies yet.
// Nothing may write pix directly meanwhile.
void startFrame(canvas& cv);
// The pixels that may differ from the frame before the last clear: what that clear erased and
// what has been drawn since. A window that shows the previous frame needs only this region.
region changed(const canvas& cv);
// What the primitives drew since the last clear, appended to out as rectangles: per band of
// bandHeight rows the runs of drawn columns (to 16 pixels or more), runs less than gap pixels
// apart joined. A window that keeps the previous frame needs this frame's list and the last
// frame's (what the clear erased). The bounds of what was drawn on a canvas that tracks nothing.
void drawnBands(const canvas& cv, int64_t bandHeight, int64_t gap, std::vector<region>& out);
// Everything the frame changed, appended to out as drawnBands gives it: what the last clear
// erased, what the primitives drew since and what a kept layer showed again (draw/kept.h). A
// host whose window keeps the previous frame presents just this list.
void changedBands(const canvas& cv, int64_t bandHeight, int64_t gap, std::vector<region>& out);
// Sets to 0 every pixel of r that the primitives drew since the last clear (all of r where that
// is not known): a frame cuts away what it drew where nothing may show. Costs about what was
// drawn there, not r's size.
void eraseDrawnWithin(canvas& cv, const region& r);
// The buffer may hold anything now (written behind the primitives' back, or a window lost what
// it showed): the next clear erases all of it, and changed then covers the whole canvas.
void forgetContents(canvas& cv);

// Blends colour c over pixel (x, y) with integer source-over arithmetic.
void pixel(canvas& cv, int64_t x, int64_t y, shade c);
// Fills every pixel that [x, x + width) x [y, y + height) touches, at full colour alpha.
void box(canvas& cv, shade c, double x, double y, double width, double height);
// Fills an axis-aligned ellipse with a soft rim; rx or ry <= 0 draws nothing.
void oval(canvas& cv, shade c, double cx, double cy, double rx, double ry);
// Exactly oval(under, u) followed by oval(over, o), pixel for pixel, in one pass over memory where
// the same pair has been drawn before (at other whole-pixel positions).
void ovalPair(canvas& cv, shade under, ellipse u, shade over, ellipse o);
// count pairs as ovalPair draws them, one after the other: pair k (from 0) has both centres
// moved right by k * step (centre x + k * step). Exactly count such ovalPair calls, drawn in one
// pass over memory where the step is a whole number of pixels within [pairRowStepMin,
// pairRowStepMax] and the same pair has been drawn so before.
inline constexpr int64_t pairRowStepMin = 4;
inline constexpr int64_t pairRowStepMax = 16;
void ovalPairs(canvas& cv, shade under, ellipse u, shade over, ellipse o, double step, int64_t count);
// A thick line with rounded ends, drawn as a row of discs of diameter width.
void line(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width);
// Fills a triangle of either winding; pixel centres on an edge are inside.
void triangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3);
// A glow of three concentric discs of intensity g; the colour's own alpha plays no part.
void light(canvas& cv, shade c, double x, double y, double r, double g);
// A shaded snowball of radius r whose lowest point rests on (x, y).
void sphere(canvas& cv, double x, double y, double r);

} // namespace nivalo
