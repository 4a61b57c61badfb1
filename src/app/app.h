#pragma once
// The application core that every host drives: the settings, the scene, the control panel's
// image and clicks, and the frame tick's decisions. Portable: no platform header, no platform
// call. A host only answers the core's questions (the desktop's windows, the cursor, Alt) and
// shows pixels; it owns the windows and the overlay surface, whose pixels the core draws into.
//
// Start-up, in this order (each host):
//   1. settings: core.current = loadSettings();
//   2. the windows, then core.setPanelDpi(the control window's DPI), which draws
//      core.panelImage; size the control window's client area to the image and show it there;
//   3. the overlay surface over the screen (screenSizeSupported first), then
//      core.surfaceMade(width, height): the first scene; on failure show the error text and end;
//   4. show the control window; core.startClock(now); start the ~33 ms timer.
// After step 3, and whenever the monitors change: core.setMonitors(the monitors in overlay
// pixels).
// A screen change repeats step 3 (core.surfaceLost() while there is no surface). The control
// window moved to a monitor of another scale: core.setPanelDpi again, resize, repaint.
// While nobody can see the screen (session locked, displays off): core.setWatched(false, now);
// ticks are idle until core.setWatched(true, now), which restarts the frame clock.
//
// One timer tick:
//   tickStep step = core.beginTick(now);
//   if (step == tickStep::scan) step = core.scanned(windowsTopmostFirst, fullscreen);
//   if (step == tickStep::hide) hide the overlay;
//   if (step == tickStep::draw) { region r = core.drawFrame(surface, alt, cursor);
//                                  present r of the surface; show the overlay if hidden; }
//
// A click on the control window at client y (physical pixels): if (core.click(y)) end the
// program; in either case repaint the control window from core.panelImage.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "draw/canvas.h"
#include "scene/clock.h"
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

// What the host does next in a tick.
enum class tickStep : uint8_t {
    idle, // nothing this tick (no surface, or nobody looks); leave the overlay as it is
    hide, // hide the overlay; the tick ends here
    scan, // list the desktop's windows topmost first, decide fullscreen, hand both to scanned()
    draw, // read the cursor and Alt, call drawFrame, present the region it returns, show
};

struct appCore {
    settings current;                 // the user's choices; the panel changes and saves them
    std::optional<scene> activeScene; // absent until the first surface exists
    canvas panelImage;                // the control window's whole client area, opaque

    // The control window's DPI (clamped to 96..480): panelImage is redrawn at dpi / 96 and
    // clicks are read at that scale. 96 until set.
    void setPanelDpi(int64_t dpi);
    // Redraws panelImage from current. The host then repaints the control window.
    void refreshPanel();
    // A click at client y of the control window: applies the row's action (settings saved,
    // plow called), redraws panelImage. True when the program is to end (Exit).
    bool click(int64_t y);

    // A surface of width x height pixels now exists (size already checked): a new scene for
    // the current mode, scanned in the next tick.
    void surfaceMade(int64_t width, int64_t height);
    // The surface is gone (failed re-creation): ticks are idle until surfaceMade.
    void surfaceLost();
    // The monitors in overlay pixels (ids ignored), at start and whenever they change: each gets
    // its own ground and sky, and nothing is shown where none is. Kept for the scenes made
    // later (a new mode, a new surface); an empty list means the whole surface, as does any
    // list that comes to that (scene/monitors.h).
    void setMonitors(std::span<const windowRect> monitors);

    // Starts the frame clock, so that the first tick's frame time is one timer period.
    void startClock(monoClock::time_point now);
    // Whether anyone can see the screen. While not, every tick is idle: nothing advances, is
    // drawn or presented. On return the frame clock restarts at now, so nothing jumps.
    void setWatched(bool watched, monoClock::time_point now);
    // First step of a tick at now: measures the frame time (clamped to 80 ms, also when the
    // tick ends early), hides while paused, makes a new scene when the mode changed (scanned in
    // this tick), and asks for a scan when more than 125 ms passed since the last one. Returns
    // hide while the last scan found a fullscreen window.
    tickStep beginTick(monoClock::time_point now);
    // The desktop as the host sees it, after beginTick asked for it: windows topmost first, in
    // overlay pixels (the list is not kept), and whether a fullscreen window is in front.
    // Returns hide or draw.
    tickStep scanned(std::span<const windowRect> windows, bool fullscreen);
    // After beginTick or scanned said draw: advances the scene with the frame time, Alt and the
    // cursor in overlay pixels, draws it into surface (the screen's size) and returns what
    // changed there since the previous frame, for the host to present.
    region drawFrame(canvas& surface, bool alt, point cursor);

  private:
    struct tickRecord {
        monoClock::time_point lastFrame{};
        monoClock::time_point lastScan{}; // the zero point: never scanned
        monoClock::time_point now{};      // the current tick's time
        double dt = 0;                    // the current tick's frame time, seconds
        int64_t width = 0;                // the surface's size; 0 while there is none
        int64_t height = 0;
        bool fullscreen = false; // the last scan found a fullscreen window in front
        bool watched = true;     // someone can see the screen
    };
    tickRecord tick;
    std::vector<windowRect> monitors; // the last reported, for every new scene
    double panelDrawnScale = 1;       // the scale panelImage is drawn and clicked at
};

} // namespace nivalo
