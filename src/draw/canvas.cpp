#include "draw/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "draw/blend.h"
#include "draw/glow.h"
#include "draw/oval.h"
#include "draw/raster.h"
#include "scene/helpers.h"

#if defined(NIVALO_GLOW_LANES)
#include <immintrin.h>
#endif

namespace nivalo {

namespace {

// Shapes whose boxes are kept in a frame before it turns to chunks.
constexpr size_t boxLimit = 1024;
// What a frame drew is stamped on cells of 16 x 16 pixels.
constexpr int64_t cellShift = 4;

// Cells of 16 pixels along a side of `pixels` pixels.
int64_t cellsAlong(int64_t pixels) {
    return (pixels + (int64_t{1} << cellShift) - 1) >> cellShift;
}

// Cells of 16 x 16 pixels across a row of them.
int64_t cellColumns(const canvas& cv) {
    return cellsAlong(cv.w);
}

bool tracked(const canvas& cv) {
    return cv.chunkWords > 0 && cv.touched.size() == static_cast<size_t>(cv.h * cv.chunkWords);
}

// Sets up the record of drawn chunks: 16 columns each, wider on a canvas so wide that a row
// would need more than eight words of them. Narrow chunks keep the erasing close to what small
// shapes scattered over a large surface really drew.
void track(canvas& cv) {
    constexpr int64_t mostWords = 8;
    cv.chunkShift = 4;
    const auto chunks = [&cv] { return (cv.w + (int64_t{1} << cv.chunkShift) - 1) >> cv.chunkShift; };
    while (chunks() > 64 * mostWords) ++cv.chunkShift;
    cv.chunkWords = std::max<int64_t>(1, (chunks() + 63) / 64);
    cv.touched.assign(static_cast<size_t>(cv.h * cv.chunkWords), 0);
    cv.boxes.clear();
    cv.stamped = 0;
    cv.boxes.reserve(boxLimit);
    cv.boxesFull = false;
    cv.cellStamps.assign(static_cast<size_t>(cellColumns(cv) * cellsAlong(cv.h)), 0);
    cv.frameStamp = 1;
}

// Marks the chunks of rows x cols.
void markChunks(canvas& cv, span rows, span cols) {
    const int64_t firstChunk = cols.first >> cv.chunkShift;
    const int64_t lastChunk = (cols.last - 1) >> cv.chunkShift;
    const int64_t firstWord = firstChunk >> 6;
    const int64_t lastWord = lastChunk >> 6;
    uint64_t* row = cv.touched.data() + rows.first * cv.chunkWords;
    if (firstWord == lastWord) {
        const uint64_t mask = (~uint64_t{0} << (firstChunk & 63)) & (~uint64_t{0} >> (63 - (lastChunk & 63)));
        for (int64_t y = rows.first; y < rows.last; ++y, row += cv.chunkWords) row[firstWord] |= mask;
        return;
    }
    const uint64_t head = ~uint64_t{0} << (firstChunk & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - (lastChunk & 63));
    for (int64_t y = rows.first; y < rows.last; ++y, row += cv.chunkWords) {
        row[firstWord] |= head;
        for (int64_t word = firstWord + 1; word < lastWord; ++word) row[word] = ~uint64_t{0};
        row[lastWord] |= tail;
    }
}

#if defined(NIVALO_GLOW_LANES)

// Erases `rows` rows of `width` pixels (at most 16 * steps) from p, a row `stride` bytes after
// the last: `steps` 64-byte stores a row, masked to the width.
template <int steps>
__attribute__((target("avx512f"))) void eraseSteps(uint8_t* p, int64_t rows, int64_t stride, int64_t width) {
    const auto maskFor = [width](int64_t step) {
        const int64_t lanes = std::clamp<int64_t>(width - 16 * step, 0, 16);
        return static_cast<__mmask16>((uint32_t{1} << lanes) - 1);
    };
    const __mmask16 first = maskFor(0);
    const __mmask16 second = maskFor(1);
    const __m512i zero = _mm512_setzero_si512();
    for (int64_t y = 0; y < rows; ++y, p += stride) {
        _mm512_mask_storeu_epi32(p, first, zero);
        if constexpr (steps == 2) _mm512_mask_storeu_epi32(p + 64, second, zero);
    }
}

#endif

// Erases box b with a row's worth of wide stores, when b is at most 32 pixels wide and the
// processor has them; false otherwise. A sparse frame's boxes are mostly that narrow, and
// for them a library memset a row costs a tenth of the whole frame more.
bool eraseNarrowBox(canvas& cv, const region& b) {
#if defined(NIVALO_GLOW_LANES)
    const int64_t width = b.right - b.left;
    if (width > 32 || !glow::processorHasAvx512()) return false;
    uint8_t* p = at(cv, b.left, b.top);
    const int64_t rows = b.bottom - b.top;
    if (width <= 16) {
        eraseSteps<1>(p, rows, 4 * cv.w, width);
    } else {
        eraseSteps<2>(p, rows, 4 * cv.w, width);
    }
    return true;
#else
    (void)cv, (void)b;
    return false;
#endif
}

// Erases the listed boxes, row by row: exactly what was drawn, in loops of steady length. Last
// drawn first: a frame draws much the same shapes in the same order, so the first shapes drawn
// then find their memory freshly erased, still in the cache.
void clearBoxes(canvas& cv) {
    for (auto b = cv.boxes.rbegin(); b != cv.boxes.rend(); ++b) {
        if (eraseNarrowBox(cv, *b)) continue;
        const auto bytes = static_cast<size_t>(4 * (b->right - b->left));
        for (int64_t y = b->top; y < b->bottom; ++y) std::memset(at(cv, b->left, y), 0, bytes);
    }
}

// The cells of rows x cols, as rows and columns of cells.
struct cellSpans {
    span rows;
    span cols;
};

cellSpans cellsOf(span rows, span cols) {
    return {{rows.first >> cellShift, ((rows.last - 1) >> cellShift) + 1},
            {cols.first >> cellShift, ((cols.last - 1) >> cellShift) + 1}};
}

void stampCells(canvas& cv, const region& box) {
    const cellSpans cells = cellsOf({box.top, box.bottom}, {box.left, box.right});
    for (int64_t r = cells.rows.first; r < cells.rows.last; ++r) {
        uint8_t* row = cv.cellStamps.data() + r * cellColumns(cv);
        std::fill(row + cells.cols.first, row + cells.cols.last, cv.frameStamp);
    }
}

bool drawnThisFrame(const canvas& cv, span rows, span cols) {
    const cellSpans cells = cellsOf(rows, cols);
    for (int64_t r = cells.rows.first; r < cells.rows.last; ++r) {
        const uint8_t* row = cv.cellStamps.data() + r * cellColumns(cv);
        for (int64_t c = cells.cols.first; c < cells.cols.last; ++c)
            if (row[c] == cv.frameStamp) return true;
    }
    return false;
}

// A new frame's stamp; every 255 frames the cells start over.
void nextStamp(canvas& cv) {
    if (++cv.frameStamp == 0) {
        std::fill(cv.cellStamps.begin(), cv.cellStamps.end(), 0);
        cv.frameStamp = 1;
    }
}

// Erases the chunks recorded for one row and forgets them.
void clearRow(canvas& cv, int64_t y) {
    uint64_t* words = cv.touched.data() + y * cv.chunkWords;
    for (int64_t word = 0; word < cv.chunkWords; ++word) {
        uint64_t mask = words[word];
        words[word] = 0;
        while (mask != 0) {
            const int first = std::countr_zero(mask);
            const int count = std::countr_one(mask >> first);
            const int64_t chunk = 64 * word + first;
            const int64_t left = std::min(cv.w, chunk << cv.chunkShift);
            const int64_t right = std::min(cv.w, (chunk + count) << cv.chunkShift);
            std::memset(at(cv, left, y), 0, static_cast<size_t>(4 * (right - left)));
            mask = count + first >= 64 ? 0 : mask & (~uint64_t{0} << (first + count));
        }
    }
}

// ---- line ----

// The range of disc indices 0..n of a line whose centre coordinate, moving from a to b, stays
// within [low, high]; a little wider than needed, never narrower.
span discsWithin(double a, double b, double low, double high, int64_t n) {
    const double delta = b - a;
    if (delta == 0) return (a >= low && a <= high) ? span{0, n + 1} : span{0, 0};
    double t0 = (low - a) / delta;
    double t1 = (high - a) / delta;
    if (t0 > t1) std::swap(t0, t1);
    const double count = static_cast<double>(n);
    return clipped(std::floor(t0 * count) - 1, std::ceil(t1 * count) + 2, n + 1);
}

void drawLine(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
    const double step = std::max(0.7, 0.52 * width);
    // Capped so that i / n stays exact; such a line is far longer than any screen anyway.
    const double discs = clamp(std::trunc(distance(x1, y1, x2, y2) / step), 1, 0x1p52);
    const auto n = static_cast<int64_t>(discs);
    // Only the discs that can reach the canvas are visited; the others would draw nothing.
    const double reach = std::max(0.0, width / 2) + 3;
    const span alongX = discsWithin(x1, x2, -reach, static_cast<double>(cv.w) + reach, n);
    const span alongY = discsWithin(y1, y2, -reach, static_cast<double>(cv.h) + reach, n);
    const int64_t first = std::max(alongX.first, alongY.first);
    const int64_t last = std::min(alongX.last, alongY.last);
    const double r = width / 2;
    if (!(r > 0) || c.a == 0) return;
    // Every disc is the same oval at another centre: its quantities are worked out once.
    ovalShape disc = ovalFor(c, 0, 0, r, r);
    for (int64_t i = first; i < last; ++i) {
        const double t = static_cast<double>(i) / discs;
        disc.cx = x1 + t * (x2 - x1);
        disc.cy = y1 + t * (y2 - y1);
        drawShape(cv, disc);
    }
}

// ---- triangle ----

// One edge's value e = (py - ya) * (xb - xa) - (px - xa) * (yb - ya), with the row's first
// product kept, so that each pixel costs the same operations in the same order as the formula.
struct edgeRow {
    double rowTerm = 0;
    double xa = 0;
    double dy = 0;

