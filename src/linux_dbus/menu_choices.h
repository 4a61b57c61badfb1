#pragma once
// The tray menu's choices as both Linux hosts carry them out: the ones the panel has rows for
// are those rows' actions.

#include "app/app.h"
#include "linux_dbus/bus.h"
#include "pictures/panel.h"

namespace nivalo {

// Carries out (and clears) the menu's pause and quit as clicks on the panel's pause and Exit
// rows: settings saved, the panel repainted. Then tells the bus the paused setting, so that the
// menu's caption follows it whichever way it changed. outcome::quit when the program is to end.
template <appHost Host> outcome followMenu(desktopBus& bus, appCore& core, Host& host) {
    outcome next = outcome::carryOn;
    if (bus.pauseToggleRequested) {
        bus.pauseToggleRequested = false;
        core.choose(host, panelRowPause);
    }
    if (bus.quitRequested) {
        bus.quitRequested = false;
        next = core.choose(host, panelRowExit);
    }
    bus.setPaused(core.current.Paused);
    return next;
}

} // namespace nivalo
