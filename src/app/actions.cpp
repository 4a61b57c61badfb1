/*
 * Maps a panel click to a row at the panel's drawn scale, changes the settings for that row and
 * saves them; Exit saves nothing.
 */
#include "app/actions.h"

#include <algorithm>

#include "pictures/panel.h"

namespace nivalo {

bool controlAction(int64_t y, settings& current, scene* active, double scale) {
    return rowAction(rowAt(y, scale), current, active);
}

bool rowAction(int64_t row, settings& current, scene* active) {
    // Rows outside 0..panelRowExit change and save nothing.
    if (row < 0 || row > panelRowExit) return false;
    if (row == panelRowExit) return true;
    if (row < modeCount) {
        current.Mode = row;
        current.Paused = false; // choosing a mode always resumes
    } else if (row == panelRowPause) {
        current.Paused = !current.Paused;
    } else if (row == panelRowDensity) {
        // Density cycles 0, 1, 2, 0; a stored 5 is clamped to 2 and becomes 0.
        current.Density = (std::clamp<int64_t>(current.Density, 0, 2) + 1) % 3;
    } else if (row == panelRowExtras) {
        current.Scenes = !current.Scenes;
    } else if (row == panelRowPlow && current.Mode == modeSnow && !current.Paused && active != nullptr) {
        active->callPlow(true);
    }
    current.save();
    return false;
}

} // namespace nivalo
