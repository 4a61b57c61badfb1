/*
 * Rasterises pixels, boxes, lines, triangles, lights and spheres into a canvas of four-byte BGRA
 * pixels laid out row after row with no padding. Each public drawing call first stores itself when
 * the canvas is recording, else hands off to the substitute when one is set, and only otherwise
 * clips its bounds, calls touch for the clipped rows and columns and blends with a blender built
 * once per call. Clearing and erasing go through the canvas record except where a substitute drew.
 */
#include "draw/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "draw/blend.h"
#include "draw/kept.h"
#include "draw/oval.h"
#include "draw/raster.h"
#include "draw/simd.h"

#if defined(NIVALO_SSE2)
#include <emmintrin.h>
#endif

namespace nivalo {

namespace {

// ---- triangle ----

// One edge's value e = (py - ya) * (xb - xa) - (px - xa) * (yb - ya), with the row's first
// product kept, so that each pixel costs the same operations in the same order as the formula.
struct edgeRow {
    // The first product of the edge formula, fixed for the whole row because it depends only on
    // py.
    double rowTerm = 0;
    double xa = 0;
    double dy = 0;

    // Subtracts the per-pixel product last, so each pixel is evaluated with the same operations in
    // the same order as the full formula.
    double at(double px) const { return rowTerm - (px - xa) * dy; }
};

edgeRow edgeFor(double py, double xa, double ya, double xb, double yb) {
    return {(py - ya) * (xb - xa), xa, yb - ya};
}

// Any non-finite coordinate, or alpha 0, draws nothing.
void drawTriangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    for (const double v : {x1, y1, x2, y2, x3, y3}) {
        if (!std::isfinite(v)) return;
    }
    if (c.a == 0) return;
    // Candidate rows run from trunc of the lowest y to ceil of the highest, clipped to the canvas;
    // each is then tested at its centre y + 0.5.
    const interval rows =
        clipped(std::trunc(std::min({y1, y2, y3})), std::ceil(std::max({y1, y2, y3})), cv.h);
    const interval cols =
        clipped(std::trunc(std::min({x1, x2, x3})), std::ceil(std::max({x1, x2, x3})), cv.w);
    if (rows.empty() || cols.empty()) return;
    touch(cv, rows, cols);
    const blender b = blenderFor(c);
    for (int64_t y = rows.first; y < rows.last; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        const edgeRow a = edgeFor(py, x1, y1, x2, y2);
        const edgeRow e = edgeFor(py, x2, y2, x3, y3);
        const edgeRow f = edgeFor(py, x3, y3, x1, y1);
        uint8_t* p = at(cv, cols.first, y);
        for (int64_t x = cols.first; x < cols.last; ++x, p += 4) {
            const double px = static_cast<double>(x) + 0.5;
            const double e1 = a.at(px);
            const double e2 = e.at(px);
            const double e3 = f.at(px);
            // Accepting all three edges non-negative or all non-positive fills both windings, and
            // a centre exactly on an edge (value 0) counts as inside.
            if ((e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0)) blendPixel(b, p);
        }
    }
}

} // namespace

// Prefetches for writing the first and last pixel of each row; it has no effect on other
// compilers.
void warm(canvas& cv, interval rows, interval cols) {
#if defined(__GNUC__)
    for (int64_t y = rows.first; y < rows.last; ++y) {
        __builtin_prefetch(at(cv, cols.first, y), 1);
        __builtin_prefetch(at(cv, cols.last - 1, y), 1);
    }
#else
    (void)cv, (void)rows, (void)cols;
#endif
}

