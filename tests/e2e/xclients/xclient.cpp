// xclient: small X clients that the X11 end-to-end tests set against nivalo, each a verb:
//
//   xclient exposures X Y W H      an ordinary window; prints "expose <seconds> <area>" per Expose
//   xclient thief                  takes nivalo's single-instance selection and keeps it
//   xclient ask                    asks nivalo's selection for TARGETS; exit 0 once answered
//   xclient tray never|destroy     a system tray that never embeds its icons, or destroys them
//   xclient destroy WINDOW         destroys another client's window (decimal or 0x id)
//   xclient fakewm FILL ROOT WINDOW...
//                                  a window manager's properties and nothing else: a stacking list
//                                  of FILL entries of its own check window, then the given windows
//                                  on top; with ROOT 1 the root is listed first and is the active
//                                  window
//
// Each prints "ready" once in place and then runs until it is ended (or, for ask, answered).
// Seconds are CLOCK_MONOTONIC, the clock of Python's time.monotonic().

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct freeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using reply = std::unique_ptr<T, freeDeleter>;

struct client {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    int screenNumber = 0;

    bool open() {
        c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) return false;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
        screen = it.data;
        return true;
    }
    ~client() {
        if (c) xcb_disconnect(c);
    }
    xcb_atom_t atom(const std::string& name) const {
        reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
        return r ? r->atom : 0;
    }
    xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t events) const {
        const xcb_window_t id = xcb_generate_id(c);
        const uint32_t values[] = {0x405060, events};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        return id;
    }
    // A server timestamp: the time of a PropertyNotify caused by an empty append.
    xcb_timestamp_t now(xcb_window_t w) const {
        const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, events);
        xcb_change_property(c, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            reply<xcb_generic_event_t> event(e);
            if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                return reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
            }
        }
        return XCB_CURRENT_TIME;
    }
    xcb_window_t owner(xcb_atom_t selection) const {
        reply<xcb_get_selection_owner_reply_t> r(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        return r ? r->owner : 0;
    }
    void setWindows(xcb_window_t w, xcb_atom_t name, const std::vector<xcb_window_t>& ids) const {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(ids.size()), ids.data());
    }
};

double seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ready() {
    std::puts("ready");
    std::fflush(stdout);
}

// Runs until the connection ends, handing each event to onEvent.
template <typename F> int serve(const client& x, F onEvent) {
    xcb_flush(x.c);
    while (xcb_generic_event_t* e = xcb_wait_for_event(x.c)) {
        reply<xcb_generic_event_t> event(e);
        onEvent(*e);
        xcb_flush(x.c);
    }
    return 0;
}

std::string instanceName(const client& x) {
    return "_NIVALO_INSTANCE_S" + std::to_string(x.screenNumber);
}

int exposures(const client& x, char** args) {
    const auto at = [&](int i) { return static_cast<int>(std::strtol(args[i], nullptr, 10)); };
    const xcb_window_t w =
        x.window(static_cast<int16_t>(at(0)), static_cast<int16_t>(at(1)), static_cast<uint16_t>(at(2)),
                 static_cast<uint16_t>(at(3)), XCB_EVENT_MASK_EXPOSURE);
    const char title[] = "exposures";
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
                        title);
    xcb_map_window(x.c, w);
    ready();
    return serve(x, [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7F) != XCB_EXPOSE) return;
        const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(e);
        std::printf("expose %.3f %d %d %d %d %d %d\n", seconds(), int{expose.width} * int{expose.height},
                    expose.x, expose.y, expose.width, expose.height, expose.count);
        std::fflush(stdout);
    });
}

int thief(const client& x) {
    const xcb_window_t w = x.window(0, 0, 1, 1, 0);
    const xcb_atom_t selection = x.atom(instanceName(x));
    xcb_set_selection_owner(x.c, w, selection, x.now(w));
    if (x.owner(selection) != w) return 1;
    ready();
    return serve(x, [](const xcb_generic_event_t&) {});
}

