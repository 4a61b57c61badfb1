#pragma once
// The overlay: one override-redirect window over the whole X screen with a 32-bit ARGB visual,
// an empty input region (every click and the wheel reach the windows below), never focused and
// kept above the other windows. Its surface is a canvas over shared memory (MIT-SHM) or, on a
// display without it, over local memory sent with PutImage. Each frame presents a short list of
// rectangles around what was drawn and erased. Without a compositing manager the window takes
// a bounding shape of its drawn pixels, so that the desktop stays visible around the weather.
// That shape keeps clear of the windows except for the band above each one's top where snow
// settles (coverableArea), and changes only by what was added and taken away: every pixel it
// gives back makes the window beneath repaint it, so falling weather is shown over the desktop
// and the ledges only, never over a window's contents.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "draw/canvas.h"
#include "host_x11/rules.h"
#include "host_x11/xcb.h"
#include "scene/scene.h"

namespace nivalo {

struct overlayWindow {
    const xcbDisplay* d = nullptr;
    ownedColormap colormap;
    ownedWindow window;
    ownedGC gc;
    // The surface's pixels: shared with the server, or plain memory when MIT-SHM is missing.
    shmSegment shared;
    std::unique_ptr<uint8_t[]> local;
    std::optional<canvas> surface; // laid over shared or local; absent while there is none
    int64_t width = 0;
    int64_t height = 0;
    bool composited = false; // a compositing manager owns _NET_WM_CM_S<screen>
    bool shown = false;
    bool exposed = false; // the window lost its contents: the next frame goes whole

    // Makes the window (hidden); false when the screen has no 32-bit visual or the extensions
    // it needs (Shape, XFixes) are missing.
    bool create(const xcbDisplay& display);
    // A new surface of width x height over the window, whose size follows; the old one is
    // released first. False (and no surface) when its memory cannot be had.
    bool resize(int64_t w, int64_t h);
    // Drops the surface.
    void release();
    // Presents what changed since the previous frame (the canvas's damage), or the whole
    // surface when the window lost its contents; maps the window if it was hidden.
    void present();
    void hide();
    // Follows the compositing manager's arrival or departure: the bounding shape is set or
    // removed and the next frame goes whole.
    void setComposited(bool on);
    // The latest scan's windows: the area the bounding shape may take without a compositor.
    void setWindows(std::span<const windowRect> windows);
    // Puts the window back on top when another one was stacked above it.
    void keepOnTop(xcb_window_t topmostChild);

  private:
    struct record {
        std::vector<region> drawn;    // what this frame drew, in bands
        std::vector<region> previous; // what the frame before drew: the clear erased it
        std::vector<region> both;     // their union, presented
        pixelRows allowed;            // where the shape may lie (coverableArea)
        pixelRows held;               // the bounding shape the server holds, without a compositor
        pixelRows next;               // this frame's shape
        std::vector<region> added;    // next less held
        std::vector<region> removed;  // held less next
        rowsScratch scratch;
        std::vector<xcb_rectangle_t> xrects;
        std::vector<uint8_t> rows; // one PutImage request's rows, without MIT-SHM
    };
    record r;
    region clipped(const region& rect) const;
    void putRect(const region& rect);
    void applyShape();
    void shapeOp(uint8_t op, const std::vector<region>& rects);
};

} // namespace nivalo
