/*
 * Fills a waylandClient from the registry's announcements and keeps its outputs and seat current
 * as globals come and go. connect() installs the registry listener and makes two round trips.
 * onGlobal binds each known interface at the lower of the offered and wanted versions. Each output
 * gets a wl_output listener, and also an xdg_output once the output manager is bound, whichever is
 * announced first. An output becomes ready when a description ends with a positive logical size.
 * Removals only mark outputs gone and set outputsChanged, leaving pruneOutputs to the host, while
 * the seat and its pointer are dropped at once. The destroyProxy overloads are the deleters behind
 * every wlOwned member.
 */
#include "host_wayland/client.h"

#include "host_wayland/host.h"

#include <algorithm>
#include <cstring>

namespace nivalo {

namespace {

// Asking for a version above the one offered is a protocol error, so the lower of the two is used:
// offered 6 and wanted 4 binds version 4, while offered 1 and wanted 2 binds 1.
template <class T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered,
        uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// data is the waylandClient that connect() passed when adding the registry listener.
void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    static_cast<waylandClient*>(data)->onGlobal(name, interface, version);
}

void onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    static_cast<waylandClient*>(data)->onGlobalRemove(name);
}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// The compositor pings to see whether the client is alive, so each ping is answered with its own
// serial.
void onPing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener wmBaseListener{onPing};

// wl_output: its scale and the end of a description are used; the rectangle comes from
// xdg-output, which also counts the transform and the scale into a logical size. The overlay's
// buffers are of that logical size whatever the scale (overlay.h); only the control window
// follows the scale (control.h).
void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}
// Modes are not read; the size used is the logical one from xdg-output.
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
// Called by wl_output's done and, before xdg-output version 3, by xdgDone with a null proxy, which
// is never read. An output whose xdg-output has not given a size yet stays not ready.
void outputDone(void* data, wl_output*) {
    auto* o = static_cast<waylandOutput*>(data);
    o->ready = o->place.width > 0 && o->place.height > 0;
}
// A zero or negative factor is taken as 1, so the scales multiplied into the control window's dots
// per inch are never below 1.
void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<waylandOutput*>(data)->scale = std::max(factor, 1);
}
void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}

const wl_output_listener outputListener{outputGeometry, outputMode, outputDone,
                                        outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<waylandOutput*>(data);
    o->place.x = x;
    o->place.y = y;
}
// A negative size is stored as 0, which keeps the output from becoming ready in outputDone.
void xdgSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* o = static_cast<waylandOutput*>(data);
    o->place.width = std::max(w, 0);
    o->place.height = std::max(h, 0);
}
// Before version 3 of xdg-output its own done ends a description; later wl_output's does.
void xdgDone(void* data, zxdg_output_v1* xdg) {
    // From version 3 on, wl_output's done follows and calls outputDone itself, so calling it here
    // as well would mark the output ready before the wl_output values arrive.
    if (zxdg_output_v1_get_version(xdg) < 3) outputDone(data, nullptr);
}
void xdgName(void*, zxdg_output_v1*, const char*) {}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener xdgOutputListener{xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

void onSeatCaps(void* data, wl_seat*, uint32_t capabilities) {
    static_cast<waylandClient*>(data)->onSeatCapabilities(capabilities);
}
void onSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener{onSeatCaps, onSeatName};

} // namespace

// Each overload releases one proxy type for wlDestroy; the wl_display one disconnects, which ends
// the whole connection.
void destroyProxy(wl_output* p) {
    wl_output_destroy(p);
}

void destroyProxy(zxdg_output_v1* p) {
    zxdg_output_v1_destroy(p);
}

void destroyProxy(wl_display* p) {
    wl_display_disconnect(p);
}

void destroyProxy(wl_registry* p) {
    wl_registry_destroy(p);
}

void destroyProxy(wl_compositor* p) {
    wl_compositor_destroy(p);
}

void destroyProxy(wl_shm* p) {
    wl_shm_destroy(p);
}

