#pragma once
// The control window "Нивало" on Wayland: an ordinary xdg_toplevel showing the panel image at its
// size, with the same clicks as elsewhere. The compositor draws its frame where it offers
// xdg-decoration; otherwise a plain title bar with a close button is drawn above the panel, and
// dragging the bar moves the window.
// On outputs of a scale above 1 the window keeps its logical size and its buffer holds the panel
// (and our title bar) drawn at the highest integer scale of the outputs it is on, or, where the
// compositor offers fractional-scale and viewporter, at the fractional scale it prefers for the
// window: a buffer of the panel's pixels at that scale, of buffer scale 1, shown at the window's
// logical size, so that one buffer pixel is one output pixel (control_scale.h). The host redraws
// the panel when wantedDpi() differs from dpi.

#include <array>
#include <cstdint>
#include <vector>

#include "draw/canvas.h"
#include "host_wayland/client.h"
#include "host_wayland/overlay.h"

namespace nivalo {

struct waylandControl {
    waylandClient* client = nullptr;
    wlOwned<wl_surface> surface;
    wlOwned<xdg_surface> xdgSurface;
    wlOwned<xdg_toplevel> toplevel;
    wlOwned<zxdg_toplevel_decoration_v1> decoration;
    wlOwned<wp_viewport> viewport; // with fractional: the fractional path
    wlOwned<wp_fractional_scale_v1> fractional;
    uint32_t preferred120 = 0; // the fractional scale last preferred, in 120ths; 0 before any
    std::array<shmBuffer, 2> buffers;
    const canvas* image = nullptr; // the panel image shown
    int64_t dpi = 96;              // the dots per inch image is drawn at (panel.h)
    bool configured = false;
    bool ownTitle = true;      // no frame from the compositor: draw the title bar
    bool closeAsked = false;   // the close button or the compositor asked to close
    bool paintPending = false; // a paint found no free buffer: paint again once one is released
    // The pointer on this window, in logical pixels, and a pending panel click.
    bool pointerIn = false;
    double pointerX = 0;
    double pointerY = 0;
    bool clicked = false;
    int64_t clickY = 0; // in the pixels of image, as core.click reads it

    // Makes the window over image (which must outlive it and be drawn at dpi) and shows it.
    bool create(waylandClient& c, const canvas& panel);
    // Shows image again (after a click changed it, or it was redrawn at another scale).
    void paint();
    void destroy();
    bool shown() const { return surface != nullptr; }
    // The title bar's height in logical pixels.
    int64_t titleHeight() const { return ownTitle ? titleBarHeight : 0; }
    // The dots per inch to draw the panel at: the compositor's preferred fractional scale's once
    // it has said one (dpi until then), otherwise the highest integer scale of the outputs the
    // window is on (1 while it is on none) times 96.
    int64_t wantedDpi();

    // Events, called from the listeners.
    void onConfigure(uint32_t serial);
    void onButton(uint32_t serial, uint32_t button, uint32_t state);
    void onEnter(wl_output* output);
    void onLeave(wl_output* output);

  private:
    std::vector<uint32_t> entered;      // the outputs the surface is on, by their globals' names
    std::vector<int32_t> enteredScales; // wantedDpi's scratch
};

} // namespace nivalo
