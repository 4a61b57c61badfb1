/*
 * Serves the tray item and its menu over sd-bus. publish builds the icon pixmaps, exports a
 * StatusNotifierItem object and a dbusmenu object, both with this trayExport as userdata, and
 * requests a name carrying the process id. Property getters answer from fixed texts and those
 * pixmaps; method handlers turn activations and menu clicks into the request flags of the
 * desktopBus given to publish, which the host reads and clears after dispatch. follow announces
 * changes of the pause caption, and drop removes both objects so no handler runs afterwards.
 */
#include "linux_dbus/tray.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/app.h"
#include "pictures/icon.h"

namespace nivalo {

namespace {

// The Menu property hands hosts menuPath, so they reach the dbusmenu object from the item.
const char* const itemInterface = "org.kde.StatusNotifierItem";
const char* const itemPath = "/StatusNotifierItem";
const char* const menuInterface = "com.canonical.dbusmenu";
const char* const menuPath = "/StatusNotifierItem/Menu";

// The sides a tray host picks from: panels of 16 to 64 pixels, at scale 1 and 2.
constexpr int64_t pixmapSides[] = {16, 22, 24, 32, 48, 64};

// The userdata of both tables is the trayExport that publish registered, so each callback reads
// its state through this cast.
trayExport& exportOf(void* userdata) {
    return *static_cast<trayExport*>(userdata);
}

// --- the item ------------------------------------------------------------------------------------

struct itemText {
    // Compared with the property name sd-bus passes, so one getter serves every fixed text.
    std::string_view property;
    const char* value;
};

// Fixed texts; no themed icon name, since the build runs uninstalled as well.
constexpr itemText itemTexts[] = {
    {"Category", "ApplicationStatus"},
    {"Id", "nivalo"},
    {"Title", appTitle},
    {"Status", "Active"},
    {"IconName", ""},
    {"IconThemePath", ""},
    {"OverlayIconName", ""},
    {"AttentionIconName", ""},
    {"AttentionMovieName", ""},
};

// Looks the property up in itemTexts; a name missing there returns -ENOENT and the read fails.
int getText(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
            sd_bus_error*) {
    for (const itemText& text : itemTexts)
        if (text.property == property) return sd_bus_message_append(reply, "s", text.value);
    return -ENOENT;
}

// Writes one (width, height, ARGB bytes) struct per prepared pixmap, pairing pixmaps[i] with
// pixmapSides[i] because publish fills them in that order; e.g. the first struct is 16 by 16. The
// first failing append stops the loop and its error is returned.
int getIcon(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
            sd_bus_error*) {
    const trayExport& tray = exportOf(userdata);
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (size_t i = 0; r >= 0 && i < tray.pixmaps.size(); ++i) {
        const auto side = static_cast<int32_t>(pixmapSides[i]);
        const std::vector<uint8_t>& argb = tray.pixmaps[i];
        r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(reply, "ii", side, side);
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', argb.data(), argb.size());
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// An empty pixmap array: the element count 0.
int getNoIcon(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "a(iiay)", 0);
}

// No icon name, no pixmaps, the program's title as the tooltip title and an empty body.
int getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, appTitle, "");
}

// 0: the item names no window.
int getWindowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}

// Not a menu only: a left click activates the item (shows the panel), the menu is for the rest.
int getItemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                  sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

int getMenuPath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "o", menuPath);
}

// Any way of activating the item shows the panel, as any click on nivalo.exe's tray icon does; a
// tray that reads no menu calls ContextMenu on a right click, which shows it too.
int onActivate(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // Only sets the flag; the host acts on it after dispatch returns and clears it.
    exportOf(userdata).requests->showRequested = true;
    return sd_bus_reply_method_return(m, "");
}

