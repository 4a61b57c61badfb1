#pragma once
// The control window "Нивало" (an ordinary managed top-level window whose fixed 330 x 445
// client area shows the panel image) and its XEmbed tray icon, docked while a system tray owns
// _NET_SYSTEM_TRAY_S<screen>.

#include <cstdint>
#include <vector>

#include "draw/canvas.h"
#include "host_x11/xcb.h"

namespace nivalo {

struct controlWindow {
    const xcbDisplay* d = nullptr;
    ownedWindow window;
    ownedGC gc;
    bool shown = false;
    std::vector<uint8_t> rows; // PutImage scratch

    // Makes the window (hidden), with its title, fixed size and close protocol.
    bool create(const xcbDisplay& display);
    // Copies the panel image into the window.
    void paint(const canvas& image);
    // Maps the window and asks the window manager to bring it forward and focus it.
    void show();
    void hide();
};

struct trayIcon {
    const xcbDisplay* d = nullptr;
    ownedWindow icon;
    ownedGC gc;
    xcb_window_t tray = 0; // the tray that holds the icon, 0 while none does
    std::vector<uint8_t> rows;

    // Asks the tray that owns the selection, if any, to embed a new icon. False without a tray.
    bool dock(const xcbDisplay& display);
    // The tray went away or refused: the icon is dropped.
    void lose();
    bool docked() const { return tray != 0; }
    // Draws the icon at its current size.
    void paint();
};

} // namespace nivalo
