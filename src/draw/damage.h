#pragma once
// What a frame changed on a canvas: rectangles of pixels, and the record the primitives keep of
// where they drew so that a frame erases and hands on only that instead of the whole, mostly
// empty surface. Outside the rasteriser only the functions in canvas.h read it (changed, drawnBands,
// forgetContents); drawRecord's members are for the rasteriser's own files.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nivalo {

// A rectangle of pixels: columns [left, right), rows [top, bottom). Empty when it has no pixel.
struct region {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    bool empty() const { return left >= right || top >= bottom; }
    bool operator==(const region&) const = default;
};

// A layer beneath a canvas's frames (draw/kept.h) that erasing shows again: its pixels, laid out
// as the canvas's, and per cell of 16 x 16 pixels whether any of them may be non-zero: for each
// row of cells, `words` words, bit i of word k for the cell of columns [16 (64k + i), +16).
// Where a cell's pixels are all 0, erasing simply sets 0.
struct layerBelow {
    static constexpr int64_t cellShift = 4;
    const uint8_t* pix = nullptr;
    const uint64_t* cells = nullptr;
    int64_t words = 0;

    // The words of the cells row y lies in.
    const uint64_t* cellRow(int64_t y) const { return cells + (y >> cellShift) * words; }
    // Whether row y's cells from column left to right (exclusive) are all known 0.
    bool clearAlong(int64_t y, int64_t left, int64_t right) const {
        const uint64_t* row = cellRow(y);
        for (int64_t c = left >> cellShift; c <= (right - 1) >> cellShift; ++c)
            if ((row[c >> 6] >> (c & 63) & 1) != 0) return false;
        return true;
    }
};

// Where the primitives drew on one canvas since its last clear, and what that clear erased.
// A sparse frame keeps the box of each shape (up to a limit, capacity reserved once); a busy one
// marks chunks of columns per row instead. Cell stamps tell a shape that fills its whole box
// (the wide glow, through claim) whether anything of this frame lies under it yet. A record not
// set up (a canvas made by hand) tracks nothing: every erase then clears the whole buffer.
class drawRecord {
  public:
    // Sets the record up for a w x h canvas whose contents are 0 (or unknown, when `unknown`).
    void reset(int64_t w, int64_t h, bool unknown);
    // Box (inside the canvas, not empty) is about to be drawn.
    void touch(const region& box);
    // For a shape that writes every pixel of box as over 0: true, recording box, when the frame
    // was started (startFrame) and nothing drawn since lies there; false records nothing.
    bool claim(const region& box);
    // Sets every byte of the w x h buffer pix to 0 that was drawn since the last erase (all of
    // it when the contents are unknown or nothing is tracked), and starts a new record. With
    // under, those bytes are set to the layer's instead: a kept layer shows again.
    void erase(uint8_t* pix, int64_t w, int64_t h, const layerBelow* under = nullptr);
    // Sets to 0 the pixels of r (inside the w-wide buffer pix) drawn since the last erase, or
    // all of r when nothing is tracked; they stay recorded as drawn.
    void eraseWithin(uint8_t* pix, int64_t w, const region& r) const;
    // Copies from `from` into `to` (w-wide buffers laid out as the canvas) what the last erase
    // cleared and what was drawn since, so that `to`, which held the buffer as it was before
    // that erase there, holds it as it is now.
    void copyChanged(const uint8_t* from, uint8_t* to, int64_t w) const;
    // Keeps chunks of columns from the first shape on, never a list of boxes: for a canvas drawn
    // over many frames between its erases, whose shapes would only overflow the list.
    void keepChunks() { chunksOnly = true; }
    // After erase: until the next erase only the primitives write the buffer, so claim may work.
    void startFrame();
    // Box (inside the canvas) is not 0 in this frame though nothing drew it (a kept layer shows
    // there): claim refuses it until the next erase.
    void cover(const region& box);
    // The buffer may hold anything now: the next erase clears all of it.
    void forget() { unknown = true; }
    // Box (inside the canvas) changed in this frame without a primitive drawing it (a kept layer
    // shows there again): part of changed and changedBands, but not erased by the next
    // erase, which has nothing of this frame's to take away there.
    void show(const region& box);
    // The bounds of what the last erase cleared, what has been drawn since and what was shown.
    region changed() const;
    // What was drawn since the last erase, appended to out: per band of bandHeight rows, the
    // runs of drawn column chunks, runs less than gap pixels apart joined. The bounds of what
    // was drawn when nothing is tracked.
    void drawnBands(int64_t bandHeight, int64_t gap, std::vector<region>& out) const;
    // As drawnBands, of everything this frame changed: what the last erase cleared, what has
    // been drawn since and what was shown. The bounds of that when nothing is tracked.
    void changedBands(int64_t bandHeight, int64_t gap, std::vector<region>& out) const;

  private:
    bool tracking() const;
    void markChunks(const region& box);
    void eraseBoxes(uint8_t* pix, int64_t w, const layerBelow* under) const;
    void eraseRow(uint8_t* pix, int64_t w, int64_t y, const layerBelow* under);
    void stampCells(const region& box);
    bool drawnThisFrame(const region& box) const;
    void nextStamp();
    void markDrawnBands(int64_t bandHeight) const;
    void markBands(std::span<const region> list, int64_t bandHeight) const;
    void markBandRows(const std::vector<uint64_t>& rows, int64_t top, int64_t bottom,
                      int64_t bandHeight) const;
    void emitBands(int64_t bandHeight, int64_t gap, std::vector<region>& out) const;

    // Boxes drawn since the last erase while they are few; beyond that (boxesFull) chunks of
    // columns: per row, chunkWords words, bit i of word k covering the columns
    // [(64k + i) << chunkShift, (64k + i + 1) << chunkShift).
    std::vector<region> boxes;
    bool boxesFull = false;
    bool chunksOnly = false;
    std::vector<uint64_t> chunks;
    int64_t chunkShift = 0;
    int64_t chunkWords = 0;
    int64_t width = 0;
    int64_t height = 0;
    // The boxes the last erase cleared, when it cleared boxes (erasedListed), or its chunks, when
    // it cleared chunks (erasedChunked, the rows of cleared).
    std::vector<region> erasedBoxes;
    bool erasedListed = false;
    std::vector<uint64_t> erasedChunks;
    bool erasedChunked = false;
    // What was shown since the last erase (show).
    std::vector<region> shownBoxes;
    region shown;
    // Per cell of 16 x 16 pixels (row by row), the stamp of the last frame that drew there, for
    // the first `stamped` boxes of the frame; the current frame's stamp is frameStamp.
    std::vector<uint8_t> cellStamps;
    uint8_t frameStamp = 1;
    size_t stamped = 0;
    bool framing = false; // set by startFrame until the next erase
    bool unknown = false;
    region drawn;   // bounds of everything drawn since the last erase
    region cleared; // bounds of what the last erase cleared that had been drawn
    // drawnBands' scratch: per band, chunkWords words of drawn chunks. Kept between calls.
    mutable std::vector<uint64_t> bandChunks;
};

} // namespace nivalo
