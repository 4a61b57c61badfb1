/*
 * Fills a desktopScan with the rectangles of the windows that carry ledges, topmost first. run
 * tries the window-manager path first: managedScan believes the root's EWMH properties only while
 * the manager's check window names itself, sends every client's questions through askClient before
 * readClient collects any answer, lets readParentFrames swap in measured frame windows, then
 * filters with keptClient and tests the active window against the monitors from readMonitors. When
 * that path declines, childrenScan reads the root's children and filters them with keptChild. Each
 * run clears windows and fullscreen first and reuses the member vectors as storage.
 */
#include "host_x11/scan.h"

#include <xcb/randr.h>

#include <algorithm>

namespace nivalo {

namespace {

// Linear search over an atom list such as a window's states or types.
bool contains(std::span<const uint32_t> items, uint32_t value) {
    return std::find(items.begin(), items.end(), value) != items.end();
}

// Property lengths asked for, in 32-bit units: a window's own properties are short; the client
// list is read whole, however many windows it names.
constexpr uint32_t shortProperty = 1024;
// 1 << 24 units is 16,777,216 items, so the list arrives in one reply instead of being cut at
// shortProperty's 1024 items.
constexpr uint32_t wholeProperty = 1u << 24;

// Sends a GetProperty of any type from offset 0 without deleting it and returns only the cookie,
// so many questions can be in flight; callers check type and format through items32 or firstItem.
xcb_get_property_cookie_t ask(const xcbDisplay& d, xcb_window_t w, xcb_atom_t name,
                              uint32_t length = shortProperty) {
    return xcb_get_property(d.c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

// Blocks for the reply; a failed request yields a null pointer, which propertyOf turns into an
// empty reply that items32 and firstItem reject.
xcbPtr<xcb_get_property_reply_t> answer(const xcbDisplay& d, xcb_get_property_cookie_t cookie) {
    return xcbPtr<xcb_get_property_reply_t>(xcb_get_property_reply(d.c, cookie, nullptr));
}

// Sends eight requests for one window without waiting. The translated (0, 0) is the window's
// inside corner on the root, the point outerFrame expects.
desktopScan::clientQuestions askClient(const xcbDisplay& d, xcb_window_t w) {
    const xcb_ewmh_connection_t& e = d.ewmh;
    return desktopScan::clientQuestions{xcb_get_window_attributes(d.c, w),
                                        xcb_get_geometry(d.c, w),
                                        xcb_translate_coordinates(d.c, w, d.root(), 0, 0),
                                        ask(d, w, e._NET_FRAME_EXTENTS),
                                        ask(d, w, e._NET_WM_STATE),
                                        ask(d, w, e._NET_WM_DESKTOP),
                                        ask(d, w, e._NET_WM_WINDOW_TYPE),
                                        xcb_query_tree(d.c, w)};
}

// The client's facts; parent is set to the window the window manager framed it in when it says
// nothing of its frame (i3 gives no _NET_FRAME_EXTENTS), 0 otherwise.
clientFacts readClient(const xcbDisplay& d, xcb_window_t w, const desktopScan::clientQuestions& q, bool own,
                       xcb_window_t& parent) {
    const xcb_ewmh_connection_t& e = d.ewmh;
    // Every reply is collected before any is checked, so a vanished window still has all eight of
    // its answers claimed.
    xcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(d.c, q.attributes, nullptr));
    xcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(d.c, q.geometry, nullptr));
    xcbPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(d.c, q.origin, nullptr));
    const auto extents = answer(d, q.extents);
    const auto state = answer(d, q.state);
    const auto desktop = answer(d, q.desktop);
    const auto type = answer(d, q.type);
    xcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(d.c, q.tree, nullptr));
    // Cleared before the early return, so an unknown client leaves 0 and readParentFrames skips
    // it.
    parent = 0;
    clientFacts c;
    c.id = w;
    c.own = own;
    c.root = w == d.root();
    // A missing attributes, geometry or origin reply means the window could not be read after the
    // list named it; known = false makes keptClient drop it.
    if (!attributes || !geometry || !origin) {
        c.known = false;
        return c;
    }
    c.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // A state or type property that is not a list of ATOMs counts as empty, so the window is then
    // neither hidden nor the desktop.
    const auto states = items32(propertyOf(state.get()), XCB_ATOM_ATOM);
    c.hidden = states && contains(*states, e._NET_WM_STATE_HIDDEN);
    const auto types = items32(propertyOf(type.get()), XCB_ATOM_ATOM);
    c.desktopType = types && contains(*types, e._NET_WM_WINDOW_TYPE_DESKTOP);
    // A _NET_WM_DESKTOP that is not a CARDINAL leaves desktop unset, and keptClient then cannot
    // filter it by desktop.
    c.desktop = firstItem(propertyOf(desktop.get()), XCB_ATOM_CARDINAL);
    c.frame = frameFrom(w, *geometry, *origin, extents.get());
    // Only a reparented client without CARDINAL extents gets its parent recorded; a client
    // directly on the root keeps the rectangle computed above.
    const bool framed = tree && tree->parent != d.root();
    if (framed && !items32(propertyOf(extents.get()), XCB_ATOM_CARDINAL)) parent = tree->parent;
    return c;
}

} // namespace

