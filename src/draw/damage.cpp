#include "draw/damage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "draw/raster.h"
#include "draw/simd.h"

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

// The cells a box lies on, as a region of cells.
region cellsOf(const region& box) {
    return {box.left >> cellShift, box.top >> cellShift, ((box.right - 1) >> cellShift) + 1,
            ((box.bottom - 1) >> cellShift) + 1};
}

// n bytes of from into to, or zeros without from.
void fillBytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (from == nullptr) {
        std::memset(to, 0, n);
    } else {
        std::memcpy(to, from, n);
    }
}

} // namespace

bool drawRecord::tracking() const {
    return chunkWords > 0;
}

// Chunks are 16 columns each, wider on a canvas so wide that a row would need more than eight
// words of them. Narrow chunks keep the erasing close to what small shapes scattered over a
// large surface really drew.
void drawRecord::reset(int64_t w, int64_t h, bool unknownContents) {
    constexpr int64_t mostWords = 8;
    width = w;
    height = h;
    chunkShift = 4;
    const auto chunksAcross = [this] { return (width + (int64_t{1} << chunkShift) - 1) >> chunkShift; };
    while (chunksAcross() > 64 * mostWords) ++chunkShift;
    chunkWords = std::max<int64_t>(1, (chunksAcross() + 63) / 64);
    chunks.assign(static_cast<size_t>(h * chunkWords), 0);
    erasedChunks.assign(chunks.size(), 0);
    erasedChunked = false;
    shownBoxes.clear();
    shownBoxes.reserve(boxLimit);
    shown = {};
    boxes.clear();
    boxes.reserve(boxLimit);
    boxesFull = false;
    erasedBoxes.clear();
    erasedBoxes.reserve(boxLimit);
    erasedListed = false;
    cellStamps.assign(static_cast<size_t>(cellsAlong(w) * cellsAlong(h)), 0);
    frameStamp = 1;
    stamped = 0;
    framing = false;
    unknown = unknownContents;
    drawn = cleared = {};
}

void drawRecord::touch(const region& box) {
    drawn = unite(drawn, box);
    if (!tracking()) return;
    if (!boxesFull && !chunksOnly && boxes.size() < boxLimit) {
        boxes.push_back(box);
        return;
    }
    if (!boxesFull) {
        for (const region& b : boxes) markChunks(b);
        boxesFull = true;
    }
    markChunks(box);
}

bool drawRecord::claim(const region& box) {
    if (!framing || boxesFull || box.empty()) return false;
    // The boxes recorded since the last claim are stamped only now: frames without glows never
    // pay for it.
    for (; stamped < boxes.size(); ++stamped) stampCells(boxes[stamped]);
    if (drawnThisFrame(box)) return false;
    touch(box);
    return true;
}

void drawRecord::erase(uint8_t* pix, int64_t w, int64_t h, const layerBelow* under) {
    framing = false;
    if (pix == nullptr || w <= 0 || h <= 0) {
        drawn = cleared = shown = {};
        shownBoxes.clear();
        return;
    }
    if (tracking()) nextStamp();
    erasedListed = false;
    erasedChunked = false;
    shownBoxes.clear();
    shown = {};
    if (unknown || !tracking()) {
        fillBytes(pix, under == nullptr ? nullptr : under->pix, static_cast<size_t>(w * h * 4));
        std::fill(chunks.begin(), chunks.end(), 0);
        unknown = false;
        cleared = {0, 0, w, h};
    } else {
        if (!boxesFull) {
            eraseBoxes(pix, w, under);
            erasedListed = true;
        } else {
            for (int64_t y = drawn.top; y < drawn.bottom; ++y) eraseRow(pix, w, y, under);
            erasedChunked = true;
        }
        cleared = drawn;
    }
    boxes.swap(erasedBoxes);
    boxes.clear();
    boxesFull = false;
    stamped = 0;
    drawn = {};
}