void destroyProxy(zwlr_layer_shell_v1* p) {
    // Its destroy request came with version 3; before that the proxy goes quietly.
    if (zwlr_layer_shell_v1_get_version(p) >= 3) {
        zwlr_layer_shell_v1_destroy(p);
    } else {
        // Frees only the client-side proxy and sends no request, since a layer shell below version
        // 3 has no destroy request.
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(p));
    }
}

void destroyProxy(xdg_wm_base* p) {
    xdg_wm_base_destroy(p);
}

void destroyProxy(zxdg_output_manager_v1* p) {
    zxdg_output_manager_v1_destroy(p);
}

void destroyProxy(zxdg_decoration_manager_v1* p) {
    zxdg_decoration_manager_v1_destroy(p);
}

void destroyProxy(wl_seat* p) {
    wl_seat_destroy(p);
}

void destroyProxy(wl_pointer* p) {
    wl_pointer_destroy(p);
}

void destroyProxy(wl_buffer* p) {
    wl_buffer_destroy(p);
}

void destroyProxy(wl_surface* p) {
    wl_surface_destroy(p);
}

void destroyProxy(zwlr_layer_surface_v1* p) {
    zwlr_layer_surface_v1_destroy(p);
}

void destroyProxy(wl_callback* p) {
    wl_callback_destroy(p);
}

void destroyProxy(xdg_surface* p) {
    xdg_surface_destroy(p);
}

void destroyProxy(xdg_toplevel* p) {
    xdg_toplevel_destroy(p);
}

void destroyProxy(zxdg_toplevel_decoration_v1* p) {
    zxdg_toplevel_decoration_v1_destroy(p);
}

void destroyProxy(wp_viewporter* p) {
    wp_viewporter_destroy(p);
}

void destroyProxy(wp_viewport* p) {
    wp_viewport_destroy(p);
}

void destroyProxy(wp_fractional_scale_manager_v1* p) {
    wp_fractional_scale_manager_v1_destroy(p);
}

void destroyProxy(wp_fractional_scale_v1* p) {
    wp_fractional_scale_v1_destroy(p);
}

// Globals matched by name. A repeated announcement of a single-instance global replaces the
// earlier binding, and reset destroys the old proxy. A compositor below version 4 is not bound, so
// overlayReady stays false.
void waylandClient::onGlobal(uint32_t name, const char* interface, uint32_t version) {
    wl_registry* r = registry.get();
    const auto is = [interface](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface) && version >= 4) {
        compositor.reset(bind<wl_compositor>(r, name, &wl_compositor_interface, version, 4));
    } else if (is(wl_shm_interface)) {
        shm.reset(bind<wl_shm>(r, name, &wl_shm_interface, version, 1));
    } else if (is(zwlr_layer_shell_v1_interface)) {
        layerShell.reset(bind<zwlr_layer_shell_v1>(r, name, &zwlr_layer_shell_v1_interface, version, 3));
    } else if (is(xdg_wm_base_interface)) {
        wmBase.reset(bind<xdg_wm_base>(r, name, &xdg_wm_base_interface, version, 2));
        // The listener is added as soon as the global is bound, so that no ping goes unanswered.
        xdg_wm_base_add_listener(wmBase.get(), &wmBaseListener, this);
    } else if (is(zxdg_output_manager_v1_interface)) {
        outputManager.reset(
            bind<zxdg_output_manager_v1>(r, name, &zxdg_output_manager_v1_interface, version, 3));
        // Outputs announced before the manager have no xdg_output yet; describe gives them one
        // now, and skips any output that already has one.
        for (auto& o : outputs) describe(*o);
    } else if (is(zxdg_decoration_manager_v1_interface)) {
        decorations.reset(
            bind<zxdg_decoration_manager_v1>(r, name, &zxdg_decoration_manager_v1_interface, version, 1));
    } else if (is(wp_viewporter_interface)) {
        viewporter.reset(bind<wp_viewporter>(r, name, &wp_viewporter_interface, version, 1));
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        fractionalScale.reset(bind<wp_fractional_scale_manager_v1>(
            r, name, &wp_fractional_scale_manager_v1_interface, version, 1));
    } else if (is(wl_seat_interface) && !seat) {
        // Only the first seat is bound; later seats are ignored while one is held. Its name is
        // kept so that onGlobalRemove can tell when it goes.
        seat.reset(bind<wl_seat>(r, name, &wl_seat_interface, version, 5));
        seatName = name;
        wl_seat_add_listener(seat.get(), &seatListener, this);
    } else if (is(wl_output_interface)) {
        addOutput(name, version);
    }
}

