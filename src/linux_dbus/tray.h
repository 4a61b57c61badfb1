#pragma once
// The tray item on the session bus: org.kde.StatusNotifierItem at /StatusNotifierItem, "Нивало"
// with the program's icon, and its menu, com.canonical.dbusmenu at the path its Menu property
// names (KDE's panel, GNOME's AppIndicator extension, Xfce's, waybar and swaybar read it).
// Activating the item shows the panel; the menu shows it, pauses or resumes, and quits. Both
// only set desktopBus's requests, which the host carries out from its loop.

#include <cstdint>
#include <string>
#include <vector>

#include "linux_dbus/bus.h"
#include "linux_dbus/menu.h"
#include "linux_dbus/sd_bus.h"

namespace nivalo {

struct trayExport {
    sd_bus* bus = nullptr;                     // the session bus, while exported
    desktopBus* requests = nullptr;            // what clicks and menu choices ask of the host
    std::string name;                          // the item's name on the bus
    std::vector<std::vector<uint8_t>> pixmaps; // the icon at each side of pixmapSides, ARGB
    menuState menu;
    slotPtr item;
    slotPtr menuObject;

    // Exports the item and its menu and takes the item's name: 0, or sd-bus's negative errno.
    int publish(sd_bus* session, desktopBus& asker);
    // The paused setting now: hosts showing the menu are told when the pause entry's caption
    // changed.
    void follow(bool paused);
    // Takes both objects off the bus (before the bus goes).
    void drop();
};

} // namespace nivalo
