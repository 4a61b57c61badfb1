#include "app/app.h"

#include "pictures/frame.h"
#include "pictures/panel.h"

namespace nivalo {

bool scanDue(monoClock::time_point lastScan, monoClock::time_point now) {
    if (lastScan == monoClock::time_point{}) return true;
    return now - lastScan > scanInterval;
}

void appCore::setPanelDpi(int64_t dpi) {
    panelDrawnScale = panelScale(dpi);
    refreshPanel();
}

void appCore::refreshPanel() {
    refreshImage(panelImage, current, panelDrawnScale);
}

bool appCore::click(int64_t y) {
    const bool quit = controlAction(y, current, activeScene ? &*activeScene : nullptr, panelDrawnScale);
    refreshPanel();
    return quit;
}

void appCore::surfaceMade(int64_t width, int64_t height) {
    tick.width = width;
    tick.height = height;
    activeScene = newScene(width, height, current.Mode);
    activeScene->setMonitors(monitors);
    tick.lastScan = monoClock::time_point{};
}

void appCore::setMonitors(std::span<const windowRect> list) {
    monitors.assign(list.begin(), list.end());
    if (activeScene) activeScene->setMonitors(monitors);
}

void appCore::surfaceLost() {
    tick.width = 0;
    tick.height = 0;
}

void appCore::startClock(monoClock::time_point now) {
    tick.lastFrame = now;
}

void appCore::setWatched(bool watched, monoClock::time_point now) {
    if (watched && !tick.watched) tick.lastFrame = now;
    tick.watched = watched;
}

tickStep appCore::beginTick(monoClock::time_point now) {
    if (!tick.watched) return tickStep::idle;
    // Measured on every tick, so that a pause or a fullscreen spell never becomes one long step.
    tick.dt = clampedSeconds(now - tick.lastFrame);
    tick.lastFrame = now;
    tick.now = now;
    if (current.Paused) return tickStep::hide;
    if (tick.width == 0 || !activeScene) return tickStep::idle;
    if (current.Mode != activeScene->mode) {
        activeScene = newScene(tick.width, tick.height, current.Mode);
        activeScene->setMonitors(monitors);
        tick.lastScan = monoClock::time_point{};
    }
    if (scanDue(tick.lastScan, now)) return tickStep::scan;
    return tick.fullscreen ? tickStep::hide : tickStep::draw;
}

tickStep appCore::scanned(std::span<const windowRect> windows, bool fullscreen) {
    activeScene->windows(windows);
    tick.lastScan = tick.now;
    tick.fullscreen = fullscreen;
    return fullscreen ? tickStep::hide : tickStep::draw;
}

region appCore::drawFrame(canvas& surface, bool alt, point cursor) {
    activeScene->advance(alt, current, tick.dt, cursor.x, cursor.y);
    draw(*activeScene, surface, current);
    return changed(surface);
}

} // namespace nivalo
