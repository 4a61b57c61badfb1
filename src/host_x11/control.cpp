/*
 * Sets up the X11 control window and the system tray icon. create gives the window its names,
 * class, fixed size, protocols, pid and icons. paint and resize push the panel canvas and resize
 * the frame. show maps, raises and activates the window; without an event timestamp it appends an
 * empty property and completes the activation in onProperty, using the PropertyNotify's time.
 * trayIcon docks a small window with the selection owner's tray, follows its embedding through
 * onEvent and paints the icon at whatever size the tray gives it. Both keep a pointer to the
 * display, which must outlive them.
 */
#include "host_x11/control.h"

#include <xcb/xcb_icccm.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "app/app.h"
#include "host_x11/control_dpi.h"
#include "host_x11/scan.h"
#include "pictures/icon.h"
#include "pictures/looks.h"
#include "pictures/panel.h"

namespace nivalo {

namespace {

// sizeof counts the final terminator too, so the 14 bytes sent cover both strings and both NULs.
constexpr char windowClass[] = "nivalo\0Nivalo"; // instance and class, each NUL-terminated

// The sides of the icons the control window offers its window manager (title bar, taskbar,
// window switcher).
constexpr int64_t windowIconSides[] = {16, 24, 32, 48, 64, 128};

// A panel image's side as a window's (the largest panel, 480 dpi, is far below X's limit).
uint16_t sideOf(int64_t length) {
    // A length of 0 becomes 1 and one of 70000 becomes 65535, so the cast never wraps.
    return static_cast<uint16_t>(std::clamp<int64_t>(length, 1, UINT16_MAX));
}

// A position as ConfigureWindow carries it: an INT16 in a 32-bit value.
uint32_t positionOf(int64_t at) {
    // Going through int32_t keeps a negative position negative: -5 stays -5 in the 32-bit slot,
    // and anything beyond the INT16 range is clamped first.
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(at, INT16_MIN, INT16_MAX)));
}

// Tells the window manager the window's one size: its minimum and its maximum.
void setFixedSize(xcb_connection_t* c, xcb_window_t window, const canvas& image) {
    xcb_size_hints_t size{};
    // Minimum and maximum both come from the same canvas, so they always agree.
    xcb_icccm_size_hints_set_min_size(&size, sideOf(image.w), sideOf(image.h));
    xcb_icccm_size_hints_set_max_size(&size, sideOf(image.w), sideOf(image.h));
    xcb_icccm_set_wm_normal_hints(c, window, &size);
}

// A client window's outer frame on the root and its own size.
struct framedClient {
    windowRect frame;
    int64_t width = 0;
    int64_t height = 0;
};

// The window's frame now (as the window manager's _NET_FRAME_EXTENTS draw it), or nothing once
// the window is gone.
std::optional<framedClient> framedNow(const xcbDisplay& d, xcb_window_t window) {
    // Both requests go out before either reply is awaited, so their round trips overlap.
    const auto geometryAsked = xcb_get_geometry(d.c, window);
    const auto placeAsked = xcb_translate_coordinates(d.c, window, d.root(), 0, 0);
    xcbPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(d.c, geometryAsked, nullptr));
    xcbPtr<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(d.c, placeAsked, nullptr));
    const auto extents = d.property(window, d.ewmh._NET_FRAME_EXTENTS);
    // Only a failed geometry or translation reply counts as the window being gone; the extents are
    // passed on unchecked.
    if (!g || !at) return std::nullopt;
    return framedClient{frameFrom(0, *g, *at, extents.get()), g->width, g->height};
}

} // namespace

bool controlWindow::create(const xcbDisplay& display, const canvas& image) {
    // Every later method uses d, so the display must outlive this window.
    d = &display;
    xcb_connection_t* c = d->c;
    window = ownedWindow(c, xcb_generate_id(c));
    // The values follow the order of the mask bits: background pixel, then event mask.
    const uint32_t values[] = {d->screen->black_pixel, events};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window.id, d->root(), 0, 0, sideOf(image.w), sideOf(image.h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d->screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // The name is set twice, as the EWMH UTF-8 name and as WM_NAME.
    setUtf8(*d, window.id, d->ewmh._NET_WM_NAME, appTitle);
    xcb_icccm_set_wm_name(c, window.id, d->ewmh.UTF8_STRING, 8, static_cast<uint32_t>(std::strlen(appTitle)),
                          appTitle);
    xcb_icccm_set_wm_class(c, window.id, sizeof windowClass, windowClass);
    setFixedSize(c, window.id, image);
    xcb_icccm_wm_hints_t hints{};
    // The input hint set to 1 lets the window manager give this window keyboard focus.
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(c, window.id, &hints);
    // Only the delete protocol is declared, so a close from the window manager arrives as a client
    // message.
    xcb_atom_t protocols[] = {d->deleteWindow};
    xcb_icccm_set_wm_protocols(c, window.id, d->ewmh.WM_PROTOCOLS, 1, protocols);
    setAtoms(*d, window.id, d->ewmh._NET_WM_WINDOW_TYPE, {d->ewmh._NET_WM_WINDOW_TYPE_NORMAL});
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, d->ewmh._NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    // A format-32 property takes its length in elements, not bytes, hence icons.size().
    const std::vector<uint32_t> icons = netWmIcon(windowIconSides);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, d->ewmh._NET_WM_ICON, XCB_ATOM_CARDINAL, 32,
                        static_cast<uint32_t>(icons.size()), icons.data());
    gc = ownedGC(c, xcb_generate_id(c));
    // The GC is made for the window itself, so it matches the depth that putRows draws at.
    xcb_create_gc(c, gc.id, window.id, 0, nullptr);
    return !d->broken();
}

