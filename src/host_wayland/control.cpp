/*
 * Shows the panel image in an xdg_toplevel of fixed logical size. create() builds the surface, the
 * optional viewport and fractional-scale objects, the toplevel and a request for server-side
 * decoration. It then hands the pointer listener to the client and commits with no buffer, so the
 * compositor sends a first configure. onConfigure acknowledges it and paints. paint copies a drawn
 * title bar and the panel image into one of two shm buffers and commits that buffer. Pointer
 * events keep the position, and buttons become a window move, closeAsked or a pending panel click
 * for the host. Enter and leave events track the outputs behind wantedDpi.
 */
#include "host_wayland/control.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "host_wayland/control_scale.h"
#include "pictures/panel.h"

namespace nivalo {

namespace {

constexpr shade titleColour{36, 48, 70, 255};
constexpr shade closeColour{200, 210, 225, 255};

void onSurfaceConfigure(void* data, xdg_surface*, uint32_t serial) {
    static_cast<waylandControl*>(data)->onConfigure(serial);
}

const xdg_surface_listener surfaceListener{onSurfaceConfigure};

// The size the compositor suggests is ignored; the window's size is fixed by the equal min and max
// sizes.
void onToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
// Only sets a flag; the host reads closeAsked and decides what to do.
void onToplevelClose(void* data, xdg_toplevel*) {
    static_cast<waylandControl*>(data)->closeAsked = true;
}

void onToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void onToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevelListener{onToplevelConfigure, onToplevelClose, onToplevelBounds,
                                             onToplevelCapabilities};

// Any mode but server-side means the window draws its own title bar. A change alters the window's
// height, so the window is repainted, but only once configured, since paint refuses before that.
void onDecorationMode(void* data, zxdg_toplevel_decoration_v1*, uint32_t mode) {
    auto* w = static_cast<waylandControl*>(data);
    const bool own = mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
    if (own != w->ownTitle) {
        w->ownTitle = own;
        if (w->configured) w->paint();
    }
}

const zxdg_toplevel_decoration_v1_listener decorationListener{onDecorationMode};

void onSurfaceEnter(void* data, wl_surface*, wl_output* output) {
    static_cast<waylandControl*>(data)->onEnter(output);
}
void onSurfaceLeave(void* data, wl_surface*, wl_output* output) {
    static_cast<waylandControl*>(data)->onLeave(output);
}

const wl_surface_listener wlSurfaceListener{onSurfaceEnter, onSurfaceLeave};

// In 120ths: 180 means a scale of 1.5. It is only stored here; wantedDpi reads it and the host
// decides whether to redraw.
void onPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120) {
    static_cast<waylandControl*>(data)->preferred120 = scale120;
}

const wp_fractional_scale_v1_listener fractionalListener{onPreferredScale};

// Null unless the event is for this window's surface; a seat's pointer also enters the host's
// other surfaces.
waylandControl* on(void* data, wl_surface* surface) {
    auto* w = static_cast<waylandControl*>(data);
    return surface && w->surface.get() == surface ? w : nullptr;
}

// pointerIn is set false when the pointer enters any other surface, so later button events there
// are ignored by onButton.
void pointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    auto* w = static_cast<waylandControl*>(data);
    w->pointerIn = on(data, surface) != nullptr;
    w->pointerX = wl_fixed_to_double(x);
    w->pointerY = wl_fixed_to_double(y);
}
void pointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    static_cast<waylandControl*>(data)->pointerIn = false;
}
void pointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* w = static_cast<waylandControl*>(data);
    w->pointerX = wl_fixed_to_double(x);
    w->pointerY = wl_fixed_to_double(y);
}
void pointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
    static_cast<waylandControl*>(data)->onButton(serial, button, state);
}
void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener pointerListener{
    pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
    pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120};

// The title bar at scale: a dark band with a cross at its right end.
void drawTitleBar(canvas& bar, double s) {
    box(bar, titleColour, 0, 0, double(bar.w), double(bar.h));
    const double cx = double(bar.w) - double(closeButtonWidth) * s / 2;
    const double cy = double(bar.h) / 2;
    const double r = 6 * s;
    line(bar, closeColour, cx - r, cy - r, cx + r, cy + r, 2 * s);
    line(bar, closeColour, cx - r, cy + r, cx + r, cy - r, 2 * s);
}

} // namespace