// Missing or malformed extents mean a zero frame, so the result is the window plus its border
// alone.
windowRect frameFrom(uint64_t id, const xcb_get_geometry_reply_t& geometry,
                     const xcb_translate_coordinates_reply_t& origin,
                     const xcb_get_property_reply_t* extents) {
    const auto widths = items32(propertyOf(extents), XCB_ATOM_CARDINAL);
    return outerFrame(id, origin.dst_x, origin.dst_y, geometry.width, geometry.height, geometry.border_width,
                      widths ? extentsFrom(*widths) : frameExtents{});
}

void desktopScan::run(const xcbDisplay& d, xcb_window_t overlay, std::span<const xcb_window_t> own) {
    windows.clear();
    // Cleared here so fullscreen is only true when this scan's managedScan finds a hiding active
    // window.
    fullscreen = false;
    if (!managedScan(d, overlay, own))
        childrenScan(d, overlay);
    else {
        // The topmost and lowest children still decide whether the overlay must be raised again
        // and the backdrop lowered.
        xcbPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(d.c, xcb_query_tree(d.c, d.root()), nullptr));
        // Query-tree children come bottom to top in stacking order: the last is topmost. With no
        // reply or no children both stay 0.
        const int n = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        topmostChild = n > 0 ? xcb_query_tree_children(tree.get())[n - 1] : 0;
        bottommostChild = n > 0 ? xcb_query_tree_children(tree.get())[0] : 0;
    }
}

bool desktopScan::managedScan(const xcbDisplay& d, xcb_window_t overlay, std::span<const xcb_window_t> own) {
    const xcb_ewmh_connection_t& e = d.ewmh;
    // Four root questions go out before any answer is awaited.
    const auto checkCookie = ask(d, d.root(), e._NET_SUPPORTING_WM_CHECK);
    const auto listCookie = ask(d, d.root(), e._NET_CLIENT_LIST_STACKING, wholeProperty);
    const auto currentCookie = ask(d, d.root(), e._NET_CURRENT_DESKTOP);
    const auto activeCookie = ask(d, d.root(), e._NET_ACTIVE_WINDOW);
    const auto check = answer(d, checkCookie);
    const auto list = answer(d, listCookie);
    const auto current = answer(d, currentCookie);
    const auto active = answer(d, activeCookie);
    // A window manager that went away leaves its properties on the root: believe them only
    // while its check window exists and names itself.
    const std::optional<uint32_t> wm = firstItem(propertyOf(check.get()), XCB_ATOM_WINDOW);
    // Each false return falls back to childrenScan before clients or windows are touched.
    if (!wm) return false;
    // A second round trip, needed because the check window's id is known only from the first
    // answer.
    const auto self = d.property(*wm, e._NET_SUPPORTING_WM_CHECK);
    if (firstItem(propertyOf(self.get()), XCB_ATOM_WINDOW) != wm) return false;
    const auto stacking = items32(propertyOf(list.get()), XCB_ATOM_WINDOW);
    if (!stacking) return false;

    // Bottom first in the property; asked and kept topmost first.
    clientAsked.clear();
    // Both loops walk the list in the same reverse order, so index i pairs each window with its
    // own questions.
    for (auto w = stacking->rbegin(); w != stacking->rend(); ++w) clientAsked.push_back(askClient(d, *w));
    clients.clear();
    frameParents.clear();
    size_t i = 0;
    for (auto w = stacking->rbegin(); w != stacking->rend(); ++w, ++i) {
        xcb_window_t parent = 0;
        // Only the overlay counts as own here, so the control window covers ledges like any
        // client.
        clients.push_back(readClient(d, *w, clientAsked[i], *w == overlay, parent));
        frameParents.push_back(parent);
    }
    // Runs before filtering so kept rectangles already use the measured frame windows.
    readParentFrames(d);
    // With no current desktop known, keptClient keeps windows of every desktop.
    const std::optional<uint32_t> desktop = firstItem(propertyOf(current.get()), XCB_ATOM_CARDINAL);
    for (const clientFacts& c : clients) {
        if (const auto kept = keptClient(c, desktop)) windows.push_back(*kept);
    }

    const uint32_t activeWindow = firstItem(propertyOf(active.get()), XCB_ATOM_WINDOW).value_or(0);
    const bool mayHide = activeMayHide(activeWindow, d.root(), own);
    // The search covers only kept windows, so a minimised, off-desktop, tiny or own active window
    // never sets fullscreen; with mayHide false nothing matches.
    const auto front = std::find_if(windows.begin(), windows.end(),
                                    [&](const windowRect& r) { return mayHide && r.id == activeWindow; });
    if (front != windows.end()) {
        const auto state = d.property(static_cast<xcb_window_t>(front->id), e._NET_WM_STATE);
        const auto states = items32(propertyOf(state.get()), XCB_ATOM_ATOM);
        const bool says = states && contains(*states, e._NET_WM_STATE_FULLSCREEN);
        // The monitors are read only when a candidate exists, sparing the RandR round trip
        // otherwise.
        readMonitors(d, monitors);
        fullscreen =
            hidesMonitor(*front, says, monitors, d.screen->width_in_pixels, d.screen->height_in_pixels);
    }
    return true;
}

