#pragma once
// The control window "Нивало" on Wayland: an ordinary xdg_toplevel showing the panel image at its
// size, with the same clicks as elsewhere. The compositor draws its frame where it offers
// xdg-decoration; otherwise a plain title bar with a close button is drawn above the panel, and
// dragging the bar moves the window.

#include <array>
#include <cstdint>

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
    std::array<shmBuffer, 2> buffers;
    const canvas* image = nullptr; // the panel image shown
    bool configured = false;
    bool ownTitle = true;    // no frame from the compositor: draw the title bar
    bool closeAsked = false; // the close button or the compositor asked to close
    // The pointer on this window, in surface pixels, and a pending panel click.
    bool pointerIn = false;
    double pointerX = 0;
    double pointerY = 0;
    bool clicked = false;
    int64_t clickY = 0;

    // Makes the window over image (which must outlive it) and shows it.
    bool create(waylandClient& c, const canvas& panel);
    // Shows image again (after a click changed it).
    void paint();
    void destroy();
    bool shown() const { return surface != nullptr; }
    int64_t titleHeight() const { return ownTitle ? titleBarHeight : 0; }

    // Events, called from the listeners.
    void onConfigure(uint32_t serial);
    void onButton(uint32_t serial, uint32_t button, uint32_t state);
};

} // namespace nivalo
