#pragma once
// What each frame hands to the overlay window, which keeps the frame before: the rectangles of
// the surface that may have changed, as a short list. Per band of 32 rows, the runs of columns
// this frame changed (what it drew, what the last frame drew and its clear erased, where the
// kept scenery changed), runs less than 32 pixels apart joined; or the whole surface when the
// window may not show the last frame.
//
// Why bands: fewer, larger rectangles cost the X server and the compositor less per rectangle
// (each one's damage is merged into a region that grows with every rectangle) and more per pixel
// (the compositor repaints every pixel of them). With a screen full of snow, 32-row bands cost
// least in scripts/desktop-cost: 64 rows about a tenth more, 8 rows nearly twice as much.

#include <cstdint>
#include <span>
#include <vector>

#include "draw/canvas.h"

namespace nivalo {

inline constexpr int64_t bandHeight = 32;
inline constexpr int64_t bandGap = 32;

// The union of two lists of band rectangles as drawnBands gives them (sorted by band, then left;
// one band's rectangles share top and bottom): per band, rectangles that overlap or lie less
// than gap apart become one. Replaces out.
void mergeBands(std::span<const region> a, std::span<const region> b, int64_t gap, std::vector<region>& out);

// The smallest rectangle holding every one of rects (empty for none): what a host that presents
// one rectangle a frame hands over.
region presentBounds(std::span<const region> rects);

// What the frames presented so far, for measuring a running program (scripts/desktop-cost reads
// it from the X11 host): frames drawn, rectangles and pixels handed to the window.
struct presentTally {
    int64_t frames = 0;
    int64_t rects = 0;
    int64_t pixels = 0;

    // One frame drawn, which presented rects (none when nothing changed).
    void add(std::span<const region> rects);
};

// The lists of successive frames of one surface. Its storage is kept from frame to frame.
struct presentList {
    // After a frame was drawn on surface: the rectangles to present, inside the surface, valid
    // until the next call. Empty when nothing changed.
    std::span<const region> next(const canvas& surface);
    // The window may not show the last frame (a new surface, a hidden or exposed window): the
    // next list is the whole surface.
    void presentWhole();

    presentTally tally; // every list next gave, counted

  private:
    std::vector<region> both; // what this frame changed, in bands, clipped: the list handed out
    bool whole = true;
};

} // namespace nivalo
