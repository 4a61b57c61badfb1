#pragma once
// The desktop scan on X11: the windows that carry ledges, topmost first, and whether the active
// window hides its monitor. With a window manager the managed windows come from
// _NET_CLIENT_LIST_STACKING, each by its frame's outer rectangle (_NET_FRAME_EXTENTS, or the
// window it was framed in where the window manager does not say); without one, the mapped
// children of the root. All questions about all windows are sent before the first answer is
// read, so a scan costs about one round trip. A window that vanishes meanwhile is skipped.

#include <cstdint>
#include <span>
#include <vector>

#include "host_x11/xcb.h"
#include "scene/scene.h"

namespace nivalo {

struct desktopScan {
    std::vector<windowRect> windows;  // the latest scan's result, topmost first; storage kept
    bool fullscreen = false;          // the active window hid its monitor at the latest scan
    xcb_window_t topmostChild = 0;    // the root's topmost child (for keeping the overlay above)
    xcb_window_t bottommostChild = 0; // and its lowest (for keeping the backdrop beneath)

    // Scans the desktop. The overlay carries no ledge; none of the windows in own (the overlay
    // and the control window) counts as the active window that may hide the overlay.
    void run(const xcbDisplay& d, xcb_window_t overlay, std::span<const xcb_window_t> own);

    // The questions about one window, sent together before any answer is read.
    struct clientQuestions {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t extents;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t desktop;
        xcb_get_property_cookie_t type;
        xcb_query_tree_cookie_t tree;
    };
    struct frameQuestion {
        size_t client; // index in clients
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    struct childQuestions {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };

  private:
    // Storage kept between scans.
    std::vector<clientQuestions> clientAsked;
    std::vector<childQuestions> childAsked;
    std::vector<clientFacts> clients;
    std::vector<xcb_window_t> frameParents; // per client: its frame window to read, or 0
    std::vector<frameQuestion> frameAsked;
    std::vector<childFacts> children;
    std::vector<windowRect> monitors;
    bool managedScan(const xcbDisplay& d, xcb_window_t overlay, std::span<const xcb_window_t> own);
    void childrenScan(const xcbDisplay& d, xcb_window_t overlay);
    void readParentFrames(const xcbDisplay& d);
};

// The outer frame of window id from the server's answers about it: its geometry, its origin on
// the root and its _NET_FRAME_EXTENTS (null or not a CARDINAL list: no frame).
windowRect frameFrom(uint64_t id, const xcb_get_geometry_reply_t& geometry,
                     const xcb_translate_coordinates_reply_t& origin,
                     const xcb_get_property_reply_t* extents);

// The active monitors RandR 1.5 reports (splits made with xrandr --setmonitor included), in root
// pixels, into out; none without RandR or when the server does not answer.
void readMonitors(const xcbDisplay& d, std::vector<windowRect>& out);

} // namespace nivalo