    double at(double px) const { return rowTerm - (px - xa) * dy; }
};

edgeRow edgeFor(double py, double xa, double ya, double xb, double yb) {
    return {(py - ya) * (xb - xa), xa, yb - ya};
}

void drawTriangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    for (const double v : {x1, y1, x2, y2, x3, y3}) {
        if (!std::isfinite(v)) return;
    }
    if (c.a == 0) return;
    const span rows = clipped(std::trunc(std::min({y1, y2, y3})), std::ceil(std::max({y1, y2, y3})), cv.h);
    const span cols = clipped(std::trunc(std::min({x1, x2, x3})), std::ceil(std::max({x1, x2, x3})), cv.w);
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
            if ((e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0)) blendPixel(b, p);
        }
    }
}

} // namespace

void touch(canvas& cv, span rows, span cols) {
    if (rows.empty() || cols.empty()) return;
    const region box{cols.first, rows.first, cols.last, rows.last};
    cv.drawn = unite(cv.drawn, box);
    if (!tracked(cv)) return;
    if (!cv.boxesFull && cv.boxes.size() < boxLimit) {
        cv.boxes.push_back(box);
        return;
    }
    if (!cv.boxesFull) {
        for (const region& b : cv.boxes) markChunks(cv, {b.top, b.bottom}, {b.left, b.right});
        cv.boxesFull = true;
    }
    markChunks(cv, rows, cols);
}