// Scrolling is answered with an empty reply and changes nothing.
int onScroll(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// Declares each value unchanging for the object's life, so sd-bus sends no change notices for
// these properties.
constexpr uint64_t constant = SD_BUS_VTABLE_PROPERTY_CONST;

// Each property served by getText must have a row in itemTexts, or reading it fails with -ENOENT.
// The three activations share onActivate; the New* signals are declared but nothing in this file
// emits them.
const sd_bus_vtable itemTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", getText, 0, constant),
    SD_BUS_PROPERTY("Id", "s", getText, 0, constant),
    SD_BUS_PROPERTY("Title", "s", getText, 0, constant),
    SD_BUS_PROPERTY("Status", "s", getText, 0, constant),
    SD_BUS_PROPERTY("IconName", "s", getText, 0, constant),
    SD_BUS_PROPERTY("IconThemePath", "s", getText, 0, constant),
    SD_BUS_PROPERTY("OverlayIconName", "s", getText, 0, constant),
    SD_BUS_PROPERTY("AttentionIconName", "s", getText, 0, constant),
    SD_BUS_PROPERTY("AttentionMovieName", "s", getText, 0, constant),
    SD_BUS_PROPERTY("WindowId", "i", getWindowId, 0, constant),
    SD_BUS_PROPERTY("ItemIsMenu", "b", getItemIsMenu, 0, constant),
    SD_BUS_PROPERTY("Menu", "o", getMenuPath, 0, constant),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getIcon, 0, constant),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", getNoIcon, 0, constant),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", getNoIcon, 0, constant),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getToolTip, 0, constant),
    SD_BUS_METHOD_WITH_NAMES("Activate", "ii", SD_BUS_PARAM(x) SD_BUS_PARAM(y), "", , onActivate, 0),
    SD_BUS_METHOD_WITH_NAMES("SecondaryActivate", "ii", SD_BUS_PARAM(x) SD_BUS_PARAM(y), "", , onActivate, 0),
    SD_BUS_METHOD_WITH_NAMES("ContextMenu", "ii", SD_BUS_PARAM(x) SD_BUS_PARAM(y), "", , onActivate, 0),
    SD_BUS_METHOD_WITH_NAMES("Scroll", "is", SD_BUS_PARAM(delta) SD_BUS_PARAM(orientation), "", , onScroll,
                             0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL_WITH_NAMES("NewStatus", "s", SD_BUS_PARAM(status), 0),
    SD_BUS_VTABLE_END,
};

// --- the menu ------------------------------------------------------------------------------------

// Reads an array of strings; they stay valid while the message lives.
int readNames(sd_bus_message* m, std::vector<std::string_view>& names) {
    // Reads strings until sd_bus_message_read returns 0 at the array's end; the views point into
    // the message's buffer. An empty array leaves names empty, which propertyWanted takes as every
    // property.
    int r = sd_bus_message_enter_container(m, 'a', "s");
    const char* name = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(m, "s", &name)) > 0) names.emplace_back(name);
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

// An item's properties among those asked for: the root shows its entries as a submenu, an entry
// its caption (every other property at dbusmenu's defaults: enabled, visible, standard).
int appendProperties(sd_bus_message* m, int32_t id, bool paused, std::span<const std::string_view> names) {
    const bool root = id == menuRootId;
    const char* key = root ? "children-display" : "label";
    // Copied into a std::string for a terminated c_str; an unknown id gives an empty caption.
    const std::string value{root ? std::string_view{"submenu"} : menuLabel(id, paused)};
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    // An unwanted key leaves the dictionary empty but still opened and closed, so the item's
    // struct stays well formed.
    if (r >= 0 && propertyWanted(names, key)) r = sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// An item as GetLayout gives it: (id, properties, children as variants of the same).
int appendLayout(sd_bus_message* m, int32_t id, int32_t depth, bool paused,
                 std::span<const std::string_view> names) {
    // Opens the item's struct, appends id and properties, then an array of variants, each wrapping
    // a child laid out by recursion.
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(m, "i", id);
    if (r >= 0) r = appendProperties(m, id, paused, names);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    for (const menuEntry& child : menuChildren(id, depth)) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
        // A negative depth stays negative (every level); a positive one drops by one per level, so
        // depth 1 from the root lists the entries with empty children, and depth 0 lists the root
        // alone.
        if (r >= 0) r = appendLayout(m, child.id, depth < 0 ? depth : depth - 1, paused, names);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    // Closes the children array, then the item's struct.
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// sd_bus_error_setf returns a negative errno, so returning it fails the call with this InvalidArgs
// error.
int unknownItem(sd_bus_error* error, int32_t id) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", static_cast<int>(id));
}

// The reply is built here rather than with sd_bus_reply_method_return because appendLayout writes
// the nested tree piece by piece: revision first, then the tree from parent. A malformed request
// fails with the read's error, an unknown parent with InvalidArgs.
int onGetLayout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const trayExport& tray = exportOf(userdata);
    int32_t parent = 0, depth = 0;
    std::vector<std::string_view> names;
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r >= 0) r = readNames(m, names);
    if (r < 0) return r;
    if (!menuHas(parent)) return unknownItem(error, parent);
    sd_bus_message* raw = nullptr;
    r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    // Owns the reply from here, so every return below frees it.
    const messagePtr reply(raw);
    r = sd_bus_message_append(raw, "u", tray.menu.revision);
    if (r >= 0) r = appendLayout(raw, parent, depth, tray.menu.paused, names);
    // A null bus sends on the connection the reply belongs to.
    return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

