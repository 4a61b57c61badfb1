// The tray menu's items as hosts read them: captions in the panel's words, what a click on each
// does, the layout under each item, and the revision that tells hosts to read it again.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "linux_dbus/menu.h"

namespace nivalo {
namespace {

// Only the pause entry changes its caption between running and paused. The root, and ids such as 4
// or -1, have no caption and ignore clicks.
TEST(TrayMenu, EachEntrysCaptionAndWhatAClickOnItDoes) {
    struct item {
        int32_t id;
        std::string_view running, paused;
        menuChoice clicked;
    };
    const item items[] = {
        {1, "Показать окно", "Показать окно", menuChoice::showPanel},
        {2, "Пауза", "Продолжить", menuChoice::togglePause},
        {3, "Выход", "Выход", menuChoice::quit},
        {menuRootId, "", "", menuChoice::none},
        {4, "", "", menuChoice::none},
        {-1, "", "", menuChoice::none},
    };
    for (const item& it : items) {
        EXPECT_EQ(menuLabel(it.id, false), it.running) << it.id;
        EXPECT_EQ(menuLabel(it.id, true), it.paused) << it.id;
        EXPECT_EQ(menuEvent(it.id, "clicked"), it.clicked) << it.id;
        // Only the "clicked" event maps to a choice. Opening, closing, hovering and an empty name
        // all give `none`.
        for (const std::string_view other : {"opened", "closed", "hovered", ""})
            EXPECT_EQ(menuEvent(it.id, other), menuChoice::none) << it.id << " " << other;
        // Exactly the root and the three clickable entries exist.
        EXPECT_EQ(menuHas(it.id), it.id == menuRootId || it.clicked != menuChoice::none) << it.id;
    }
}

TEST(TrayMenu, TheRootHoldsTheEntriesDownToTheDepthAsked) {
    struct item {
        int32_t parent, depth;
        std::vector<int32_t> children;
    };
    // Depth 0 asks for no children, while -1 and 1 both return the three entries in order. An
    // entry, or an id that doesn't exist, has no children.
    const item items[] = {
        {menuRootId, -1, {1, 2, 3}},
        {menuRootId, 1, {1, 2, 3}},
        {menuRootId, 0, {}},
        {2, -1, {}},
        {7, -1, {}},
    };
    for (const item& it : items) {
        std::vector<int32_t> ids;
        for (const menuEntry& e : menuChildren(it.parent, it.depth)) ids.push_back(e.id);
        EXPECT_EQ(ids, it.children) << it.parent << " at depth " << it.depth;
    }
}

TEST(TrayMenu, PropertiesAskedForByName) {
    const std::vector<std::string_view> none, label{"label"}, others{"enabled", "visible"};
    // An empty name list means every property is wanted. Otherwise a property is wanted only if it
    // is named.
    EXPECT_TRUE(propertyWanted(none, "label")) << "no names asks for every property";
    EXPECT_TRUE(propertyWanted(label, "label"));
    EXPECT_FALSE(propertyWanted(others, "label"));
}

// `follow` returns true and advances the revision by one only when the paused flag actually
// changes. It starts unpaused, so following `false` first does nothing.
TEST(TrayMenu, TheRevisionMovesOnOnlyWhenThePauseCaptionChanges) {
    menuState menu;
    const uint32_t first = menu.revision;
    EXPECT_FALSE(menu.follow(false)) << "running from the start: nothing to tell";
    EXPECT_EQ(menu.revision, first);
    EXPECT_TRUE(menu.follow(true));
    // Repeating the same state doesn't advance the revision, so hosts aren't made to reread an
    // unchanged layout.
    EXPECT_FALSE(menu.follow(true)) << "told once per change, though the host says it every pass";
    EXPECT_TRUE(menu.follow(false));
    EXPECT_EQ(menu.revision, first + 2);
    EXPECT_FALSE(menu.paused);
}

} // namespace
} // namespace nivalo
