#pragma once
// The control panel's click actions: what a click on each row does to the settings, the scene
// and the settings file. Which row a click hits is the panel's geometry (draw/panel.h).

#include <cstdint>

#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo {

// Handles a click at client y of the panel drawn at scale: changes current, calls the plow on
// active (may be null), saves. Returns true when the program is to end (Exit), which saves
// nothing.
bool controlAction(int64_t y, settings& current, scene* active, double scale = 1);
// The same for a row chosen by number (pictures/panel.h: panelRowPause, panelRowExit, ...), as the
// tray menu chooses them.
bool rowAction(int64_t row, settings& current, scene* active);

} // namespace nivalo