// (id, properties) of each item asked for that exists; no ids asked: every item.
int appendGroup(sd_bus_message* reply, std::span<const int32_t> ids, bool paused,
                std::span<const std::string_view> names) {
    // With no ids, the root and then each entry in table order: 0, 1, 2, 3. Asked ids the menu
    // lacks are skipped, not reported, and a repeated id is listed each time.
    int r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    // Shares r with the enclosing function, so after the first failure each later item appends
    // nothing and that error is returned.
    const auto one = [&](int32_t id) {
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append(reply, "i", id);
        if (r >= 0) r = appendProperties(reply, id, paused, names);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    };
    if (ids.empty()) {
        one(menuRootId);
        for (const menuEntry& entry : menuEntries) one(entry.id);
    }
    for (const int32_t id : ids)
        if (menuHas(id)) one(id);
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int onGetGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const trayExport& tray = exportOf(userdata);
    const void* idData = nullptr;
    size_t idBytes = 0;
    std::vector<std::string_view> names;
    // Gives a pointer into the message and the array's length in bytes, not a count.
    int r = sd_bus_message_read_array(m, 'i', &idData, &idBytes);
    if (r >= 0) r = readNames(m, names);
    if (r < 0) return r;
    // Bytes to a count, e.g. 12 bytes to 3 ids.
    std::vector<int32_t> ids(idBytes / sizeof(int32_t));
    // Copies only when there are ids, so memcpy never receives the pointer of an empty array.
    if (!ids.empty()) std::memcpy(ids.data(), idData, ids.size() * sizeof(int32_t));
    sd_bus_message* raw = nullptr;
    r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    const messagePtr reply(raw);
    r = appendGroup(raw, ids, tray.menu.paused, names);
    return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

// Only an entry's label exists here: the root, unknown ids and every other name get InvalidArgs;
// the label goes back as a variant of type s.
int onGetProperty(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const trayExport& tray = exportOf(userdata);
    int32_t id = 0;
    const char* name = nullptr;
    const int r = sd_bus_message_read(m, "is", &id, &name);
    if (r < 0) return r;
    if (!menuHas(id) || id == menuRootId || std::string_view{name} != "label")
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no property %s of menu item %d", name,
                                 static_cast<int>(id));
    const std::string label{menuLabel(id, tray.menu.paused)};
    return sd_bus_reply_method_return(m, "v", "s", label.c_str());
}

// Sets the request flag matching the choice; none sets nothing. Flags are only set here, so two
// clicks before the host reads them count once.
void choose(desktopBus& requests, menuChoice choice) {
    switch (choice) {
    case menuChoice::showPanel:
        requests.showRequested = true;
        break;
    case menuChoice::togglePause:
        requests.pauseToggleRequested = true;
        break;
    case menuChoice::quit:
        requests.quitRequested = true;
        break;
    case menuChoice::none:
        break;
    }
}

