#pragma once
// The overlay: one override-redirect window over the whole X screen with a 32-bit ARGB visual,
// an empty input region (every click and the wheel reach the windows below; on Xwayland one pixel
// below the screen, moved every frame: see inputMarker), never focused and
// kept above the other windows. Its surface is a canvas over shared memory (MIT-SHM) or, on a
// display without it, over local memory sent with PutImage. Each frame presents the short list of
// rectangles the application core hands it (what was drawn and erased). Without a compositing manager the
// window takes a bounding shape of its drawn pixels, so that the desktop stays visible around the weather.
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
    // On Xwayland the window is one row taller than the screen and its input region, one pixel
    // of that row, moves every frame (inputMarker), so that Mutter reads it again with every
    // picture rather than let the window take every click.
    bool onXwayland = false;
    int64_t inputTurn = 0;

    // Makes the window (hidden); false when the screen has no 32-bit visual or the extensions
    // it needs (Shape, XFixes) are missing.
    bool create(const xcbDisplay& display);
    // A new surface of width x height over the window, whose size follows; the old one is
    // released first. False (and no surface) when its memory cannot be had.
    bool resize(int64_t w, int64_t h);
    // Drops the surface.
    void release();
    // Puts these rectangles of the surface into the window, after its bounding shape without a
    // compositor; maps the window if it was hidden (the core then hands the whole surface).
    void present(std::span<const region> rects);
    void hide();
    // Follows the compositing manager's arrival or departure: the bounding shape is set or
    // removed. The window's contents are then unknown: the host tells the core.
    void setComposited(bool on);
    // The latest scan's windows: the area the bounding shape may take without a compositor.
    void setWindows(std::span<const windowRect> windows);
    // Puts the window back on top when another one was stacked above it.
    void keepOnTop(xcb_window_t topmostChild);

  private:
    struct record {
        pixelRows allowed;           // where the shape may lie (coverableArea)
        pixelRows held;              // the bounding shape the server holds, without a compositor
        pixelRows next;              // this frame's shape
        std::vector<region> added;   // next less held
        std::vector<region> removed; // held less next
        rowsScratch scratch;
        std::vector<xcb_rectangle_t> xrects;
        std::vector<uint8_t> rows; // one PutImage request's rows, without MIT-SHM
    };
    record r;
    void putRect(const region& rect);
    void moveInputMarker();
    void applyShape();
    void shapeOp(uint8_t op, const std::vector<region>& rects);
};

} // namespace nivalo