void drawRecord::eraseWithin(uint8_t* pix, int64_t w, const region& r) const {
    const auto eraseRect = [&](const region& box) {
        const region cut{std::max(box.left, r.left), std::max(box.top, r.top), std::min(box.right, r.right),
                         std::min(box.bottom, r.bottom)};
        if (cut.empty()) return;
        for (int64_t y = cut.top; y < cut.bottom; ++y)
            std::memset(pix + 4 * (y * w + cut.left), 0, static_cast<size_t>(4 * (cut.right - cut.left)));
    };
    if (unknown || !tracking()) return eraseRect(r);
    if (!boxesFull) {
        for (const region& b : boxes) eraseRect(b);
        return;
    }
    for (int64_t y = std::max(r.top, drawn.top); y < std::min(r.bottom, drawn.bottom); ++y) {
        const uint64_t* words = chunks.data() + y * chunkWords;
        for (int64_t word = 0; word < chunkWords; ++word) {
            for (uint64_t mask = words[word]; mask != 0;) {
                const int first = std::countr_zero(mask);
                const int count = std::countr_one(mask >> first);
                const int64_t chunk = 64 * word + first;
                eraseRect({chunk << chunkShift, y, (chunk + count) << chunkShift, y + 1});
                mask = count + first >= 64 ? 0 : mask & (~uint64_t{0} << (first + count));
            }
        }
    }
}

void drawRecord::copyChanged(const uint8_t* from, uint8_t* to, int64_t w) const {
    const auto copy = [&](int64_t y, int64_t left, int64_t right) {
        const int64_t at = 4 * (y * w + left);
        std::memcpy(to + at, from + at, static_cast<size_t>(4 * (right - left)));
    };
    const auto copyBox = [&](const region& b) {
        for (int64_t y = b.top; y < b.bottom; ++y) copy(y, b.left, b.right);
    };
    if (!erasedListed && !erasedChunked) copyBox(cleared); // all of it, or nothing
    if (erasedListed)
        for (const region& b : erasedBoxes) copyBox(b);
    if (!boxesFull)
        for (const region& b : boxes) copyBox(b);
    if (!erasedChunked && !boxesFull) return;
    const region rows = unite(erasedChunked ? cleared : region{}, boxesFull ? drawn : region{});
    for (int64_t y = rows.top; y < rows.bottom; ++y) {
        const uint64_t* now = chunks.data() + y * chunkWords;
        const uint64_t* was = erasedChunks.data() + y * chunkWords;
        for (int64_t word = 0; word < chunkWords; ++word) {
            uint64_t mask = (boxesFull ? now[word] : 0) | (erasedChunked ? was[word] : 0);
            while (mask != 0) {
                const int first = std::countr_zero(mask);
                const int count = std::countr_one(mask >> first);
                const int64_t chunk = 64 * word + first;
                copy(y, std::min(w, chunk << chunkShift), std::min(w, (chunk + count) << chunkShift));
                mask = count + first >= 64 ? 0 : mask & (~uint64_t{0} << (first + count));
            }
        }
    }
}

void drawRecord::startFrame() {
    framing = tracking();
}

void drawRecord::cover(const region& box) {
    if (framing && !box.empty()) stampCells(box);
}

void drawRecord::show(const region& box) {
    if (box.empty()) return;
    shown = unite(shown, box);
    if (shownBoxes.size() < boxLimit) {
        shownBoxes.push_back(box);
    } else {
        shownBoxes.back() = unite(shownBoxes.back(), box);
    }
}

region drawRecord::changed() const {
    return unite(unite(cleared, drawn), shown);
}

void drawRecord::drawnBands(int64_t bandHeight, int64_t gap, std::vector<region>& out) const {
    if (!tracking() || bandHeight <= 0) {
        if (!drawn.empty()) out.push_back(drawn);
        return;
    }
    markDrawnBands(bandHeight);
    emitBands(bandHeight, gap, out);
}

void drawRecord::changedBands(int64_t bandHeight, int64_t gap, std::vector<region>& out) const {
    if (!tracking() || bandHeight <= 0) {
        if (!changed().empty()) out.push_back(changed());
        return;
    }
    markDrawnBands(bandHeight);
    if (erasedListed) {
        markBands(erasedBoxes, bandHeight);
    } else if (erasedChunked) {
        markBandRows(erasedChunks, cleared.top, cleared.bottom, bandHeight);
    } else if (!cleared.empty()) {
        markBands({&cleared, 1}, bandHeight); // the whole canvas: no frame's worth
    }
    markBands(shownBoxes, bandHeight);
    emitBands(bandHeight, gap, out);
}