// Pixels must be contiguous, four bytes each, with n of them writable from p.
void blendRun(const blender& b, uint8_t* p, int64_t n) {
    // At alpha 255 the result ignores the old pixel, so the prepared opaque value is stored
    // directly.
    if (b.solid) {
        for (int64_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &b.opaque, 4);
        return;
    }
    int64_t i = 0;
#if defined(NIVALO_SSE2)
    // Four pixels at a time, each channel in a 16-bit lane: the same sums and the same division.
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(static_cast<short>(b.keep));
    // Two copies of the source lanes in pixel byte order, one for each of the two pixels an
    // unpacked half holds.
    const __m128i source = _mm_setr_epi16(static_cast<short>(b.lanes[0]), static_cast<short>(b.lanes[1]),
                                          static_cast<short>(b.lanes[2]), static_cast<short>(b.lanes[3]),
                                          static_cast<short>(b.lanes[0]), static_cast<short>(b.lanes[1]),
                                          static_cast<short>(b.lanes[2]), static_cast<short>(b.lanes[3]));
    // A lane reaches at most 255 * 255 + 127 = 65152 before div255Lanes, which keeps it under
    // 65536; each quotient is at most 255, so packus never saturates.
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), keep), source);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), keep), source);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i),
                         _mm_packus_epi16(div255Lanes(lo), div255Lanes(hi)));
    }
#endif
    // Leftover pixels (n not a multiple of four, or a build without SSE2) go through the scalar
    // blend, which gives identical results.
    for (; i < n; ++i) blendPixel(b, p + 4 * i);
}

canvas newCanvas(int64_t w, int64_t h) {
    canvas c;
    // Negative sizes become 0.
    c.w = std::max<int64_t>(0, w);
    c.h = std::max<int64_t>(0, h);
    // Rows start on a cache line, as in a bitmap the system allocates: a 16-column chunk is then
    // one line, not parts of two.
    constexpr size_t line = 64;
    c.storage = std::make_unique<uint8_t[]>(static_cast<size_t>(c.bytes()) + line);
    const auto address = reinterpret_cast<uintptr_t>(c.storage.get());
    // Skips 0 to 63 bytes to the next multiple of 64; for an address 10 past a boundary, (64 - 10)
    // % 64 = 54. The 64 extra bytes allocated keep the whole image inside storage.
    c.pix = c.storage.get() + (line - address % line) % line;
    c.record.reset(c.w, c.h, false);
    return c;
}

// Leaves storage empty, so pix points into the caller's memory, which must hold 4 * w * h bytes
// and outlive the canvas.
canvas canvasOver(uint8_t* bits, int64_t w, int64_t h) {
    canvas c;
    c.w = std::max<int64_t>(0, w);
    c.h = std::max<int64_t>(0, h);
    c.pix = bits;
    c.record.reset(c.w, c.h, true);
    return c;
}

void clear(canvas& cv) {
    if (cv.substitute) return cv.substitute->clear(cv);
    cv.record.erase(cv.pix, cv.w, cv.h);
}

void startFrame(canvas& cv) {
    clear(cv);
    // The record's frame starts only when no substitute is set.
    if (cv.substitute == nullptr) cv.record.startFrame();
}

region changed(const canvas& cv) {
    return cv.record.changed();
}

void drawnBands(const canvas& cv, int64_t bandHeight, int64_t gap, std::vector<region>& out) {
    cv.record.drawnBands(bandHeight, gap, out);
}

void changedBands(const canvas& cv, int64_t bandHeight, int64_t gap, std::vector<region>& out) {
    cv.record.changedBands(bandHeight, gap, out);
}

void eraseDrawnWithin(canvas& cv, const region& r) {
    // Clips r to the canvas so the row loop and the record only see pixels that exist.
    const region inside{std::max<int64_t>(r.left, 0), std::max<int64_t>(r.top, 0), std::min(r.right, cv.w),
                        std::min(r.bottom, cv.h)};
    if (inside.empty() || cv.pix == nullptr) return;
    if (cv.substitute) { // another implementation drew, past this record: all of it
        for (int64_t y = inside.top; y < inside.bottom; ++y)
            std::memset(cv.pix + 4 * (y * cv.w + inside.left), 0,
                        static_cast<size_t>(4 * (inside.right - inside.left)));
        return;
    }
    cv.record.eraseWithin(cv.pix, cv.w, inside);
}

