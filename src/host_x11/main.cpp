// The X11 host: the weather over an X11 desktop. One thread: the loop waits for X events or the next
// frame tick, whichever comes first. Ends when "Выход" is chosen, when the control window is
// closed without a tray to hide in, on SIGINT/SIGTERM, or when the display goes away.

#include <poll.h>
#include <signal.h>

#include <xcb/xfixes.h>

#include <array>
#include <csignal>
#include <cstdio>

#include "app/app.h"
#include "app/desktop.h"
#include "draw/panel.h"
#include "host_x11/control.h"
#include "host_x11/host.h"
#include "host_x11/overlay.h"
#include "host_x11/scan.h"
#include "host_x11/xcb.h"

namespace nivalo {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

struct x11App {
    xcbDisplay display;
    appCore core;
    overlayWindow overlay;
    controlWindow control;
    trayIcon tray;
    desktopScan desktop;
    uint8_t fixesEvent = 0;
    bool running = true;

    std::array<xcb_window_t, 2> ownWindows() const { return {overlay.window.id, control.window.id}; }

    // Start-up; false when the program is to end at once (the reason is printed).
    bool start();
    void loop();
    void handle(const xcb_generic_event_t& event);
    void onClientMessage(const xcb_client_message_event_t& message);
    void onSelection(const xcb_xfixes_selection_notify_event_t& notice);
    void resizeSurface(int64_t w, int64_t h);
    void closePanel();
    void showPanel();
    void watchSelection(xcb_atom_t selection);

