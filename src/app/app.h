#pragma once
// The application core that every host drives: the settings, the scene, the control panel's
// image and clicks, the frame tick, the overlay surface's making and what each frame presents.
// Portable: no platform header, no platform call. The core decides; a host only translates:
// it answers the core's questions about the desktop and carries out the core's few actions.
//
// The host contract (checked by the concept appHost). The core calls these members of the host
// it is given, only from inside its own calls below, never re-entrantly:
//   desktopView scanDesktop();          the windows topmost first in overlay pixels (the host
//                                       keeps the storage), and whether a fullscreen window is
//                                       in front
//   pointerState pointer();             the cursor in overlay pixels and whether Alt is held;
//                                       asked right before a frame is drawn into the surface
//   void hideOverlay();                 hide the overlay window (asked on every hidden tick)
//   void present(std::span<const region> rects);
//                                       hand these rectangles of the surface to the overlay
//                                       window (X11: as they are; Win32: their bounding box,
//                                       presentBounds) and show the window if it is hidden.
//                                       Never empty; the first one after a new surface or a
//                                       hideOverlay is the whole surface
//   canvas* makeSurface(int64_t w, int64_t h);
//                                       release the old surface, make one of w x h over the
//                                       screen and size the overlay window to it; null when it
//                                       cannot be had. It stays the core's until the next call
//   void repaintPanel();                repaint the control window from core.panelImage
//
// What a host calls, and when:
//   start-up:     core.current = loadSettings(); make the windows; core.setPanelDpi(the control
//                 window's DPI) and size its client area to core.panelImage; then
//                 if (const char* error = core.screenChanged(host, w, h)) show error and end;
//                 show the control window; core.startClock(now); start a frameInterval timer
//   timer:        core.tick(host, now)
//   screen size:  core.screenChanged(host, w, h) again (an error: show it and end)
//   monitors:     core.setMonitors(rects) whenever they change (overlay pixels; optional)
//   panel click:  if (core.click(host, clientY) == outcome::quit) end
//   panel close:  core.closeRequested(trayShown): outcome::hidePanel or outcome::quit
//   panel DPI:    core.setPanelDpi(dpi), resize the control window, repaint it
//   overlay lost what it showed (exposed, compositor changed, an update failed): core.contentsLost()
//   nobody can see the screen (locked, displays off) and back: core.setWatched(false/true, now)
// Ticks, clicks and screen changes are meant for after start-up made the first surface
// (core.started()); before that a tick idles.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/clock.h"
#include "app/present.h"
#include "draw/canvas.h"
#include "draw/kept.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo {

// The program's name: control window title, tray tip, error-box caption (UTF-8).
inline constexpr char appTitle[] = "Нивало";
// Texts of the start-up failures a host shows before ending (UTF-8).
inline constexpr char errorRegister[] = "Не удалось зарегистрировать окно.";
inline constexpr char errorCreate[] = "Не удалось создать окно.";
inline constexpr char errorScreenSize[] = "Неподдерживаемый размер рабочего стола.";
inline constexpr char errorSurface[] = "Не удалось создать прозрачный слой.";

// The timer period a host drives the ticks with.
inline constexpr std::chrono::milliseconds frameInterval{33};
// Shortest time between two desktop scans; a scan is due only when strictly more has passed.
inline constexpr std::chrono::milliseconds scanInterval{125};

// True when the desktop must be scanned again at now; the zero time point means never scanned.
bool scanDue(monoClock::time_point lastScan, monoClock::time_point now);

// The host's answer to a scan. windows stays valid until the host's next call.
struct desktopView {
    std::span<const windowRect> windows; // topmost first, overlay pixels
    bool fullscreen = false;             // a fullscreen window is in front: the overlay hides
};

// The host's answer about the pointer.
struct pointerState {
    point cursor;     // overlay pixels
    bool alt = false; // the Alt key is held
};

// What a host does after a click or a close request.
enum class outcome : uint8_t {
    carryOn,   // nothing more
    hidePanel, // hide the control window; the program runs on
    quit,      // end the program
};

template <typename H>
concept appHost = requires(H& host, std::span<const region> rects, int64_t size) {
    { host.scanDesktop() } -> std::same_as<desktopView>;
    { host.pointer() } -> std::same_as<pointerState>;
    host.hideOverlay();
    host.present(rects);
    { host.makeSurface(size, size) } -> std::same_as<canvas*>;
    host.repaintPanel();
};

struct appCore {
    settings current; // the user's choices; the panel changes and saves them
    // Absent until the first surface exists. Hosts never touch it; tools and tests may read it,
    // and a benchmark may put a prepared scene of the surface's size and mode in its place.
    std::optional<scene> activeScene;
    canvas panelImage; // the control window's whole client area, opaque