// client and image are kept even when this returns false. Without compositor, shm or xdg_wm_base
// no surface is made and shown() stays false.
bool waylandControl::create(waylandClient& c, const canvas& panel) {
    client = &c;
    image = &panel;
    if (!c.compositor || !c.shm || !c.wmBase) return false;
    surface.reset(wl_compositor_create_surface(c.compositor.get()));
    wl_surface_add_listener(surface.get(), &wlSurfaceListener, this);
    entered.clear();
    preferred120 = 0;
    if (c.viewporter && c.fractionalScale) {
        viewport.reset(wp_viewporter_get_viewport(c.viewporter.get(), surface.get()));
        fractional.reset(
            wp_fractional_scale_manager_v1_get_fractional_scale(c.fractionalScale.get(), surface.get()));
        wp_fractional_scale_v1_add_listener(fractional.get(), &fractionalListener, this);
    }
    xdgSurface.reset(xdg_wm_base_get_xdg_surface(c.wmBase.get(), surface.get()));
    xdg_surface_add_listener(xdgSurface.get(), &surfaceListener, this);
    toplevel.reset(xdg_surface_get_toplevel(xdgSurface.get()));
    xdg_toplevel_add_listener(toplevel.get(), &toplevelListener, this);
    xdg_toplevel_set_title(toplevel.get(), appTitle);
    xdg_toplevel_set_app_id(toplevel.get(), "nivalo");
    // With no decoration manager there is no mode event, so the title bar is drawn from the start;
    // otherwise onDecorationMode settles it.
    ownTitle = !c.decorations;
    if (c.decorations) {
        decoration.reset(
            zxdg_decoration_manager_v1_get_toplevel_decoration(c.decorations.get(), toplevel.get()));
        zxdg_toplevel_decoration_v1_add_listener(decoration.get(), &decorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(decoration.get(), ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    // Logical height: the panel plus the title bar, if one is drawn. Equal min and max sizes keep
    // the window from being resized.
    const auto h = static_cast<int32_t>(panelHeight + titleHeight());
    xdg_toplevel_set_min_size(toplevel.get(), int32_t{panelWidth}, h);
    xdg_toplevel_set_max_size(toplevel.get(), int32_t{panelWidth}, h);
    // The window receives pointer events from here on; updatePointer takes the seat's pointer now
    // if the seat has one.
    c.pointerListener = &pointerListener;
    c.pointerData = this;
    c.updatePointer();
    // A first commit with no buffer attached, which makes the compositor send the configure that
    // paint waits for.
    wl_surface_commit(surface.get());
    return true;
}

// Role objects go before the objects they were made from (decoration, toplevel, xdg_surface, then
// wl_surface), the order xdg-shell requires. The flags are reset so that a later create starts as
// new.
void waylandControl::destroy() {
    decoration.reset();
    toplevel.reset();
    xdgSurface.reset();
    fractional.reset();
    viewport.reset();
    surface.reset();
    for (shmBuffer& b : buffers) {
        b.buffer.reset();
        b.memory.release();
        b.busy = false;
    }
    configured = false;
    paintPending = false;
    pointerIn = false;
    entered.clear();
}

void waylandControl::onConfigure(uint32_t serial) {
    // The configure is acknowledged before the commit in paint, which applies it.
    xdg_surface_ack_configure(xdgSurface.get(), serial);
    configured = true;
    paint();
}

void waylandControl::paint() {
    if (!configured || !image) return;
    // The buffer holds the panel image and our title bar, both drawn at the panel's scale: at an
    // integer scale the window's logical size times it, at a fractional one that rounded.
    const double scale = panelScale(dpi);
    // The buffer is image's width in pixels, with the title bar's scaled height added above
    // image's rows.
    const int64_t w = image->w;
    const int64_t title = scaledLength(static_cast<double>(titleHeight()), scale);
    const int64_t h = image->h + title;
    auto free = std::find_if(buffers.begin(), buffers.end(), [](const shmBuffer& b) { return !b.busy; });
    // Both buffers still held by the compositor: paintPending asks the host to paint again once
    // one is released.
    paintPending = free == buffers.end();
    if (paintPending) return;
    shmBuffer& b = *free;
    // A buffer of the right size is reused; otherwise a new one is made, and if that fails nothing
    // is shown.
    if (!b.sized(w, h) && !b.make(client->shm.get(), w, h)) return;
    if (title > 0) {
        canvas bar = canvasOver(b.memory.bytes, w, title);
        drawTitleBar(bar, scale);
    }
    // The panel's rows start below the title bar's: w * title pixels of 4 bytes each.
    std::memcpy(b.memory.bytes + w * title * 4, image->pix, static_cast<size_t>(image->bytes()));
    const auto logicalW = static_cast<int32_t>(panelWidth);
    const auto logicalH = static_cast<int32_t>(panelHeight + titleHeight());
    // Sent again on each paint, because the logical height changes when the decoration mode turns
    // the title bar on or off.
    xdg_toplevel_set_min_size(toplevel.get(), logicalW, logicalH);
    xdg_toplevel_set_max_size(toplevel.get(), logicalW, logicalH);
    // On the fractional path the buffer is in output pixels, at buffer scale 1, and the viewport
    // shows it at the logical size. Otherwise the integer buffer scale divides it: dpi 192 gives
    // scale 2.
    if (viewport) {
        wl_surface_set_buffer_scale(surface.get(), 1);
        wp_viewport_set_destination(viewport.get(), logicalW, logicalH);
    } else {
        wl_surface_set_buffer_scale(surface.get(), static_cast<int32_t>(dpi / 96));
    }
    wl_surface_attach(surface.get(), b.buffer.get(), 0, 0);
    // INT32_MAX damages the whole buffer, whatever its size.
    wl_surface_damage_buffer(surface.get(), 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface.get());
    // Marked busy only after the commit; it stays busy until the compositor releases it.
    b.busy = true;
}

// Only the left button, and only while the pointer is on this window. A press on the title bar
// starts a move, which needs the press's serial; close and panel clicks act on release.
void waylandControl::onButton(uint32_t serial, uint32_t button, uint32_t state) {
    if (!pointerIn || button != BTN_LEFT || !image) return;
    const controlPoint at = pointOnControl(pointerX, pointerY, titleHeight(), panelScale(dpi));
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        if (at.hit == controlHit::title && client->seat)
            xdg_toplevel_move(toplevel.get(), client->seat.get(), serial);
        return;
    }
    if (at.hit == controlHit::close) closeAsked = true;
    if (at.hit == controlHit::panel) {
        clicked = true;
        clickY = at.panelY;
    }
}

// The wl_output is mapped to its global's name; outputs the client does not know are ignored, and
// an output entered twice is listed once.
void waylandControl::onEnter(wl_output* output) {
    for (const auto& o : client->outputs) {
        if (o->output.get() == output && std::find(entered.begin(), entered.end(), o->name) == entered.end())
            entered.push_back(o->name);
    }
}

void waylandControl::onLeave(wl_output* output) {
    for (const auto& o : client->outputs) {
        if (o->output.get() == output) std::erase(entered, o->name);
    }
}

int64_t waylandControl::wantedDpi() {
    // On the fractional path dpi is returned unchanged until a preferred scale arrives, so the
    // host sees no difference and does not redraw.
    if (viewport) return preferred120 > 0 ? fractionalDpi(preferred120) : dpi;
    enteredScales.clear();
    // Only outputs not marked gone count. Per control.h, being on outputs of scale 1 and 2 gives
    // 96 * 2 = 192.
    for (const auto& o : client->outputs) {
        if (!o->gone && std::find(entered.begin(), entered.end(), o->name) != entered.end())
            enteredScales.push_back(o->scale);
    }
    return int64_t{96} * windowScale(enteredScales);
}

} // namespace nivalo