int onEvent(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t id = 0;
    const char* event = nullptr;
    const int r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0) return r;
    // An unknown id fails the call; a known id with an event other than clicked succeeds and
    // chooses nothing.
    if (!menuHas(id)) return unknownItem(error, id);
    choose(*exportOf(userdata).requests, menuEvent(id, event));
    return sd_bus_reply_method_return(m, "");
}

// Several events at once; the ids the menu lacks come back.
int onEventGroup(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // Unlike Event, an unknown id does not fail the call: it is collected for the reply, and the
    // remaining events still run.
    std::vector<int32_t> unknown;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    // Entering a struct returns 0 after the last one, which ends the loop with r at 0 rather than
    // an error.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        int32_t id = 0;
        const char* event = nullptr;
        r = sd_bus_message_read(m, "is", &id, &event);
        // The event's data and timestamp are skipped unread.
        if (r >= 0) r = sd_bus_message_skip(m, "vu");
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) break;
        if (!menuHas(id)) unknown.push_back(id);
        choose(*exportOf(userdata).requests, menuEvent(id, event));
    }
    if (r < 0) return r;
    sd_bus_message* raw = nullptr;
    r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    const messagePtr reply(raw);
    // An empty unknown list gives an empty ai array.
    r = sd_bus_message_append_array(raw, 'i', unknown.data(), unknown.size() * sizeof(int32_t));
    return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

// The entries never change on opening: no host needs to read them again.
int onAboutToShow(sd_bus_message* m, void*, sd_bus_error*) {
    // false: nothing to read again.
    return sd_bus_reply_method_return(m, "b", 0);
}

int onAboutToShowGroup(sd_bus_message* m, void*, sd_bus_error*) {
    // Two empty arrays: no item needs an update and no id is in error.
    return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The dbusmenu protocol version this object reports.
    return sd_bus_message_append(reply, "u", 3u);
}

// One getter for two properties: TextDirection gets ltr, any other (here Status) gets normal.
int getMenuText(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "s",
                                 std::string_view{property} == "TextDirection" ? "ltr" : "normal");
}

// An empty array of icon theme paths.
int getNoPaths(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
}

// follow emits LayoutUpdated and sendCaption emits ItemsPropertiesUpdated; ItemActivationRequested
// is declared but sent nowhere in this file.
const sd_bus_vtable menuTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", getVersion, 0, constant),
    SD_BUS_PROPERTY("TextDirection", "s", getMenuText, 0, constant),
    SD_BUS_PROPERTY("Status", "s", getMenuText, 0, constant),
    SD_BUS_PROPERTY("IconThemePath", "as", getNoPaths, 0, constant),
    SD_BUS_METHOD_WITH_NAMES("GetLayout", "iias",
                             SD_BUS_PARAM(parentId) SD_BUS_PARAM(recursionDepth) SD_BUS_PARAM(propertyNames),
                             "u(ia{sv}av)", SD_BUS_PARAM(revision) SD_BUS_PARAM(layout), onGetLayout, 0),
    SD_BUS_METHOD_WITH_NAMES("GetGroupProperties", "aias", SD_BUS_PARAM(ids) SD_BUS_PARAM(propertyNames),
                             "a(ia{sv})", SD_BUS_PARAM(properties), onGetGroupProperties, 0),
    SD_BUS_METHOD_WITH_NAMES("GetProperty", "is", SD_BUS_PARAM(id) SD_BUS_PARAM(name), "v",
                             SD_BUS_PARAM(value), onGetProperty, 0),
    SD_BUS_METHOD_WITH_NAMES(
        "Event", "isvu", SD_BUS_PARAM(id) SD_BUS_PARAM(eventId) SD_BUS_PARAM(data) SD_BUS_PARAM(timestamp),
        "", , onEvent, 0),
    SD_BUS_METHOD_WITH_NAMES("EventGroup", "a(isvu)", SD_BUS_PARAM(events), "ai", SD_BUS_PARAM(idErrors),
                             onEventGroup, 0),
    SD_BUS_METHOD_WITH_NAMES("AboutToShow", "i", SD_BUS_PARAM(id), "b", SD_BUS_PARAM(needUpdate),
                             onAboutToShow, 0),
    SD_BUS_METHOD_WITH_NAMES("AboutToShowGroup", "ai", SD_BUS_PARAM(ids), "aiai",
                             SD_BUS_PARAM(updatesNeeded) SD_BUS_PARAM(idErrors), onAboutToShowGroup, 0),
    SD_BUS_SIGNAL_WITH_NAMES("ItemsPropertiesUpdated", "a(ia{sv})a(ias)",
                             SD_BUS_PARAM(updatedProps) SD_BUS_PARAM(removedProps), 0),
    SD_BUS_SIGNAL_WITH_NAMES("LayoutUpdated", "ui", SD_BUS_PARAM(revision) SD_BUS_PARAM(parent), 0),
    SD_BUS_SIGNAL_WITH_NAMES("ItemActivationRequested", "iu", SD_BUS_PARAM(id) SD_BUS_PARAM(timestamp), 0),
    SD_BUS_VTABLE_END,
};