void forgetContents(canvas& cv) {
    cv.record.forget();
}

void pixel(canvas& cv, int64_t x, int64_t y, shade c) {
    // Recording is checked before the substitute, so a recording canvas stores the call even when
    // a substitute is set.
    if (cv.recording) return recordCall(cv, {shapeKind::pixel, c, {}, {x, y}, {}, {}});
    if (cv.substitute) return cv.substitute->pixel(cv, x, y, c);
    // Points off the canvas and fully transparent colours are ignored.
    if (x < 0 || x >= cv.w || y < 0 || y >= cv.h || c.a == 0) return;
    touch(cv, {y, y + 1}, {x, x + 1});
    blendPixel(blenderFor(c), at(cv, x, y));
}

void box(canvas& cv, shade c, double x, double y, double width, double height) {
    if (cv.recording) return recordCall(cv, {shapeKind::box, c, {}, {}, {x, y, width, height}, {}});
    if (cv.substitute) return cv.substitute->box(cv, c, x, y, width, height);
    if (c.a == 0) return;
    // Fractional edges widen to whole pixels: x = 1.5, width 2 gives columns trunc(1.5) = 1 to
    // ceil(3.5) = 4, so columns 1, 2 and 3 are fully blended.
    const interval rows = clipped(std::trunc(y), std::ceil(y + height), cv.h);
    const interval cols = clipped(std::trunc(x), std::ceil(x + width), cv.w);
    if (rows.empty() || cols.empty()) return;
    touch(cv, rows, cols);
    const blender b = blenderFor(c);
    for (int64_t row = rows.first; row < rows.last; ++row) {
        blendRun(b, at(cv, cols.first, row), cols.last - cols.first);
    }
}

void line(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
    if (cv.recording) return recordCall(cv, {shapeKind::line, c, {}, {}, {x1, y1, x2, y2, width}, {}});
    if (cv.substitute) return cv.substitute->line(cv, c, x1, y1, x2, y2, width);
    drawLine(cv, c, x1, y1, x2, y2, width);
}

void triangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (cv.recording) return recordCall(cv, {shapeKind::triangle, c, {}, {}, {x1, y1, x2, y2, x3, y3}, {}});
    if (cv.substitute) return cv.substitute->triangle(cv, c, x1, y1, x2, y2, x3, y3);
    drawTriangle(cv, c, x1, y1, x2, y2, x3, y3);
}

void light(canvas& cv, shade c, double x, double y, double r, double g) {
    if (cv.recording) return recordCall(cv, {shapeKind::light, c, {}, {}, {x, y, r, g}, {}});
    if (cv.substitute) return cv.substitute->light(cv, c, x, y, r, g);
    // When drawGlow reports it has drawn the light, the fallback is skipped; otherwise one oval
    // per glowDiscs entry is drawn, scaled by r and given alpha from c.alpha(d.intensity * g).
    if (drawGlow(cv, c, x, y, r, g)) return;
    for (const glowDisc& d : glowDiscs)
        drawOval(cv, c.alpha(d.intensity * g), x, y, d.radius * r, d.radius * r);
}

void sphere(canvas& cv, double x, double y, double r) {
    if (cv.recording) return recordCall(cv, {shapeKind::sphere, {}, {}, {}, {x, y, r}, {}});
    if (cv.substitute) return cv.substitute->sphere(cv, x, y, r);
    // The frost oval is drawn second so it lies over the ice one, at 0.82 of the radius and 0.12 r
    // further left and further up.
    drawOval(cv, ice, x, y - r, r, r);
    drawOval(cv, frost, x - 0.12 * r, y - 1.12 * r, 0.82 * r, 0.82 * r);
}

} // namespace nivalo