int ask(const client& x) {
    const xcb_window_t w = x.window(0, 0, 1, 1, 0);
    const xcb_atom_t into = x.atom("_XCLIENT_ANSWER");
    xcb_convert_selection(x.c, w, x.atom(instanceName(x)), x.atom("TARGETS"), into, x.now(w));
    ready();
    xcb_flush(x.c);
    while (xcb_generic_event_t* e = xcb_wait_for_event(x.c)) {
        reply<xcb_generic_event_t> event(e);
        if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
        std::printf("answered property %u\n", reinterpret_cast<xcb_selection_notify_event_t*>(e)->property);
        return 0;
    }
    return 1;
}

int tray(const client& x, std::string_view how) {
    const xcb_window_t w = x.window(0, 0, 1, 1, 0);
    const xcb_atom_t selection = x.atom("_NET_SYSTEM_TRAY_S" + std::to_string(x.screenNumber));
    const xcb_atom_t opcode = x.atom("_NET_SYSTEM_TRAY_OPCODE");
    const xcb_timestamp_t time = x.now(w);
    xcb_set_selection_owner(x.c, w, selection, time);
    if (x.owner(selection) != w) return 1;
    // The manager announcement that makes waiting icons dock.
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = x.screen->root;
    manager.type = x.atom("MANAGER");
    manager.data.data32[0] = time;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = w;
    xcb_send_event(x.c, 0, x.screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&manager));
    ready();
    return serve(x, [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7F) != XCB_CLIENT_MESSAGE) return;
        const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(e);
        if (m.type != opcode || m.data.data32[1] != 0) return;
        const xcb_window_t icon = m.data.data32[2];
        std::printf("dock %u\n", icon);
        std::fflush(stdout);
        if (how == "destroy") xcb_destroy_window(x.c, icon);
    });
}

int destroy(const client& x, const char* id) {
    xcb_destroy_window(x.c, static_cast<xcb_window_t>(std::strtoul(id, nullptr, 0)));
    reply<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    return done ? 0 : 1;
}

int fakeWm(const client& x, int fill, bool rootActive, char** ids, int count) {
    const xcb_window_t check = x.window(-10, -10, 1, 1, 0);
    const xcb_atom_t checkName = x.atom("_NET_SUPPORTING_WM_CHECK");
    x.setWindows(check, checkName, {check});
    x.setWindows(x.screen->root, checkName, {check});
    std::vector<xcb_window_t> stacking(static_cast<size_t>(fill), check);
    if (rootActive) stacking.insert(stacking.begin(), x.screen->root);
    for (int i = 0; i < count; ++i)
        stacking.push_back(static_cast<xcb_window_t>(std::strtoul(ids[i], nullptr, 0)));
    x.setWindows(x.screen->root, x.atom("_NET_CLIENT_LIST_STACKING"), stacking);
    if (rootActive) x.setWindows(x.screen->root, x.atom("_NET_ACTIVE_WINDOW"), {x.screen->root});
    ready();
    return serve(x, [](const xcb_generic_event_t&) {});
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view verb = argc > 1 ? argv[1] : "";
    client x;
    if (!x.open()) {
        std::fputs("xclient: no display\n", stderr);
        return 2;
    }
    if (verb == "exposures" && argc == 6) return exposures(x, argv + 2);
    if (verb == "thief") return thief(x);
    if (verb == "ask") return ask(x);
    if (verb == "tray" && argc == 3) return tray(x, argv[2]);
    if (verb == "destroy" && argc == 3) return destroy(x, argv[2]);
    if (verb == "fakewm" && argc >= 4) {
        return fakeWm(x, std::atoi(argv[2]), std::string_view(argv[3]) == "1", argv + 4, argc - 4);
    }
    std::fputs("usage: xclient exposures X Y W H | thief | ask | tray never|destroy | destroy ID | "
               "fakewm FILL ROOT ID...\n",
               stderr);
    return 2;
}