// Starts the band chunks afresh with those this frame drew on.
void drawRecord::markDrawnBands(int64_t bandHeight) const {
    bandChunks.assign(static_cast<size_t>((height + bandHeight - 1) / bandHeight * chunkWords), 0);
    if (!boxesFull) {
        markBands(boxes, bandHeight);
    } else {
        markBandRows(chunks, drawn.top, drawn.bottom, bandHeight);
    }
}

// Sets the band chunks that the boxes of list lie on.
void drawRecord::markBands(std::span<const region> list, int64_t bandHeight) const {
    for (const region& b : list) {
        for (int64_t band = b.top / bandHeight; band * bandHeight < b.bottom; ++band) {
            uint64_t* words = bandChunks.data() + band * chunkWords;
            for (int64_t c = b.left >> chunkShift; c <= (b.right - 1) >> chunkShift; ++c)
                words[c >> 6] |= uint64_t{1} << (c & 63);
        }
    }
}

// Sets the band chunks of rows [top, bottom) of a chunk array like chunks.
void drawRecord::markBandRows(const std::vector<uint64_t>& rows, int64_t top, int64_t bottom,
                              int64_t bandHeight) const {
    for (int64_t y = top; y < bottom; ++y) {
        uint64_t* band = bandChunks.data() + (y / bandHeight) * chunkWords;
        const uint64_t* row = rows.data() + y * chunkWords;
        for (int64_t word = 0; word < chunkWords; ++word) band[word] |= row[word];
    }
}

// The runs of set band chunks as rectangles, runs less than gap pixels apart joined.
void drawRecord::emitBands(int64_t bandHeight, int64_t gap, std::vector<region>& out) const {
    const int64_t bands = (height + bandHeight - 1) / bandHeight;
    const int64_t across = 64 * chunkWords;
    for (int64_t band = 0; band < bands; ++band) {
        const uint64_t* words = bandChunks.data() + band * chunkWords;
        const int64_t top = band * bandHeight;
        const int64_t bottom = std::min(height, top + bandHeight);
        const size_t first = out.size();
        for (int64_t c = 0; c < across; ++c) {
            if ((words[c >> 6] >> (c & 63) & 1) == 0) continue;
            const int64_t left = c << chunkShift;
            const int64_t right = std::min(width, (c + 1) << chunkShift);
            if (out.size() > first && left - out.back().right < gap) {
                out.back().right = right;
            } else {
                out.push_back(region{left, top, right, bottom});
            }
        }
    }
}

void drawRecord::markChunks(const region& box) {
    const int64_t firstChunk = box.left >> chunkShift;
    const int64_t lastChunk = (box.right - 1) >> chunkShift;
    const int64_t firstWord = firstChunk >> 6;
    const int64_t lastWord = lastChunk >> 6;
    uint64_t* row = chunks.data() + box.top * chunkWords;
    if (firstWord == lastWord) {
        const uint64_t mask = (~uint64_t{0} << (firstChunk & 63)) & (~uint64_t{0} >> (63 - (lastChunk & 63)));
        for (int64_t y = box.top; y < box.bottom; ++y, row += chunkWords) row[firstWord] |= mask;
        return;
    }
    const uint64_t head = ~uint64_t{0} << (firstChunk & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - (lastChunk & 63));
    for (int64_t y = box.top; y < box.bottom; ++y, row += chunkWords) {
        row[firstWord] |= head;
        for (int64_t word = firstWord + 1; word < lastWord; ++word) row[word] = ~uint64_t{0};
        row[lastWord] |= tail;
    }
}