    // The core's host calls (app/app.h).
    desktopView scanDesktop();
    pointerState pointer();
    void hideOverlay() { overlay.hide(); }
    void present(std::span<const region> rects) { overlay.present(rects); }
    canvas* makeSurface(int64_t w, int64_t h);
    void repaintPanel() { control.paint(core.panelImage); }
};

// Asks the running instance, if any, to show its panel. True when one was found.
bool handedToRunning(const xcbDisplay& d) {
    const xcb_window_t first = d.owner(d.instanceSelection);
    if (first == XCB_WINDOW_NONE) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = first;
    message.type = d.showPanel;
    xcb_send_event(d.c, 0, first, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(d.c);
    return true;
}

void x11App::watchSelection(xcb_atom_t selection) {
    xcb_xfixes_select_selection_input(display.c, control.window.id, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
}

bool x11App::start() {
    if (!display.open()) {
        std::fputs("nivalo: cannot open the X display\n", stderr);
        return false;
    }
    if (handedToRunning(display)) return false;
    core.current = loadSettings();
    if (!overlay.create(display) || !control.create(display)) {
        std::fputs("nivalo: this display has no 32-bit visual or lacks the Shape or XFixes extension\n",
                   stderr);
        return false;
    }
    xcb_set_selection_owner(display.c, control.window.id, display.instanceSelection, XCB_CURRENT_TIME);
    if (display.owner(display.instanceSelection) != control.window.id) {
        // Another instance won the race: hand over to it.
        handedToRunning(display);
        return false;
    }
    fixesEvent = xcb_get_extension_data(display.c, &xcb_xfixes_id)->first_event;
    watchSelection(display.compositorSelection);
    watchSelection(display.traySelection);
    const uint32_t rootEvents[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(display.c, display.root(), XCB_CW_EVENT_MASK, rootEvents);
    tray.dock(display);
    core.refreshPanel();
    overlay.composited = display.owner(display.compositorSelection) != XCB_WINDOW_NONE;
    xcbPtr<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(display.c, xcb_get_geometry(display.c, display.root()), nullptr));
    if (!root) return false;
    resizeSurface(root->width, root->height);
    if (!running) return false;
    control.show();
    core.startClock(monoClock::now());
    return true;
}

void x11App::resizeSurface(int64_t w, int64_t h) {
    if (core.screenChanged(*this, w, h)) {
        std::fputs("nivalo: cannot make a surface for this screen size\n", stderr);
        running = false;
    }
}

canvas* x11App::makeSurface(int64_t w, int64_t h) {
    return overlay.resize(w, h) ? &*overlay.surface : nullptr;
}

void x11App::showPanel() {
    control.show();
    control.paint(core.panelImage);
}

void x11App::closePanel() {
    if (core.closeRequested(tray.docked()) == outcome::hidePanel) {
        control.hide();
    } else {
        running = false;
    }
}

void x11App::onClientMessage(const xcb_client_message_event_t& message) {
    if (message.type == display.showPanel) {
        showPanel();
    } else if (message.type == display.ewmh.WM_PROTOCOLS && message.data.data32[0] == display.deleteWindow) {
        closePanel();
    } else if (message.type == display.manager && message.data.data32[1] == display.traySelection) {
        // A system tray started: move in.
        if (!tray.docked()) tray.dock(display);
    }
}

void x11App::onSelection(const xcb_xfixes_selection_notify_event_t& notice) {
    if (notice.selection == display.compositorSelection) {
        overlay.setComposited(notice.owner != XCB_WINDOW_NONE);
        core.contentsLost();
    } else if (notice.selection == display.traySelection) {
        if (notice.owner == XCB_WINDOW_NONE) {
            // The tray went away with the icon: the panel must stay reachable.
            tray.lose();
            if (!control.shown) showPanel();
        } else if (notice.owner != tray.tray) {
            tray.dock(display);
        }
    }
}

void x11App::handle(const xcb_generic_event_t& event) {
    const uint8_t type = event.response_type & 0x7F;
    if (type == 0) return; // an error of a request whose answer nobody waits for: a vanished window
    if (type == fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        onSelection(reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event));
        return;
    }
    switch (type) {
    case XCB_EXPOSE: {
        const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (e.window == control.window.id && e.count == 0) control.paint(core.panelImage);
        if (e.window == tray.icon.id && e.count == 0) tray.paint();
        // Without a compositor every change of the shape exposes what it adds, which the frame's
        // own puts paint; with one, an exposure means the window lost its contents.
        if (e.window == overlay.window.id && overlay.composited) core.contentsLost();
        break;
    }
    case XCB_BUTTON_RELEASE: {
        const auto& e = reinterpret_cast<const xcb_button_release_event_t&>(event);
        if (e.event == control.window.id && e.detail == 1) {
            if (core.click(*this, e.event_y) == outcome::quit) running = false;
        } else if (e.event == tray.icon.id) {
            showPanel();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (e.window == display.root() && (e.width != overlay.width || e.height != overlay.height)) {
            resizeSurface(e.width, e.height);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        if (e.window == control.window.id) control.shown = true;
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        if (e.window == control.window.id) control.shown = false;
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (e.window == tray.icon.id) tray.icon.id = 0; // gone with the tray that held it
        break;
    }
    case XCB_CLIENT_MESSAGE:
        onClientMessage(reinterpret_cast<const xcb_client_message_event_t&>(event));
        break;
    default:
        break;
    }
}

desktopView x11App::scanDesktop() {
    const auto own = ownWindows();
    desktop.run(display, own);
    overlay.keepOnTop(desktop.topmostChild);
    return {desktop.windows, desktop.fullscreen};
}

pointerState x11App::pointer() {
    // The pointer's answer also means the server has taken the previous frame's shared pixels.
    xcbPtr<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(display.c, xcb_query_pointer(display.c, display.root()), nullptr));
    if (!reply) return {};
    return {point{double(reply->root_x), double(reply->root_y)}, altHeld(reply->mask)};
}

void x11App::loop() {
    auto next = monoClock::now();
    pollfd fd{xcb_get_file_descriptor(display.c), POLLIN, 0};
    while (running && !stopRequested && !display.broken()) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(display.c)) {
            xcbPtr<xcb_generic_event_t> event(raw);
            handle(*event);
        }
        if (!running || display.broken()) break;
        const auto now = monoClock::now();
        if (now >= next) {
            core.tick(*this, now);
            next += frameInterval;
            if (next < now) next = now + frameInterval; // fell behind: no burst of catch-up frames
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        xcb_flush(display.c);
        poll(&fd, 1, static_cast<int>(wait) + 1);
    }
}

} // namespace

int runX11Host() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    x11App app;
    if (app.start()) app.loop();
    return 0;
}

} // namespace nivalo