// The pause entry's new caption.
int sendCaption(sd_bus* bus, int32_t id, bool paused) {
    // Built by hand: one updated item carrying only its label, then an empty removed-properties
    // array.
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_signal(bus, &raw, menuPath, menuInterface, "ItemsPropertiesUpdated");
    if (r < 0) return r;
    const messagePtr signal(raw);
    const std::string label{menuLabel(id, paused)};
    // The two 1s are the sizes sd_bus_message_append takes before an array's elements: one item,
    // one property.
    r = sd_bus_message_append(raw, "a(ia{sv})", 1, id, 1, "label", "s", label.c_str());
    if (r >= 0) r = sd_bus_message_append(raw, "a(ias)", 0);
    return r < 0 ? r : sd_bus_send(bus, raw, nullptr);
}

// Resets slot in every case, releasing any object it held before.
int exportObject(sd_bus* bus, slotPtr& slot, const char* path, const char* interface,
                 const sd_bus_vtable* table, void* userdata) {
    sd_bus_slot* raw = nullptr;
    const int r = sd_bus_add_object_vtable(bus, &raw, path, interface, table, userdata);
    slot.reset(raw);
    return r;
}

} // namespace

// The icon bytes are made once here for each side, so getIcon only copies them. The name carries
// the process id, keeping two processes on one bus apart. Any failing step undoes both exports
// through drop; the return is 0 or that step's negative errno. Registration with a watcher is not
// done here.
int trayExport::publish(sd_bus* session, desktopBus& asker) {
    bus = session;
    requests = &asker;
    pixmaps.clear();
    for (const int64_t side : pixmapSides) pixmaps.push_back(iconArgbBytes(side));
    name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    int r = exportObject(bus, item, itemPath, itemInterface, itemTable, this);
    if (r >= 0) r = exportObject(bus, menuObject, menuPath, menuInterface, menuTable, this);
    // Flags 0: no queueing and no replacement, so the request fails if the name is already owned.
    if (r >= 0) r = sd_bus_request_name(bus, name.c_str(), 0);
    if (r < 0) drop();
    return r < 0 ? r : 0;
}

// Hosts that read the layout again on LayoutUpdated (KDE's, GNOME's) and those that follow
// ItemsPropertiesUpdated (libdbusmenu's) both see the caption change.
void trayExport::follow(bool paused) {
    // Does nothing before publish, after drop, or when the setting is unchanged, so calling it on
    // every pass costs a comparison.
    if (!bus || !menu.follow(paused)) return;
    // Announces the new revision for the whole menu from the root; its result is not checked.
    sd_bus_emit_signal(bus, menuPath, menuInterface, "LayoutUpdated", "ui", menu.revision, menuRootId);
    // Finds the pause entry by its choice rather than a fixed id.
    for (const menuEntry& entry : menuEntries)
        if (entry.choice == menuChoice::togglePause) sendCaption(bus, entry.id, paused);
}

// Releasing the slots takes both objects off the bus; clearing bus stops follow from sending. The
// requested name and the pixmaps are left as they are.
void trayExport::drop() {
    menuObject.reset();
    item.reset();
    bus = nullptr;
}

} // namespace nivalo
