#pragma once
// The Wayland host's connection: the display, the globals it binds (compositor, shm, layer
// shell, xdg_wm_base, xdg-output, xdg-decoration, viewporter and fractional-scale, the seat's pointer) and
// the outputs with their logical rectangles. Every proxy is owned (wlOwned) and destroyed with its owner.
// Outputs and the seat may come and go at any time; the host reads outputsChanged after each dispatch.

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host_wayland/present.h"
#include "wayland/fractional-scale-v1.h"
#include "wayland/viewporter.h"
#include "wayland/wlr-layer-shell-unstable-v1.h"
#include "wayland/xdg-decoration-unstable-v1.h"
#include "wayland/xdg-output-unstable-v1.h"
#include "wayland/xdg-shell.h"

namespace nivalo {

// Destroys a proxy (or disconnects the display): one overload per type the host owns.
void destroyProxy(wl_output* p);
void destroyProxy(zxdg_output_v1* p);
void destroyProxy(wl_display* p);
void destroyProxy(wl_registry* p);
void destroyProxy(wl_compositor* p);
void destroyProxy(wl_shm* p);
void destroyProxy(zwlr_layer_shell_v1* p);
void destroyProxy(xdg_wm_base* p);
void destroyProxy(zxdg_output_manager_v1* p);
void destroyProxy(zxdg_decoration_manager_v1* p);
void destroyProxy(wl_seat* p);
void destroyProxy(wl_pointer* p);
void destroyProxy(wl_buffer* p);
void destroyProxy(wl_surface* p);
void destroyProxy(zwlr_layer_surface_v1* p);
void destroyProxy(wl_callback* p);
void destroyProxy(xdg_surface* p);
void destroyProxy(xdg_toplevel* p);
void destroyProxy(zxdg_toplevel_decoration_v1* p);
void destroyProxy(wp_viewporter* p);
void destroyProxy(wp_viewport* p);
void destroyProxy(wp_fractional_scale_manager_v1* p);
void destroyProxy(wp_fractional_scale_v1* p);

template <class T> struct wlDestroy {
    void operator()(T* p) const noexcept { destroyProxy(p); }
};
// A proxy (or the display) destroyed with its owner.
template <class T> using wlOwned = std::unique_ptr<T, wlDestroy<T>>;

// One output as the compositor describes it; place is its logical rectangle (xdg-output), ready
// once the first description is complete.
struct waylandOutput {
    uint32_t name = 0; // the registry's name of the global
    wlOwned<wl_output> output;
    wlOwned<zxdg_output_v1> xdg;
    outputPlace place;
    int32_t scale = 1; // wl_output's integer scale: the control window is drawn at it
    bool ready = false;
    bool gone = false; // its global was removed: drop what uses it, then pruneOutputs
};

struct waylandClient {
    wlOwned<wl_display> display;
    wlOwned<wl_registry> registry;
    wlOwned<wl_compositor> compositor;
    wlOwned<wl_shm> shm;
    wlOwned<zwlr_layer_shell_v1> layerShell;
    wlOwned<xdg_wm_base> wmBase;
    wlOwned<zxdg_output_manager_v1> outputManager;
    wlOwned<zxdg_decoration_manager_v1> decorations;
    // Both offered: the control window is drawn at the fractional scale the compositor prefers.
    wlOwned<wp_viewporter> viewporter;
    wlOwned<wp_fractional_scale_manager_v1> fractionalScale;
    wlOwned<wl_seat> seat;
    wlOwned<wl_pointer> pointer;
    uint32_t seatName = 0;
    uint32_t seatCapabilities = 0;
    std::vector<std::unique_ptr<waylandOutput>> outputs; // stable addresses for the listeners
    bool outputsChanged = false;
    // Where the pointer's events go (the control window); no pointer is taken until set.
    const wl_pointer_listener* pointerListener = nullptr;
    void* pointerData = nullptr;

    // Connects to $WAYLAND_DISPLAY and binds the globals (two round trips, so that the outputs
    // are described). False when the compositor cannot be reached.
    bool connect();
    // True when everything the overlay needs is bound: compositor (version 4 or later, for
    // buffer damage), shm, layer shell and xdg-output.
    bool overlayReady() const;
    // Drops the outputs marked gone.
    void pruneOutputs();
    // The logical rectangles of the ready outputs, in the order of outputs.
    void places(std::vector<outputPlace>& out) const;
    bool broken() const { return wl_display_get_error(display.get()) != 0; }

    // The registry's events, called through its listener.
    void onGlobal(uint32_t name, const char* interface, uint32_t version);
    void onGlobalRemove(uint32_t name);
    void addOutput(uint32_t name, uint32_t version);
    void describe(waylandOutput& o);
    void onSeatCapabilities(uint32_t capabilities);
    // Takes the seat's pointer when it has one and a listener is set, drops it when it has none.
    void updatePointer();
};

} // namespace nivalo
