// The Wayland host: the weather over a wlroots-family desktop (sway and the like). One thread: the
// loop waits for the compositor's events, the buses' or the next frame tick, whichever comes
// first. Ends when "Выход" is chosen, when the control window is closed while no tray shows the
// item, on SIGINT/SIGTERM, or when the compositor goes away.

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "app/desktop.h"
#include "host_wayland/client.h"
#include "host_wayland/control.h"
#include "host_wayland/host.h"
#include "host_wayland/overlay.h"
#include "host_wayland/window_source.h"
#include "linux_dbus/bus.h"
#include "linux_dbus/menu_choices.h"

namespace nivalo {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// No Wayland protocol tells a client where the pointer is or which keys are held: the cursor
// stays far off the overlay, so brushing off and Alt snowballs are off here.
constexpr point noCursor{-1e6, -1e6};

struct waylandApp {
    desktopBus bus;
    waylandClient client;
    appCore core;
    waylandOverlay overlay;
    waylandControl control;
    windowSource windows;
    bool running = true;
    int status = 0;
    bool trayWasShown = false;
    // The outputs the core was last told of, as monitors.
    std::vector<outputPlace> places;
    std::vector<outputPlace> placesNow;
    std::vector<windowRect> monitors;

    bool start();
    void loop();
    void followOutputs();
    void followMonitors(bool boundsChanged);
    void handleControl();
    void followControlScale();
    void followBus();
    bool waitForEvents(int timeoutMs);

    // The core's host calls (app/app.h).
    desktopView scanDesktop() {
        const swayDesktop& d = windows.scan(overlay.bounds.x, overlay.bounds.y);
        return {d.windows, d.fullscreen};
    }
    pointerState pointer() const { return {noCursor, false}; }
    void hideOverlay() {
        if (overlay.shown) overlay.hide();
    }
    void present(std::span<const region> rects) { overlay.present(rects); }
    // The overlay makes its canvas when the outputs change (followOutputs); this hands it over.
    canvas* makeSurface(int64_t, int64_t) { return overlay.canvasPixels ? &*overlay.canvasPixels : nullptr; }
    void repaintPanel() { control.paint(); }
};

bool waylandApp::start() {
    switch (bus.open(true)) {
    case busClaim::handedOver:
        return false; // the running copy shows its panel
    case busClaim::noBus:
        std::fputs("nivalo: no session D-Bus: no tray icon, and another copy of nivalo is not noticed\n",
                   stderr);
        break;
    case busClaim::ours:
        break;
    }
    if (!client.connect() || !client.overlayReady()) {
        status = 1;
        std::fputs("nivalo: the Wayland compositor cannot be reached or offers no layer shell\n", stderr);
        return false;
    }
    bus.startTray();
    bus.watchLock();
    windows = chooseWindowSource(std::getenv("SWAYSOCK"));
    core.current = loadSettings();
    core.refreshPanel();
    overlay.client = &client;
    if (!control.create(client, core.panelImage)) {
        std::fputs("nivalo: the Wayland compositor offers no xdg_wm_base for the control window\n", stderr);
        status = 1;
        return false;
    }
    followOutputs();
    core.startClock(monoClock::now());
    return true;
}

void waylandApp::followMonitors(bool boundsChanged) {
    client.places(placesNow);
    if (!boundsChanged && placesNow == places) return;
    places = placesNow;
    monitorRects(places, overlay.bounds, monitors);
    core.setMonitors(monitors);
}

void waylandApp::followOutputs() {
    if (!overlay.followOutputs()) {
        followMonitors(false);
        return;
    }
    const int64_t w = overlay.canvasPixels ? overlay.canvasPixels->w : overlay.bounds.width;
    const int64_t h = overlay.canvasPixels ? overlay.canvasPixels->h : overlay.bounds.height;
    // Without outputs the ticks idle until one comes; too large a layout is said once.
    if (core.screenChanged(*this, w, h) && overlay.bounds.width > 0)
        std::fputs("nivalo: the outputs together are too large for the overlay\n", stderr);
    followMonitors(true);
}

void waylandApp::handleControl() {
    if (bus.showRequested) {
        // Another start or the tray item asked for the panel.
        bus.showRequested = false;
        if (!control.shown()) control.create(client, core.panelImage);
    }
    if (followMenu(bus, core, *this) == outcome::quit) running = false;
    if (control.clicked) {
        control.clicked = false;
        if (core.click(*this, control.clickY) == outcome::quit) running = false;
    }
    if (control.closeAsked) {
        // Only an item the user can see and click may keep the hidden panel reachable.
        control.closeAsked = false;
        if (core.closeRequested(bus.trayShown()) == outcome::quit) {
            running = false;
        } else {
            control.destroy();
        }
    }
    followControlScale();
}

// The control window moved to outputs of another scale (or theirs changed): the panel is drawn
// again at the new one, after any click read at the old one. A paint that found both buffers
// still with the compositor is made up for here too.
void waylandApp::followControlScale() {
    if (!control.shown()) return;
    const int64_t wanted = control.wantedDpi();
    if (wanted != control.dpi) {
        core.setPanelDpi(wanted);
        control.dpi = wanted;
        control.paint();
    } else if (control.paintPending) {
        control.paint();
    }
}

// The tray item gone from sight (its watcher went away) brings a hidden panel back; a lock of
// the session idles the ticks until it ends.
void waylandApp::followBus() {
    const bool trayShown = bus.trayShown();
    if (trayWasShown && !trayShown && !control.shown()) control.create(client, core.panelImage);
    trayWasShown = trayShown;
    core.setWatched(!bus.locked(), monoClock::now());
}

// Reads and dispatches the compositor's events, waiting at most timeoutMs for them. False when
// the connection is lost.
bool waylandApp::waitForEvents(int timeoutMs) {
    wl_display* d = client.display.get();
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) return false;
    }
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(d);
        return false;
    }
    pollfd fds[1 + desktopBus::maxPollFds] = {{wl_display_get_fd(d), POLLIN, 0}};
    pollfd busFds[desktopBus::maxPollFds];
    const size_t busCount = bus.pollFds(busFds);
    std::copy_n(busFds, busCount, fds + 1);
    if (poll(fds, static_cast<nfds_t>(1 + busCount), timeoutMs) > 0 && (fds[0].revents & POLLIN)) {
        if (wl_display_read_events(d) < 0) return false;
    } else {
        wl_display_cancel_read(d);
        if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    }
    bus.dispatch();
    return wl_display_dispatch_pending(d) >= 0;
}

void waylandApp::loop() {
    auto next = monoClock::now();
    while (running && !stopRequested) {
        const auto now = monoClock::now();
        if (now >= next) {
            followOutputs();
            core.tick(*this, now);
            next += frameInterval;
            if (next < now) next = now + frameInterval; // fell behind: no burst of catch-up frames
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - monoClock::now()).count();
        if (!waitForEvents(static_cast<int>(std::clamp<int64_t>(wait, 0, 1000)) + 1)) {
            std::fputs("nivalo: the connection to the Wayland compositor was lost\n", stderr);
            status = 1;
            return;
        }
        followBus();
        handleControl();
    }
}

} // namespace

int runWaylandHost() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    waylandApp app;
    if (app.start()) app.loop();
    return app.status;
}

} // namespace nivalo
