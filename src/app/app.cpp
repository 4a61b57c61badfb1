/*
 * Implements the core's steps that need no host; the header's tick calls beginTick, then scanned
 * when a scan is due, then drawFrame, all sharing the timing record. Clicks and rows go through
 * rowAction and then redraw the panel image. A new surface builds the kept layer, a new scene and
 * a whole present, in that order.
 */
#include "app/app.h"

#include "app/actions.h"
#include "app/desktop.h"
#include "pictures/frame.h"
#include "pictures/panel.h"

namespace nivalo {

bool scanDue(monoClock::time_point lastScan, monoClock::time_point now) {
    // startScene resets lastScan to this zero point, so a new scene scans on its first tick.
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

outcome appCore::applyClick(int64_t y) {
    return applyRow(rowAt(y, panelDrawnScale));
}

outcome appCore::applyRow(int64_t row) {
    const bool quit = rowAction(row, current, activeScene ? &*activeScene : nullptr);
    refreshPanel();
    return quit ? outcome::quit : outcome::carryOn;
}

outcome appCore::closeRequested(bool trayShown) const {
    return trayShown ? outcome::hidePanel : outcome::quit;
}

const char* appCore::surfaceSize(int64_t width, int64_t height) {
    // Cleared before the size check, so after a refused size no stale surface is drawn into.
    timing.surface = nullptr; // the host releases the old one first
    return screenSizeSupported(width, height) ? nullptr : errorScreenSize;
}

void appCore::surfaceMade(canvas* made) {
    timing.surface = made;
    still.make(made->w, made->h);
    startScene(made->w, made->h);
    presented.presentWhole();
}

void appCore::startScene(int64_t width, int64_t height) {
    activeScene = newScene(width, height, current.Mode);
    activeScene->setMonitors(monitors);
    timing.lastScan = monoClock::time_point{};
}

void appCore::setMonitors(std::span<const windowRect> rects) {
    monitors.assign(rects.begin(), rects.end());
    if (activeScene) activeScene->setMonitors(monitors);
}

void appCore::startClock(monoClock::time_point now) {
    timing.lastFrame = now;
}

void appCore::setWatched(bool watched, monoClock::time_point now) {
    // Restarting the frame clock on return keeps the first step short instead of the whole
    // unwatched span.
    if (watched && !timing.watched) timing.lastFrame = now;
    timing.watched = watched;
}

appCore::tickStep appCore::beginTick(monoClock::time_point now) {
    if (!timing.watched) return tickStep::idle;
    // Measured on every tick, so that a pause or a fullscreen spell never becomes one long step.
    timing.dt = clampedSeconds(now - timing.lastFrame);
    timing.lastFrame = now;
    timing.now = now;
    // Checked after the frame time is taken, so the tick after resuming steps only one period.
    if (current.Paused) return tickStep::hide;
    if (!timing.surface || !activeScene) return tickStep::idle;
    // The new scene also zeroes lastScan, so the scan follows in this same tick.
    if (current.Mode != activeScene->mode) startScene(timing.surface->w, timing.surface->h);
    if (scanDue(timing.lastScan, now)) return tickStep::scan;
    return timing.fullscreen ? tickStep::hide : tickStep::draw;
}

appCore::tickStep appCore::scanned(std::span<const windowRect> windows, bool fullscreen) {
    activeScene->windows(windows);
    // The scan is dated at the tick's time, not when the host answered.
    timing.lastScan = timing.now;
    timing.fullscreen = fullscreen;
    return fullscreen ? tickStep::hide : tickStep::draw;
}

std::span<const region> appCore::drawFrame(const pointerState& at) {
    activeScene->advance(at.alt, current, timing.dt, at.cursor.x, at.cursor.y);
    drawKept(*activeScene, still, *timing.surface, current);
    // Empty when nothing changed; tick then presents nothing.
    return presented.next(*timing.surface);
}

} // namespace nivalo