// Row by row: exactly what was drawn, in loops of steady length. Last drawn first: a frame draws
// much the same shapes in the same order, so the first shapes drawn then find their memory
// freshly erased, still in the cache.
void drawRecord::eraseBoxes(uint8_t* pix, int64_t w, const layerBelow* under) const {
    // Boxes up to 32 pixels wide, as a sparse frame's mostly are, take one or two wide stores a
    // row where the processor has them; a library memset a row costs a tenth of the frame more.
    const bool wide = simd::active() == simd::level::avx512;
    for (auto b = boxes.rbegin(); b != boxes.rend(); ++b) {
        const int64_t across = b->right - b->left;
        const int64_t offset = 4 * (b->top * w + b->left);
        uint8_t* first = pix + offset;
        const auto clear = [&] {
            for (int64_t y = b->top; y < b->bottom;
                 y = ((y >> layerBelow::cellShift) + 1) << layerBelow::cellShift)
                if (!under->clearAlong(y, b->left, b->right)) return false;
            return true;
        };
        const layerBelow* below = under != nullptr && !clear() ? under : nullptr; // else plain zeros
        if (below == nullptr && wide && across <= 32) {
            simd::eraseNarrow(first, b->bottom - b->top, 4 * w, across);
            continue;
        }
        const uint8_t* from = below == nullptr ? nullptr : below->pix + offset;
        for (int64_t y = b->top; y < b->bottom; ++y, first += 4 * w, from = from ? from + 4 * w : nullptr)
            fillBytes(first, from, static_cast<size_t>(4 * across));
    }
}

// Erases the chunks recorded for one row and forgets them.
void drawRecord::eraseRow(uint8_t* pix, int64_t w, int64_t y, const layerBelow* under) {
    uint64_t* words = chunks.data() + y * chunkWords;
    uint64_t* kept = erasedChunks.data() + y * chunkWords;
    // Chunks as wide as the layer's cells: the chunks over its cells take its pixels, the rest 0.
    const uint64_t* below =
        under != nullptr && chunkShift == layerBelow::cellShift && under->words == chunkWords
            ? under->cellRow(y)
            : nullptr;
    const int64_t offset = 4 * y * w;
    const auto fill = [&](uint64_t mask, int64_t word, const uint8_t* from) {
        while (mask != 0) {
            const int first = std::countr_zero(mask);
            const int count = std::countr_one(mask >> first);
            const int64_t chunk = 64 * word + first;
            const int64_t left = std::min(w, chunk << chunkShift);
            const int64_t right = std::min(w, (chunk + count) << chunkShift);
            const int64_t at = offset + 4 * left;
            fillBytes(pix + at, from == nullptr ? nullptr : from + at,
                      static_cast<size_t>(4 * (right - left)));
            mask = count + first >= 64 ? 0 : mask & (~uint64_t{0} << (first + count));
        }
    };
    for (int64_t word = 0; word < chunkWords; ++word) {
        const uint64_t mask = words[word];
        kept[word] = mask;
        words[word] = 0;
        if (mask == 0) continue;
        if (under == nullptr) {
            fill(mask, word, nullptr);
        } else if (below == nullptr) {
            fill(mask, word, under->pix);
        } else {
            fill(mask & ~below[word], word, nullptr);
            fill(mask & below[word], word, under->pix);
        }
    }
}

void drawRecord::stampCells(const region& box) {
    const region cells = cellsOf(box);
    const int64_t across = cellsAlong(width);
    for (int64_t r = cells.top; r < cells.bottom; ++r) {
        uint8_t* row = cellStamps.data() + r * across;
        std::fill(row + cells.left, row + cells.right, frameStamp);
    }
}

bool drawRecord::drawnThisFrame(const region& box) const {
    const region cells = cellsOf(box);
    const int64_t across = cellsAlong(width);
    for (int64_t r = cells.top; r < cells.bottom; ++r) {
        const uint8_t* row = cellStamps.data() + r * across;
        for (int64_t c = cells.left; c < cells.right; ++c)
            if (row[c] == frameStamp) return true;
    }
    return false;
}

// A new frame's stamp; every 255 frames the cells start over.
void drawRecord::nextStamp() {
    if (++frameStamp == 0) {
        std::fill(cellStamps.begin(), cellStamps.end(), 0);
        frameStamp = 1;
    }
}

} // namespace nivalo