bool claim(canvas& cv, span rows, span cols) {
    if (!cv.framing || cv.boxesFull || rows.empty() || cols.empty()) return false;
    // The boxes recorded since the last claim are stamped only now: frames without glows never
    // pay for it.
    for (; cv.stamped < cv.boxes.size(); ++cv.stamped) stampCells(cv, cv.boxes[cv.stamped]);
    if (drawnThisFrame(cv, rows, cols)) return false;
    touch(cv, rows, cols);
    return true;
}

void warm(canvas& cv, span rows, span cols) {
#if defined(__GNUC__)
    for (int64_t y = rows.first; y < rows.last; ++y) {
        __builtin_prefetch(at(cv, cols.first, y), 1);
        __builtin_prefetch(at(cv, cols.last - 1, y), 1);
    }
#else
    (void)cv, (void)rows, (void)cols;
#endif
}

void blendRun(const blender& b, uint8_t* p, int64_t n) {
    if (b.solid) {
        for (int64_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &b.opaque, 4);
        return;
    }
    int64_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each channel in a 16-bit lane: the same sums and the same division.
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(static_cast<short>(b.keep));
    const __m128i source = _mm_setr_epi16(static_cast<short>(b.lanes[0]), static_cast<short>(b.lanes[1]),
                                          static_cast<short>(b.lanes[2]), static_cast<short>(b.lanes[3]),
                                          static_cast<short>(b.lanes[0]), static_cast<short>(b.lanes[1]),
                                          static_cast<short>(b.lanes[2]), static_cast<short>(b.lanes[3]));
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), keep), source);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), keep), source);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i),
                         _mm_packus_epi16(div255Lanes(lo), div255Lanes(hi)));
    }
