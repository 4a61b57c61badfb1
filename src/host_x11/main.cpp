// The X11 host: the weather over an X11 desktop. One thread: the loop waits for X events, the D-Bus
// buses' or the next frame tick, whichever comes first. The tray icon is the D-Bus tray item where
// a StatusNotifierWatcher takes it, and otherwise an XEmbed icon in the system tray. Ends with status 0 when
// "Выход" is chosen, when the control window is closed without a tray to hide in, on SIGINT/SIGTERM, when
// another copy runs or takes over; with status 1 and one line on stderr when it cannot run on or goes on no
// longer: no display, an unusable screen, the display lost, its windows destroyed by another program.

#include <poll.h>
#include <signal.h>

#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "app/desktop.h"
#include "host_x11/control.h"
#include "host_x11/control_dpi.h"
#include "host_x11/host.h"
#include "host_x11/overlay.h"
#include "host_x11/scan.h"
#include "host_x11/xcb.h"
#include "linux_dbus/bus.h"
#include "linux_dbus/menu_choices.h"
#include "pictures/panel.h"

namespace nivalo {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// For scripts/desktop-cost: with NIVALO_PRESENT_TALLY naming a file, what the frames presented so
// far is written there about once a second, as "frames rectangles pixels".
struct tallyFile {
    const char* path = std::getenv("NIVALO_PRESENT_TALLY");
    int64_t written = 0;

    void update(const presentTally& t) {
        if (path == nullptr || t.frames - written < 30) return;
        written = t.frames;
        const std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "w"), std::fclose);
        if (f)
            std::fprintf(f.get(), "%lld %lld %lld\n", static_cast<long long>(t.frames),
                         static_cast<long long>(t.rects), static_cast<long long>(t.pixels));
    }
};

struct x11App {
    xcbDisplay display;
    appCore core;
    overlayWindow overlay;
    controlWindow control;
    trayIcon tray;
    desktopBus bus;
    bool busTrayShown = false;   // as last seen
    bool busTrayClaimed = false; // as last seen
    desktopScan desktop;
    uint8_t fixesEvent = 0;
    uint8_t randrEvent = 0;                       // RandR's first event code; 0 without RandR
    std::vector<windowRect> monitors;             // as last handed to the core
    std::vector<windowRect> monitorsRead;         // scratch of readMonitors
    xcb_window_t resourceRoot = 0;                // the root holding RESOURCE_MANAGER: the first screen's
    int64_t panelDpi = 0;                         // the Xft.dpi the panel was last drawn at
    xcb_timestamp_t claimTime = XCB_CURRENT_TIME; // the server's time when the instance was claimed
    bool running = true;
    int status = 0; // the exit status
    tallyFile tallyOut;

    std::array<xcb_window_t, 2> ownWindows() const { return {overlay.window.id, control.window.id}; }

    // Start-up; false when the program is to end at once (the reason is printed).
    bool start();
    void loop();
    void handle(const xcb_generic_event_t& event);
    void onClientMessage(const xcb_client_message_event_t& message);
    void onSelection(const xcb_xfixes_selection_notify_event_t& notice);
    void resizeSurface(int64_t w, int64_t h);
    void watchMonitors();
    void watchRoots();
    int64_t desktopDpi() const;
    void followDpi();
    void updateMonitors();
    void closePanel();
    void followBus();
    void dockXembed();
    void showPanel(bool userAsked, xcb_timestamp_t time);
    void watchSelection(xcb_atom_t selection);
    bool claimInstance();
    void onSelectionRequest(const xcb_selection_request_event_t& request);
    // Ends the program with status 1 after printing "nivalo: <why>".
    void fail(const char* why);

    // The core's host calls (app/app.h).
    desktopView scanDesktop();
    pointerState pointer();
    void hideOverlay() { overlay.hide(); }
    void present(std::span<const region> rects) { overlay.present(rects); }
    canvas* makeSurface(int64_t w, int64_t h);
    void repaintPanel() { control.paint(core.panelImage); }
};

void x11App::fail(const char* why) {
    std::fprintf(stderr, "nivalo: %s\n", why);
    status = 1;
    running = false;
}

