/*
 * Answers the tray menu's questions from the fixed entry table alone: which ids exist, each
 * entry's caption for the current paused setting, what a host's event chooses, which children a
 * layout lists and whether a property was asked for. Each lookup is a linear search of
 * menuEntries, and menuState keeps the paused setting with the layout revision.
 */
#include "linux_dbus/menu.h"

#include <algorithm>

#include "pictures/panel.h"

namespace nivalo {

namespace {

const menuEntry* entryOf(int32_t id) {
    const auto* found =
        std::find_if(menuEntries.begin(), menuEntries.end(), [id](const menuEntry& e) { return e.id == id; });
    return found == menuEntries.end() ? nullptr : found;
}

} // namespace

bool menuHas(int32_t id) {
    return id == menuRootId || entryOf(id) != nullptr;
}

std::string_view menuLabel(int32_t id, bool paused) {
    const menuEntry* entry = entryOf(id);
    if (!entry) return {};
    switch (entry->choice) {
    case menuChoice::showPanel:
        return showPanelLabel;
    case menuChoice::togglePause:
        return pauseLabel(paused);
    case menuChoice::quit:
        return quitLabel;
    case menuChoice::none:
        break;
    }
    return {};
}

menuChoice menuEvent(int32_t id, std::string_view eventId) {
    const menuEntry* entry = entryOf(id);
    return entry && eventId == "clicked" ? entry->choice : menuChoice::none;
}

std::span<const menuEntry> menuChildren(int32_t parent, int32_t depth) {
    if (parent != menuRootId || depth == 0) return {};
    return menuEntries;
}

bool propertyWanted(std::span<const std::string_view> names, std::string_view name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// A repeat of the same setting returns false without touching the revision, so hosts are told only
// of real changes; e.g. follow(true), follow(true) from the start moves revision from 1 to 2 once.
bool menuState::follow(bool nowPaused) {
    if (nowPaused == paused) return false;
    paused = nowPaused;
    ++revision;
    return true;
}

} // namespace nivalo