#endif
    for (; i < n; ++i) blendPixel(b, p + 4 * i);
}

canvas newCanvas(int64_t w, int64_t h) {
    canvas c;
    c.w = std::max<int64_t>(0, w);
    c.h = std::max<int64_t>(0, h);
    // Rows start on a cache line, as in a bitmap the system allocates: a 16-column chunk is then
    // one line, not parts of two.
    constexpr size_t line = 64;
    c.storage = std::make_unique<uint8_t[]>(static_cast<size_t>(c.bytes()) + line);
    const auto address = reinterpret_cast<uintptr_t>(c.storage.get());
    c.pix = c.storage.get() + (line - address % line) % line;
    track(c);
    return c;
}

canvas canvasOver(uint8_t* bits, int64_t w, int64_t h) {
    canvas c;
    c.w = std::max<int64_t>(0, w);
    c.h = std::max<int64_t>(0, h);
    c.pix = bits;
    c.unknown = true;
    track(c);
    return c;
}

void clear(canvas& cv) {
    if (cv.substitute) return cv.substitute->clear(cv);
    if (cv.pix == nullptr || cv.bytes() <= 0) {
        cv.drawn = cv.cleared = {};
        return;
    }
    cv.framing = false;
    if (tracked(cv)) nextStamp(cv);
    if (cv.unknown || !tracked(cv)) {
        std::memset(cv.pix, 0, static_cast<size_t>(cv.bytes()));
        std::fill(cv.touched.begin(), cv.touched.end(), 0);
        cv.unknown = false;
        cv.cleared = {0, 0, cv.w, cv.h};
    } else {
        if (!cv.boxesFull) {
            clearBoxes(cv);
        } else {
            for (int64_t y = cv.drawn.top; y < cv.drawn.bottom; ++y) clearRow(cv, y);
        }
        cv.cleared = cv.drawn;
    }
    cv.boxes.clear();
    cv.boxesFull = false;
    cv.stamped = 0;
    cv.drawn = {};
}

void startFrame(canvas& cv) {
    clear(cv);
    cv.framing = cv.substitute == nullptr && tracked(cv);
}

region changed(const canvas& cv) {
    return unite(cv.cleared, cv.drawn);
}

void pixel(canvas& cv, int64_t x, int64_t y, shade c) {
    if (cv.substitute) return cv.substitute->pixel(cv, x, y, c);
    if (x < 0 || x >= cv.w || y < 0 || y >= cv.h || c.a == 0) return;
    touch(cv, {y, y + 1}, {x, x + 1});
    blendPixel(blenderFor(c), at(cv, x, y));
}

void box(canvas& cv, shade c, double x, double y, double width, double height) {
    if (cv.substitute) return cv.substitute->box(cv, c, x, y, width, height);
    if (c.a == 0) return;
    const span rows = clipped(std::trunc(y), std::ceil(y + height), cv.h);
    const span cols = clipped(std::trunc(x), std::ceil(x + width), cv.w);
    if (rows.empty() || cols.empty()) return;
    touch(cv, rows, cols);
    const blender b = blenderFor(c);
    for (int64_t row = rows.first; row < rows.last; ++row) {
        blendRun(b, at(cv, cols.first, row), cols.last - cols.first);
    }
}

void line(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width) {
    if (cv.substitute) return cv.substitute->line(cv, c, x1, y1, x2, y2, width);
    drawLine(cv, c, x1, y1, x2, y2, width);
}

void triangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (cv.substitute) return cv.substitute->triangle(cv, c, x1, y1, x2, y2, x3, y3);
    drawTriangle(cv, c, x1, y1, x2, y2, x3, y3);
}

void light(canvas& cv, shade c, double x, double y, double r, double g) {
    if (cv.substitute) return cv.substitute->light(cv, c, x, y, r, g);
    if (drawGlow(cv, c, x, y, r, g)) return;
    for (const glowDisc& d : glowDiscs)
        drawOval(cv, c.alpha(d.intensity * g), x, y, d.radius * r, d.radius * r);
}

void sphere(canvas& cv, double x, double y, double r) {
    if (cv.substitute) return cv.substitute->sphere(cv, x, y, r);
    drawOval(cv, ice, x, y - r, r, r);
    drawOval(cv, frost, x - 0.12 * r, y - 1.12 * r, 0.82 * r, 0.82 * r);
}

} // namespace nivalo