// A timestamp of the server's clock: the time of the PropertyNotify an empty append causes.
// Selections taken with a real time order racing claims the way ICCCM asks; other events that
// arrive meanwhile at start-up concern no one yet and are dropped.
xcb_timestamp_t serverTime(const xcbDisplay& d, xcb_window_t window, uint32_t usualEvents) {
    const uint32_t events[] = {usualEvents | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(d.c, window, XCB_CW_EVENT_MASK, events);
    xcb_change_property(d.c, XCB_PROP_MODE_APPEND, window, d.showPanel, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(d.c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* raw = xcb_wait_for_event(d.c)) {
        xcbPtr<xcb_generic_event_t> event(raw);
        if ((raw->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
        const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(*raw);
        if (notice.window != window) continue;
        time = notice.time;
        break;
    }
    const uint32_t restored[] = {usualEvents};
    xcb_change_window_attributes(d.c, window, XCB_CW_EVENT_MASK, restored);
    return time;
}

// The time of the user's action in the launcher that started this copy, or 0.
uint32_t launcherTime() {
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    return launchTime(id ? id : "", token ? token : "");
}

// The time of the user's action that started this copy: the launcher's, else the server's now.
xcb_timestamp_t startTime(const xcbDisplay& d) {
    const uint32_t launched = launcherTime();
    if (launched != 0) return launched;
    const ownedWindow probe(d.c, xcb_generate_id(d.c));
    xcb_create_window(d.c, 0, probe.id, d.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return serverTime(d, probe.id, 0);
}

// Asks the running instance, if any, to show its panel, with the time of this start. True when
// one was found.
bool handedToRunning(const xcbDisplay& d) {
    const xcb_window_t first = d.owner(d.instanceSelection);
    if (first == XCB_WINDOW_NONE) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = first;
    message.type = d.showPanel;
    message.data.data32[0] = startTime(d);
    xcb_send_event(d.c, 0, first, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // One reply from the server before the connection closes: the message has then been
    // delivered, where a disconnect right after the write could lose it.
    xcbPtr<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(d.c, xcb_get_input_focus(d.c), nullptr));
    return true;
}

// Takes this display's single-instance selection, the way a manager selection is taken: the
// claim carries a real timestamp and is checked afterwards. A copy that finds an owner, before
// or after its claim, hands over to it (it shows its panel) and ends; the owner that loses the
// selection later (SelectionClear) ends too, so one copy runs whatever the order of starts.
bool x11App::claimInstance() {
    claimTime = serverTime(display, control.window.id, controlWindow::events);
    xcb_set_selection_owner(display.c, control.window.id, display.instanceSelection, claimTime);
    if (display.owner(display.instanceSelection) == control.window.id) return true;
    handedToRunning(display);
    return false;
}

// Nobody can convert this selection: every request is refused at once, so an asking client
// never waits.
void x11App::onSelectionRequest(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = XCB_ATOM_NONE;
    xcb_send_event(display.c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
}

void x11App::watchSelection(xcb_atom_t selection) {
    xcb_xfixes_select_selection_input(display.c, control.window.id, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
}

bool x11App::start() {
    if (!display.open()) {
        fail("cannot open the X display");
        return false;
    }
    if (handedToRunning(display)) return false;
    if (!display.formatKnown) {
        fail("the screen's visual is not supported (it needs 16 or 32 bits a pixel, TrueColor)");
        return false;
    }
    core.current = loadSettings();
    resourceRoot = xcb_setup_roots_iterator(xcb_get_setup(display.c)).data->root;
    panelDpi = desktopDpi();
    core.setPanelDpi(panelDpi);
    if (!overlay.create(display) || !control.create(display, core.panelImage)) {
        fail("this display has no 32-bit visual or lacks the Shape or XFixes extension");
        return false;
    }
    if (!claimInstance()) return false;
    fixesEvent = xcb_get_extension_data(display.c, &xcb_xfixes_id)->first_event;
    watchSelection(display.compositorSelection);
    watchSelection(display.traySelection);
    watchRoots();
    watchMonitors();
    // Without a session bus XEmbed still gives a tray and the X selection one copy: nothing to say.
    bus.open(false);
    // GNOME Shell before 45 forgets the overlay's input shape with every picture Xwayland hands it.
    overlay.resizeEachFrame = overlay.onXwayland && mutterForgetsInputShape(bus.shellVersion());
    bus.startTray();
    bus.watchLock();
    busTrayClaimed = bus.trayClaimed();
    dockXembed();
    overlay.composited = display.owner(display.compositorSelection) != XCB_WINDOW_NONE;
    xcbPtr<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(display.c, xcb_get_geometry(display.c, display.root()), nullptr));
    if (!root) {
        fail("the X display went away");
        return false;
    }
    resizeSurface(root->width, root->height);
    if (!running) return false;
    updateMonitors();
    const uint32_t launched = launcherTime();
    control.show(false, launched != 0 ? launched : claimTime);
    core.startClock(monoClock::now());
    return true;
}

void x11App::resizeSurface(int64_t w, int64_t h) {
    if (core.screenChanged(*this, w, h)) {
        fail("cannot make a surface for this screen size");
        return;
    }
}

canvas* x11App::makeSurface(int64_t w, int64_t h) {
    return overlay.resize(w, h) ? &*overlay.surface : nullptr;
}

// The screen's size follows from the root's StructureNotify; a change of Xft.dpi (xrdb, a
// desktop's scaling setting) from a PropertyNotify of RESOURCE_MANAGER, which ICCCM keeps on the
// first screen's root.
void x11App::watchRoots() {
    const uint32_t property = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const uint32_t rootEvents[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   (resourceRoot == display.root() ? property : 0)};
    xcb_change_window_attributes(display.c, display.root(), XCB_CW_EVENT_MASK, rootEvents);
    if (resourceRoot != display.root()) {
        xcb_change_window_attributes(display.c, resourceRoot, XCB_CW_EVENT_MASK, &property);
    }
}

// Xft.dpi from RESOURCE_MANAGER as xrdb stores it (a STRING; a long list of resources read whole).
int64_t x11App::desktopDpi() const {
    constexpr uint32_t maxWords = 1 << 18; // 1 MiB of resources
    const auto reply = display.property(resourceRoot, XCB_ATOM_RESOURCE_MANAGER, maxWords);
    const propertyReply text = propertyOf(reply.get());
    if (text.type != XCB_ATOM_STRING || text.format != 8) return resourceDpi({});
    return resourceDpi(std::string_view(reinterpret_cast<const char*>(text.value.data()), text.value.size()));
}

// The desktop's DPI changed: the panel is drawn at the new one and the window takes its size.
void x11App::followDpi() {
    const int64_t dpi = desktopDpi();
    if (dpi == panelDpi) return;
    panelDpi = dpi;
    core.setPanelDpi(dpi);
    control.resize(core.panelImage, monitors, overlay.width, overlay.height);
}

// Outputs, their modes and positions announce themselves with RandR notices, each of which
// reads the monitors again at once.
void x11App::watchMonitors() {
    if (!hasExtension(display.c, &xcb_randr_id)) return;
    randrEvent = xcb_get_extension_data(display.c, &xcb_randr_id)->first_event;
    xcb_randr_select_input(display.c, display.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
}

// The root's origin is the overlay's, so RandR's rectangles are overlay pixels as they come.
void x11App::updateMonitors() {
    readMonitors(display, monitorsRead);
    if (monitorsRead == monitors) return;
    monitors.swap(monitorsRead);
    core.setMonitors(monitors);
}

void x11App::showPanel(bool userAsked, xcb_timestamp_t time) {
    control.show(userAsked, time);
    control.paint(core.panelImage);
}

void x11App::closePanel() {
    // Only an icon the user can see and click may keep the hidden panel reachable.
    if (core.closeRequested(tray.shown() || bus.trayShown()) == outcome::hidePanel) {
        control.hide();
    } else {
        running = false;
    }
}

// An XEmbed icon only where no watcher takes the D-Bus item: never two icons of one program.
void x11App::dockXembed() {
    if (bus.trayClaimed()) {
        tray.lose();
    } else {
        tray.dock(display);
    }
}

// A watcher that came takes the icon from the XEmbed tray; one that went gives it back, and the
// hidden panel comes back when no icon is left to click. A lock of the session idles the ticks.
// The tray menu's choices are carried out as the panel's rows, and its pause entry follows the
// setting whichever way it changed.
void x11App::followBus() {
    if (bus.showRequested) {
        bus.showRequested = false;
        showPanel(true, XCB_CURRENT_TIME); // the tray item's Activate carries no X time
    }
    if (followMenu(bus, core, *this) == outcome::quit) running = false;
    if (bus.trayClaimed() != busTrayClaimed) {
        busTrayClaimed = bus.trayClaimed();
        if (busTrayClaimed || !tray.docked()) dockXembed();
    }
    const bool shown = bus.trayShown();
    if (busTrayShown && !shown && !tray.shown() && !control.shown) showPanel(false, XCB_CURRENT_TIME);
    busTrayShown = shown;
    core.setWatched(!bus.locked(), monoClock::now());
}

void x11App::onClientMessage(const xcb_client_message_event_t& message) {
    if (message.type == display.showPanel) {
        showPanel(true, message.data.data32[0]); // the time of the second start
    } else if (message.type == display.ewmh.WM_PROTOCOLS && message.data.data32[0] == display.deleteWindow) {
        closePanel();
    } else if (message.type == display.manager && message.data.data32[1] == display.traySelection) {
        // A system tray started: move in.
        if (!tray.docked()) dockXembed();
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
            if (!control.shown && !bus.trayShown()) showPanel(false, XCB_CURRENT_TIME);
        } else if (notice.owner != tray.tray) {
            dockXembed();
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
    if (randrEvent != 0 &&
        (type == randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvent + XCB_RANDR_NOTIFY)) {
        updateMonitors();
        return;
    }
    tray.onEvent(event, display.xembed);
    switch (type) {
    case XCB_EXPOSE: {
        const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (e.window == control.window.id && e.count == 0) control.paint(core.panelImage);
        if (e.window == tray.icon.id && e.count == 0) tray.paint();
        // With a compositor an exposure means the window lost its contents; without one the
        // overlay has no pixels to lose, and the weather on the backdrop is drawn again where
        // the server repainted its background (a window moved away or closed).
        // The rows below the screen (Xwayland) show nothing: their exposure loses nothing.
        if (e.window == overlay.window.id && overlay.composited && e.y < overlay.height) core.contentsLost();
        if (e.window == overlay.backdrop.id)
            overlay.desktopExposed({e.x, e.y, e.x + e.width, e.y + e.height});
        break;
    }
    case XCB_BUTTON_RELEASE: {
        const auto& e = reinterpret_cast<const xcb_button_release_event_t&>(event);
        if (e.event == control.window.id && e.detail == 1) {
            if (core.click(*this, e.event_y) == outcome::quit) running = false;
        } else if (e.event == tray.icon.id) {
            showPanel(true, e.time);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (e.window == display.root() && (e.width != overlay.width || e.height != overlay.height)) {
            resizeSurface(e.width, e.height);
            if (running) updateMonitors();
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (control.onProperty(e)) break;
        if (e.window == resourceRoot && e.atom == XCB_ATOM_RESOURCE_MANAGER) followDpi();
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
        // Without its windows the program has no surface, selection or tray watch left.
        if (e.window == overlay.window.id || e.window == control.window.id) {
            fail("another program destroyed one of its windows");
        }
        break;
    }
    case XCB_SELECTION_CLEAR: {
        const auto& e = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        if (e.selection == display.instanceSelection) {
            // A copy that started meanwhile (or another program) took over this display.
            std::fputs("nivalo: another copy took over this display\n", stderr);
            running = false;
        }
        break;
    }
    case XCB_SELECTION_REQUEST:
        onSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
    case XCB_CLIENT_MESSAGE:
        onClientMessage(reinterpret_cast<const xcb_client_message_event_t&>(event));
        break;
    default:
        break;
    }
}

desktopView x11App::scanDesktop() {
    const auto own = ownWindows();
    desktop.run(display, overlay.window.id, own);
    // Monitors set by hand (xrandr --setmonitor) come with no notice: asked with every scan.
    updateMonitors();
    overlay.keepInPlace(desktop.topmostChild, desktop.bottommostChild);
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
    pollfd fds[1 + desktopBus::maxPollFds] = {{xcb_get_file_descriptor(display.c), POLLIN, 0}};
    while (running && !stopRequested && !display.broken()) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(display.c)) {
            xcbPtr<xcb_generic_event_t> event(raw);
            handle(*event);
        }
        bus.dispatch();
        followBus();
        if (!running || display.broken()) break;
        const auto now = monoClock::now();
        if (now >= next) {
            core.tick(*this, now);
            tallyOut.update(core.tally());
            next += frameInterval;
            if (next < now) next = now + frameInterval; // fell behind: no burst of catch-up frames
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        xcb_flush(display.c);
        pollfd busFds[desktopBus::maxPollFds];
        const size_t busCount = bus.pollFds(busFds);
        std::copy_n(busFds, busCount, fds + 1);
        poll(fds, static_cast<nfds_t>(1 + busCount), static_cast<int>(wait) + 1);
    }
    if (display.broken() && status == 0 && !stopRequested) fail("the connection to the X display was lost");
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
    return app.status;
}

} // namespace nivalo
