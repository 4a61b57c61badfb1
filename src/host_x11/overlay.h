#pragma once
// The overlay: one override-redirect window over the whole X screen with a 32-bit ARGB visual,
// an empty input region (every click and the wheel reach the windows below; on Xwayland one pixel
// below the screen, moved every frame, and a height that changes every frame: see inputMarker
// and xwaylandOverlayHeight), never focused and
// kept above the other windows. Its surface is a canvas over shared memory (MIT-SHM) or, on a
// display without it, over local memory sent with PutImage. Each frame presents the short list of
// rectangles the application core hands it (what was drawn and erased).
//
// Without a compositing manager an ARGB window cannot show through: its transparent pixels would
// be black, and a bounding shape that follows the falling weather makes the server clip every
// window again and repaint what each frame gives back, which swamps it. So there the weather is
// drawn on the desktop itself, in a backdrop: a window of the root's own depth below every other
// window, whose background is the root's (ParentRelative), so that it shows exactly where the
// desktop shows. For each presented rectangle the backdrop repaints that background (ClearArea)
// and the server blends the frame over it (Render's Over), clipped by every window: the weather
// shows over the free desktop and on the ledges and never over a window, and no window repaints
// for it. The overlay window then stays mapped with an empty shape. The backdrop is unmapped when
// the weather hides or a compositor arrives, and goes with the program however it ends (killed
// too): the server then destroys it and the root repaints itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <xcb/render.h>

#include "draw/canvas.h"
#include "host_x11/rules.h"
#include "host_x11/xcb.h"

namespace nivalo {

using ownedPixmap = ownedId<xcb_free_pixmap>;
using ownedPicture = ownedId<xcb_render_free_picture>;

struct overlayWindow {
    const xcbDisplay* d = nullptr;
    ownedColormap colormap;
    ownedWindow window;
    ownedWindow backdrop; // the desktop's stand-in without a compositor
    ownedGC gc;
    // The surface's pixels: shared with the server, or plain memory when MIT-SHM is missing.
    shmSegment shared;
    std::unique_ptr<uint8_t[]> local;
    std::optional<canvas> surface; // laid over shared or local; absent while there is none
    int64_t width = 0;
    int64_t height = 0;
    bool composited = false; // a compositing manager owns _NET_WM_CM_S<screen>
    bool shown = false;
    // On Xwayland the window is one or two rows taller than the screen in turn, each frame
    // (xwaylandOverlayHeight), and its input region, one pixel of the first row below the
    // screen, moves every frame (inputMarker), so that Mutter applies it again with every
    // picture rather than let the window take every click.
    bool onXwayland = false;
    // And its height changes every frame only where Mutter needs it (mutterForgetsInputShape).
    bool resizeEachFrame = false;
    int64_t inputTurn = 0;

    // Makes the window (hidden); false when the screen has no 32-bit visual or the extensions
    // it needs (Shape, XFixes, Render) are missing.
    bool create(const xcbDisplay& display);
    // A new surface of width x height over the window, whose size follows; the old one is
    // released first. False (and no surface) when its memory cannot be had.
    bool resize(int64_t w, int64_t h);
    // Drops the surface.
    void release();
    // Puts these rectangles of the surface on the screen: into the window with a compositor, on
    // the desktop without one; maps the window if it was hidden (the core then hands the whole
    // surface).
    void present(std::span<const region> rects);
    void hide();
    // Follows the compositing manager's arrival or departure. The window's contents are then
    // unknown: the host tells the core.
    void setComposited(bool on);
    // The backdrop repainted its background over this rectangle (its Expose: a window moved
    // away or closed): the weather there is drawn again with the next frame.
    void desktopExposed(const region& rect);
    // Puts the window back on top when another one was stacked above it, and the backdrop back
    // beneath every window when another one was stacked below it.
    void keepInPlace(xcb_window_t topmostChild, xcb_window_t bottommostChild);

  private:
    struct record {
        ownedPixmap weather;         // the surface as a pixmap the server blends from
        ownedPicture weatherPicture; // ARGB, premultiplied as the canvas is
        ownedPicture desktop;        // the backdrop, clipped by every window above it
        xcb_render_pictformat_t argbFormat = 0;
        bool weatherShared = false; // the pixmap lies over the shared segment itself
        bool backdropShown = false; // mapped, beneath every window
        exposedArea exposed;        // the backdrop's exposures since the last frame
        std::vector<uint8_t> rows;  // one PutImage request's rows, without MIT-SHM
    };
    record r;
    bool makeWeatherPixmap();
    void reshapeForMutter();
    void putRect(xcb_drawable_t target, const region& rect);
    void drawOnDesktop(std::span<const region> rects);
    void blendOnDesktop(const region& rect);
    void showBackdrop();
    void hideBackdrop();
};

} // namespace nivalo