void controlWindow::paint(const canvas& image) {
    // The whole canvas is sent each time, from 0,0 to its full size.
    putRows(d->c, window.id, gc.id, d->screen->root_depth, d->format, image, region{0, 0, image.w, image.h},
            rows);
    xcb_flush(d->c);
}

void controlWindow::resize(const canvas& image, std::span<const windowRect> monitors, int64_t screenWidth,
                           int64_t screenHeight) {
    // The new size hints first: a window manager holds a request to the old maximum.
    setFixedSize(d->c, window.id, image);
    const std::optional<framedClient> now = framedNow(*d, window.id);
    if (!now) return; // gone: its DestroyNotify ends the program
    const windowRect& before = now->frame;
    // The frame grows by the same amount as the client. A 346-pixel frame around a 338-pixel
    // client asks for 408 when the canvas becomes 400; resizedFrame then places that frame using
    // the monitors and the screen size.
    const windowRect after =
        resizedFrame(before, before.right - before.left + image.w - now->width,
                     before.bottom - before.top + image.h - now->height, monitors, screenWidth, screenHeight);
    // A move names the frame's new top-left corner: the reference point of the default NorthWest
    // gravity.
    const uint32_t values[] = {positionOf(after.left), positionOf(after.top), sideOf(image.w),
                               sideOf(image.h)};
    // The position goes out only when resizedFrame moved the frame; otherwise values+2 sends just
    // the width and height, as the mask order demands.
    const bool moves = after.left != before.left || after.top != before.top;
    const uint16_t size = XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    xcb_configure_window(d->c, window.id, moves ? (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | size) : size,
                         moves ? values : values + 2);
    // A smaller window is not exposed; a larger one is exposed again once it has its new size.
    paint(image);
}

void controlWindow::show(bool userAsked, xcb_timestamp_t time) {
    xcb_map_window(d->c, window.id);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    // The window is raised above its siblings each time it is shown.
    xcb_configure_window(d->c, window.id, XCB_CONFIG_WINDOW_STACK_MODE, above);
    // A real event time lets the activation go out at once.
    if (time != XCB_CURRENT_TIME) {
        activate(activationSource(userAsked), time);
    } else {
        // An append of zero bytes changes nothing, but the server still sends PropertyNotify with
        // its own timestamp, which onProperty then uses.
        pendingSource = activationSource(userAsked);
        xcb_change_property(d->c, XCB_PROP_MODE_APPEND, window.id, d->showPanel, XCB_ATOM_STRING, 8, 0,
                            nullptr);
    }
    shown = true;
    xcb_flush(d->c);
}

bool controlWindow::onProperty(const xcb_property_notify_event_t& event) {
    // Only a pending showPanel notice on this window is consumed; false leaves every other
    // property event to the caller.
    if (event.window != window.id || event.atom != d->showPanel || pendingSource == 0) return false;
    activate(pendingSource, event.time);
    // Cleared so that a later showPanel change cannot activate the window a second time.
    pendingSource = 0;
    xcb_flush(d->c);
    return true;
}

void controlWindow::activate(uint32_t source, xcb_timestamp_t time) {
    xcb_ewmh_request_change_active_window(const_cast<xcb_ewmh_connection_t*>(&d->ewmh), d->screenNumber,
                                          window.id, static_cast<xcb_ewmh_client_source_type_t>(source), time,
                                          XCB_WINDOW_NONE);
}

void controlWindow::hide() {
    xcb_unmap_window(d->c, window.id);
    // A synthetic UnmapNotify tells the window manager the window is withdrawn, not iconified.
    xcb_unmap_notify_event_t notice{};
    notice.response_type = XCB_UNMAP_NOTIFY;
    // The notice goes to the root with the substructure masks, where the window manager listens.
    notice.event = d->root();
    notice.window = window.id;
    xcb_send_event(d->c, 0, d->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notice));
    shown = false;
    xcb_flush(d->c);
}