// Version 2 is the first with wl_output's done and scale events, which outputDone and outputScale
// rely on. The listener data is the heap waylandOutput itself, whose address stays the same when
// the vector grows.
void waylandClient::addOutput(uint32_t name, uint32_t version) {
    auto o = std::make_unique<waylandOutput>();
    o->name = name;
    o->output.reset(bind<wl_output>(registry.get(), name, &wl_output_interface, version, 2));
    wl_output_add_listener(o->output.get(), &outputListener, o.get());
    describe(*o);
    outputs.push_back(std::move(o));
    outputsChanged = true;
}

// Without the manager this does nothing; the output is described later, when the manager is bound
// in onGlobal.
void waylandClient::describe(waylandOutput& o) {
    if (!outputManager || o.xdg) return;
    o.xdg.reset(zxdg_output_manager_v1_get_xdg_output(outputManager.get(), o.output.get()));
    zxdg_output_v1_add_listener(o.xdg.get(), &xdgOutputListener, &o);
}

// Outputs are only marked here, because surfaces placed on them must be dropped before
// pruneOutputs destroys their proxies.
void waylandClient::onGlobalRemove(uint32_t name) {
    for (auto& o : outputs) {
        if (o->name == name) {
            o->gone = true;
            outputsChanged = true;
        }
    }
    if (seat && name == seatName) {
        // The seat went away: its pointer with it. A new seat is bound when one is announced.
        pointer.reset();
        seat.reset();
        seatName = 0;
        seatCapabilities = 0;
    }
}

void waylandClient::onSeatCapabilities(uint32_t capabilities) {
    seatCapabilities = capabilities;
    updatePointer();
}

// With the capability present but no listener set, nothing is taken; create() later sets the
// listener and calls this again. A pointer already held is kept while the capability stays.
void waylandClient::updatePointer() {
    const bool has = seat && (seatCapabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (has && !pointer && pointerListener) {
        pointer.reset(wl_seat_get_pointer(seat.get()));
        wl_pointer_add_listener(pointer.get(), pointerListener, pointerData);
    } else if (!has) {
        pointer.reset();
    }
}

bool waylandClient::connect() {
    // A null name makes libwayland use $WAYLAND_DISPLAY, or its default socket when that is unset.
    display.reset(wl_display_connect(nullptr));
    if (!display) return false;
    registry.reset(wl_display_get_registry(display.get()));
    wl_registry_add_listener(registry.get(), &registryListener, this);
    // The globals, then the outputs' descriptions.
    return wl_display_roundtrip(display.get()) >= 0 && wl_display_roundtrip(display.get()) >= 0;
}

bool waylandClient::overlayReady() const {
    return compositor && shm && layerShell && outputManager;
}

void waylandClient::pruneOutputs() {
    std::erase_if(outputs, [](const std::unique_ptr<waylandOutput>& o) { return o->gone; });
}

void waylandClient::places(std::vector<outputPlace>& out) const {
    // out is cleared first, so it holds only this call's rectangles; outputs not yet ready or
    // marked gone are left out.
    out.clear();
    for (const auto& o : outputs) {
        if (o->ready && !o->gone) out.push_back(o->place);
    }
}

bool waylandHostCanRun() {
    // A throwaway client: its members are destroyed and the display disconnected when it leaves
    // scope.
    waylandClient client;
    return client.connect() && client.overlayReady();
}

} // namespace nivalo
