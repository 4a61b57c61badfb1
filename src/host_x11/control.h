#pragma once
// The control window "Нивало" (an ordinary managed top-level window whose client area shows the
// panel image, at that image's size, fixed by its size hints) and its XEmbed tray icon, docked
// while a system tray owns _NET_SYSTEM_TRAY_S<screen>.

#include <cstdint>
#include <span>
#include <vector>

#include "draw/canvas.h"
#include "host_x11/xcb.h"

namespace nivalo {

struct controlWindow {
    const xcbDisplay* d = nullptr;
    ownedWindow window;
    ownedGC gc;
    bool shown = false;
    uint32_t pendingSource = 0; // of an activation waiting for the server's time; 0: none waits
    std::vector<uint8_t> rows;  // PutImage scratch

    // The window's event mask (PropertyChange for the server's time, see show).
    static constexpr uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                       XCB_EVENT_MASK_PROPERTY_CHANGE;

    // Makes the window (hidden), with its title, the fixed size of the panel image and the
    // close protocol.
    bool create(const xcbDisplay& display, const canvas& image);
    // Copies the panel image into the window.
    void paint(const canvas& image);
    // Gives the window the size of a panel image drawn anew at another scale, and paints it. Its
    // frame keeps its top-left corner unless it would grow past its monitor (resizedFrame, of
    // these monitors and the screen of screenWidth x screenHeight).
    void resize(const canvas& image, std::span<const windowRect> monitors, int64_t screenWidth,
                int64_t screenHeight);
    // Maps the window (which also de-iconifies it) and asks the window manager through
    // _NET_ACTIVE_WINDOW to bring it forward and focus it, for the user (a tray click, a second
    // start) or for the program. time is that of the user's action (a click's, a launcher's); a
    // window manager refuses a request without one (GNOME calls it a buggy client's) or older
    // than the user's last action. With time 0 the server's time is asked for (an empty append
    // to a property) and the request goes out when onProperty sees it.
    void show(bool userAsked, xcb_timestamp_t time);
    // Sends the activation that waited for the server's time when event is its answer; true then.
    bool onProperty(const xcb_property_notify_event_t& event);
    // The _NET_ACTIVE_WINDOW request itself.
    void activate(uint32_t source, xcb_timestamp_t time);
    // Withdraws the window as ICCCM asks: unmapped, and a synthetic UnmapNotify to the root.
    void hide();
};

struct trayIcon {
    const xcbDisplay* d = nullptr;
    ownedWindow icon;
    ownedGC gc;
    xcb_window_t tray = 0; // the tray asked to hold the icon, 0 while none is
    iconDocking docking;   // what that tray did with it
    std::vector<uint8_t> rows;

    // Asks the tray that owns the selection, if any, to embed a new icon. False without a tray.
    bool dock(const xcbDisplay& display);
    // The tray went away or refused: the icon is dropped.
    void lose();
    bool docked() const { return tray != 0; }
    // True while the icon is embedded in the tray and mapped: the user can see and click it.
    bool shown() const { return tray != 0 && icon.id != 0 && docking.shown(); }
    // Follows the icon window's events (StructureNotify, the XEmbed messages).
    void onEvent(const xcb_generic_event_t& event, xcb_atom_t xembed);
    // Draws the icon at its current size.
    void paint();
};

} // namespace nivalo