bool trayIcon::dock(const xcbDisplay& display) {
    d = &display;
    xcb_connection_t* c = d->c;
    // Any earlier icon is dropped first, so docking again after the tray returns starts from
    // nothing.
    lose();
    const xcb_window_t owner = d->owner(d->traySelection);
    // With no selection owner there is no tray, so nothing is created.
    if (owner == XCB_WINDOW_NONE) return false;
    icon = ownedWindow(c, xcb_generate_id(c));
    // A parent-relative background shows the tray's own background until paint; the masks bring
    // the clicks, exposures and structure events that onEvent reads.
    const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // 22 x 22 is only a starting size; paint asks the server for the size the tray actually gave.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, icon.id, d->root(), 0, 0, 22, 22, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, d->screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    xcb_icccm_set_wm_name(c, icon.id, d->ewmh.UTF8_STRING, 8, static_cast<uint32_t>(std::strlen(appTitle)),
                          appTitle);
    xcb_icccm_set_wm_class(c, icon.id, sizeof windowClass, windowClass);
    xcb_size_hints_t size{};
    xcb_icccm_size_hints_set_min_size(&size, trayIconSize, trayIconSize);
    xcb_icccm_size_hints_set_base_size(&size, trayIconSize, trayIconSize);
    xcb_icccm_set_wm_normal_hints(c, icon.id, &size);
    const uint32_t info[] = {0, 1}; // XEmbed version 0, mapped
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.id, d->xembedInfo, d->xembedInfo, 32, 2, info);
    gc = ownedGC(c, xcb_generate_id(c));
    xcb_create_gc(c, gc.id, icon.id, 0, nullptr);

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = owner;
    request.type = d->trayOpcode;
    const auto data = dockRequest(XCB_CURRENT_TIME, icon.id);
    // The words of the dock request fill the client message's data, in order.
    std::memcpy(request.data.data32, data.data(), sizeof(uint32_t) * data.size());
    // With no event mask, the message goes only to the owner window's creator, the tray.
    xcb_send_event(c, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    xcb_flush(c);
    tray = owner;
    return true;
}

void trayIcon::lose() {
    // The GC goes before the window it was made for; tray and docking state are cleared with them.
    gc.reset();
    icon.reset();
    tray = 0;
    docking.reset();
}

void trayIcon::onEvent(const xcb_generic_event_t& event, xcb_atom_t xembed) {
    constexpr uint32_t embeddedNotify = 0; // XEMBED_EMBEDDED_NOTIFY
    // Masking with 0x7F drops the bit that marks events sent by SendEvent, so synthetic notices
    // match too.
    switch (event.response_type & 0x7F) {
    case XCB_REPARENT_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
        // docking is told whether the new parent is the root.
        if (e.window == icon.id) docking.reparented(e.parent == d->root());
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window == icon.id)
            docking.mapChanged(true);
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == icon.id)
            docking.mapChanged(false);
        break;
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == icon.id) {
            icon.id = 0; // destroyed by the tray: nothing left to free
            docking.reset();
        }
        break;
    case XCB_CLIENT_MESSAGE: {
        const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(event);
        // data32[1] carries the XEmbed message code; only the embedded notice is passed on.
        if (m.window == icon.id && m.type == xembed && m.data.data32[1] == embeddedNotify)
            docking.embeddedNotify();
        break;
    }
    default:
        break;
    }
}

void trayIcon::paint() {
    // There is nothing to draw while no icon window exists.
    if (!icon.id) return;
    xcbPtr<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, icon.id), nullptr));
    // Zero sides leave nothing to draw, and sides over 256 are refused, so a bad geometry cannot
    // demand a huge canvas.
    if (!g || g->width == 0 || g->height == 0 || g->width > 256 || g->height > 256) return;
    // The program's icon, centred on its own night blue (the tray's background is not ours to
    // blend over).
    canvas image = newCanvas(g->width, g->height);
    const double w = g->width;
    const double h = g->height;
    // A 24 x 22 slot gives side 22 and the icon at x 1, y 0, with night blue filling the two spare
    // columns.
    const double side = std::min(w, h);
    box(image, panelNight, 0, 0, w, h);
    drawIcon(image, std::floor((w - side) / 2), std::floor((h - side) / 2), side);
    putRows(d->c, icon.id, gc.id, d->screen->root_depth, d->format, image, region{0, 0, image.w, image.h},
            rows);
    xcb_flush(d->c);
}

} // namespace nivalo
