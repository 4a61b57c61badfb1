#pragma once
// The tray item's menu as com.canonical.dbusmenu describes it, without a bus call: its items, their
// captions in the panel's words, what choosing each does, and the revision hosts follow. The bus
// side (tray.cpp) only writes these into messages.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nivalo {

// What choosing an entry asks of the host.
enum class menuChoice : uint8_t {
    none,
    showPanel,   // show the control window
    togglePause, // pause or resume, as a click on the panel's pause row
    quit,        // end the program, as the panel's Exit row
};

// One entry: its dbusmenu id and what choosing it does.
struct menuEntry {
    int32_t id;
    menuChoice choice;
};

// The root item holds the entries; it has no caption and does nothing.
inline constexpr int32_t menuRootId = 0;
// The entries, top to bottom.
inline constexpr std::array<menuEntry, 3> menuEntries{{
    {1, menuChoice::showPanel},
    {2, menuChoice::togglePause},
    {3, menuChoice::quit},
}};

// Whether the menu has an item of this id (the root or an entry).
bool menuHas(int32_t id);
// The caption of item id while the weather is paused or not; empty for the root and unknown ids.
std::string_view menuLabel(int32_t id, bool paused);
// What a host's Event on item id asks for: "clicked" on an entry chooses it; any other event
// (opened, closed, hovered) and any other item choose nothing.
menuChoice menuEvent(int32_t id, std::string_view eventId);
// The children GetLayout lists under item parent down to depth levels (-1: every level, 0: the
// item alone): the entries under the root, nothing under an entry.
std::span<const menuEntry> menuChildren(int32_t parent, int32_t depth);
// Whether a host that asked for these property names (none: every property) wants name.
bool propertyWanted(std::span<const std::string_view> names, std::string_view name);

// The menu's layout revision: it moves on whenever a caption changes, so that hosts read it again.
struct menuState {
    uint32_t revision = 1;
    bool paused = false;

    // Follows the paused setting; true when the pause entry's caption changed.
    bool follow(bool nowPaused);
};

} // namespace nivalo