    // The control window's DPI (clamped to 96..480): panelImage is redrawn at dpi / 96 and
    // clicks are read at that scale. 96 until set.
    void setPanelDpi(int64_t dpi);
    // Redraws panelImage from current. The host then repaints the control window.
    void refreshPanel();
    // A click at client y of the control window: applies the row's action (settings saved,
    // plow called), redraws panelImage and has the host repaint it. quit for Exit, else carryOn.
    template <appHost Host> outcome click(Host& host, int64_t y);
    // The same for a row chosen elsewhere than on the panel (the tray menu's pause and quit), by
    // its number (pictures/panel.h).
    template <appHost Host> outcome choose(Host& host, int64_t row);
    // The user closed the control window: hidePanel while a tray icon can bring it back, quit
    // otherwise.
    outcome closeRequested(bool trayShown) const;

    // The screen is now width x height pixels (at start-up and whenever it changes): the host
    // makes a surface of that size and a new scene for the current mode starts on it, scanned
    // in the next tick. Returns null, or the text of the error to show before ending (size not
    // supported, no surface); ticks then idle.
    template <appHost Host> const char* screenChanged(Host& host, int64_t width, int64_t height);
    // The monitors in overlay pixels (ids ignored), at start and whenever they change: each gets
    // its own ground and sky, and nothing is shown where none is. Kept for the scenes made
    // later (a new mode, a new surface); an empty list means the whole surface, as does any
    // list that comes to that (scene/monitors.h).
    void setMonitors(std::span<const windowRect> rects);
    // True once a surface has been made and a scene runs on it.
    bool started() const { return activeScene.has_value(); }
    // The next frame draws its still scenery again from nothing, as the first frame of a new
    // surface does, instead of only what changed. The benchmarks measure whole frames with it.
    void forgetStill() { still.forget(); }
    // What the frames presented so far.
    const presentTally& tally() const { return presented.tally; }
    // The overlay window no longer shows the last frame presented: the next one goes whole.
    void contentsLost() { presented.presentWhole(); }

    // Starts the frame clock, so that the first tick's frame time is one timer period.
    void startClock(monoClock::time_point now);
    // Whether anyone can see the screen. While not, every tick is idle: nothing advances, is
    // drawn or presented. On return the frame clock restarts at now, so nothing jumps.
    void setWatched(bool watched, monoClock::time_point now);

    // One timer tick at now. Measures the frame time (clamped to 80 ms, also on ticks that end
    // early). Idle while nobody looks. Hides while paused. Without a surface, nothing more. A
    // changed mode gets a new scene. Scans the desktop when more than 125 ms passed since the
    // last scan (or the scene is new), and hides while the last scan found a fullscreen window.
    // Otherwise asks for the pointer, advances the scene, draws it into the surface and
    // presents what changed, if anything did.
    template <appHost Host> void tick(Host& host, monoClock::time_point now);

  private:
    enum class tickStep : uint8_t { idle, hide, scan, draw };
    // The steps of tick, in this order.
    tickStep beginTick(monoClock::time_point now);
    tickStep scanned(std::span<const windowRect> windows, bool fullscreen);
    std::span<const region> drawFrame(const pointerState& at);
    // The parts of click and screenChanged that need no host.
    outcome applyClick(int64_t y);
    outcome applyRow(int64_t row);
    const char* surfaceSize(int64_t width, int64_t height);
    void surfaceMade(canvas* made);
    void startScene(int64_t width, int64_t height);

    struct tickRecord {
        monoClock::time_point lastFrame{};
        monoClock::time_point lastScan{}; // the zero point: never scanned
        monoClock::time_point now{};      // the current tick's time
        double dt = 0;                    // the current tick's frame time, seconds
        canvas* surface = nullptr;        // the host's, while there is one
        bool fullscreen = false;          // the last scan found a fullscreen window in front
        bool watched = true;              // someone can see the screen
    };
    tickRecord timing;
    presentList presented;
    keptLayer still;                  // the frames' still scenery, made with each surface
    std::vector<windowRect> monitors; // as the host last said; empty: one screen
    double panelDrawnScale = 1;       // the scale panelImage is drawn and clicked at
};

template <appHost Host> outcome appCore::click(Host& host, int64_t y) {
    const outcome next = applyClick(y);
    host.repaintPanel();
    return next;
}

template <appHost Host> outcome appCore::choose(Host& host, int64_t row) {
    const outcome next = applyRow(row);
    host.repaintPanel();
    return next;
}

template <appHost Host> const char* appCore::screenChanged(Host& host, int64_t width, int64_t height) {
    if (const char* error = surfaceSize(width, height)) return error;
    canvas* made = host.makeSurface(width, height);
    if (!made) return errorSurface;
    surfaceMade(made);
    return nullptr;
}

template <appHost Host> void appCore::tick(Host& host, monoClock::time_point now) {
    tickStep step = beginTick(now);
    if (step == tickStep::scan) {
        const desktopView seen = host.scanDesktop();
        step = scanned(seen.windows, seen.fullscreen);
    }
    if (step == tickStep::hide) {
        host.hideOverlay();
        presented.presentWhole(); // the window shows nothing of the last frame once it is back
        return;
    }
    if (step != tickStep::draw) return;
    const std::span<const region> rects = drawFrame(host.pointer());
    if (!rects.empty()) host.present(rects);
}

} // namespace nivalo