// A window manager that frames its clients without saying how (i3): the frame window's own
// rectangle is the top edge users see. Asked together, one round trip for all of them.
void desktopScan::readParentFrames(const xcbDisplay& d) {
    // Each question carries its client's index, so answers land on the right entry; a failed reply
    // leaves readClient's frame.
    frameAsked.clear();
    for (size_t i = 0; i < clients.size(); ++i) {
        if (frameParents[i] == 0) continue;
        frameAsked.push_back({i, xcb_get_geometry(d.c, frameParents[i]),
                              xcb_translate_coordinates(d.c, frameParents[i], d.root(), 0, 0)});
    }
    for (const frameQuestion& q : frameAsked) {
        xcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(d.c, q.geometry, nullptr));
        xcbPtr<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(d.c, q.origin, nullptr));
        if (geometry && origin)
            clients[q.client].frame = frameFrom(clients[q.client].id, *geometry, *origin, nullptr);
    }
}

void desktopScan::childrenScan(const xcbDisplay& d, xcb_window_t overlay) {
    xcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(d.c, xcb_query_tree(d.c, d.root()), nullptr));
    // Without a tree reply windows stays empty and the stacking ends keep their previous values.
    if (!tree) return;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    topmostChild = n > 0 ? kids[n - 1] : 0;
    bottommostChild = n > 0 ? kids[0] : 0;
    childAsked.clear();
    // Walking from n - 1 down gives topmost-first order, matching the managed path; i counts
    // positions in childAsked.
    for (int k = n - 1; k >= 0; --k) {
        childAsked.push_back({xcb_get_window_attributes(d.c, kids[k]), xcb_get_geometry(d.c, kids[k])});
    }
    children.clear();
    size_t i = 0;
    for (int k = n - 1; k >= 0; --k, ++i) {
        xcbPtr<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(d.c, childAsked[i].attributes, nullptr));
        xcbPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(d.c, childAsked[i].geometry, nullptr));
        childFacts c;
        c.id = kids[k];
        c.own = kids[k] == overlay;
        if (!a || !g) {
            c.known = false;
        } else {
            c.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            c.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
            c.overrideRedirect = a->override_redirect != 0;
            // For a child of the root, x and y are its outer corner and width and height exclude
            // the border on both sides: x 10, width 100, border 1 gives right 112.
            const int64_t across = 2 * int64_t{g->border_width};
            c.frame = windowRect{kids[k], g->x, g->y, g->x + g->width + across, g->y + g->height + across};
        }
        if (const auto kept = keptChild(c)) windows.push_back(*kept);
    }
}

// Cleared first, so with no RandR or no answer the list is empty and hidesMonitor treats the whole
// screen as one monitor.
void readMonitors(const xcbDisplay& d, std::vector<windowRect>& monitors) {
    monitors.clear();
    if (!hasExtension(d.c, &xcb_randr_id)) return;
    xcbPtr<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(d.c, xcb_randr_get_monitors(d.c, d.root(), 1), nullptr));
    if (!reply) return;
    for (auto m = xcb_randr_get_monitors_monitors_iterator(reply.get()); m.rem > 0;
         xcb_randr_monitor_info_next(&m)) {
        monitors.push_back(windowRect{0, m.data->x, m.data->y, m.data->x + int64_t{m.data->width},
                                      m.data->y + int64_t{m.data->height}});
    }
}

} // namespace nivalo
