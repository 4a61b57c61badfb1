/*
 * Holds the settings, the scene and the panel image, and turns each tick into one step for the
 * host: hide, idle, scan or draw. The host calls surfaceMade once a surface exists, startClock
 * before the first beginTick, scanned after a scan step and drawFrame on a draw step, which
 * dereferences activeScene.
 */
#pragma once
// TEMPORARY stand-in for src/app's appCore until it lands on main; same names, same contract.

#include <span>

#include "draw/frame.h"
#include "draw/panel.h"
#include "main_windows/host_logic.h"
#include "scene/clock.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo {

enum class tickStep : uint8_t { idle, hide, scan, draw };

struct appCore {
    settings current;
    std::optional<scene> activeScene;
    canvas panelImage;
    monoClock::time_point lastFrame{}, lastScan{}, now{};
    double dt = 0;
    int64_t width = 0, height = 0;
    bool fullscreen = false;

    void refreshPanel() { refreshImage(panelImage, current); }
    bool click(int64_t y) {
        const bool end = controlAction(y, current, activeScene ? &*activeScene : nullptr);
        refreshPanel();
        return end;
    }
    void surfaceMade(int64_t w, int64_t h) {
        width = w;
        height = h;
        activeScene = newScene(w, h, current.Mode);
        lastScan = {};
    }
    void surfaceLost() { width = height = 0; }
    void startClock(monoClock::time_point t) { lastFrame = t; }
    tickStep beginTick(monoClock::time_point t) {
        now = t;
        // lastFrame moves on even when paused or idle, so the first frame after a pause sees no
        // long gap.
        dt = clampedSeconds(t - lastFrame);
        lastFrame = t;
        // Paused is checked first, so a paused program reports hide even without a surface.
        if (current.Paused) return tickStep::hide;
        if (width == 0 || !activeScene) return tickStep::idle;
        // A mode change rebuilds the scene at the current size and resets lastScan, as surfaceMade
        // does.
        if (current.Mode != activeScene->mode) {
            activeScene = newScene(width, height, current.Mode);
            lastScan = {};
        }
        if (scanDue(lastScan, now)) return tickStep::scan;
        return fullscreen ? tickStep::hide : tickStep::draw;
    }
    tickStep scanned(std::span<const windowRect> windows, bool full) {
        activeScene->windows(windows);
        lastScan = now;
        fullscreen = full;
        // A fullscreen window keeps the weather hidden until a later scan says otherwise.
        return fullscreen ? tickStep::hide : tickStep::draw;
    }
    region drawFrame(canvas& surface, bool alt, point cursor) {
        activeScene->advance(alt, current, dt, cursor.x, cursor.y);
        draw(*activeScene, surface, current);
        return changed(surface);
    }
};

} // namespace nivalo
