// nivalo_test_pointer: real input for the end-to-end tests on a Wayland compositor, through the
// compositor's own test input: a wlroots virtual pointer (zwlr_virtual_pointer_v1, sway) or KWin's
// fake input (org_kde_kwin_fake_input, offered only to a program that a desktop file lists with
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input). One device stays connected for the whole run
// (sway 1.7 crashes when a virtual pointer goes away in the middle of a gesture). Reads commands
// from stdin, one a line, and answers "ok" once the compositor has seen them:
//
//   extent W H     the layout's size, which a virtual pointer's positions are relative to (default
//                  1920 1080); fake input takes positions in the layout as they are
//   move X Y       puts the pointer at (X, Y)
//   click X Y      moves there, presses and releases the left button
//   rclick X Y     the same with the right button (a tray item's menu)
//   press / release  the left button where the pointer is

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "wayland/fake-input.h"
#include "wayland/wlr-virtual-pointer-unstable-v1.h"

namespace {

struct globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    org_kde_kwin_fake_input* fake = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* g = static_cast<globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        g->fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
    }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// The one input device, of whichever kind the compositor offers.
struct device {
    zwlr_virtual_pointer_v1* wlr = nullptr;
    org_kde_kwin_fake_input* kde = nullptr;
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t eventTime = 1;

    void moveTo(uint32_t x, uint32_t y) {
        if (kde) {
            org_kde_kwin_fake_input_pointer_motion_absolute(kde, wl_fixed_from_int(int(x)),
                                                            wl_fixed_from_int(int(y)));
            return;
        }
        zwlr_virtual_pointer_v1_motion_absolute(wlr, eventTime++, x, y, width, height);
        zwlr_virtual_pointer_v1_frame(wlr);
    }

    void button(uint32_t state, uint32_t which = BTN_LEFT) {
        if (kde) {
            org_kde_kwin_fake_input_button(kde, which, state);
            return;
        }
        zwlr_virtual_pointer_v1_button(wlr, eventTime++, which, state);
        zwlr_virtual_pointer_v1_frame(wlr);
    }
};

// Carries out one command line; false when the connection is lost.
bool perform(device& d, wl_display* display, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    uint32_t x = 0, y = 0;
    words >> verb >> x >> y;
    if (verb == "extent") {
        d.width = x;
        d.height = y;
    } else if (verb == "move" || verb == "click" || verb == "rclick") {
        d.moveTo(x, y);
        if (verb != "move") {
            const uint32_t which = verb == "click" ? BTN_LEFT : BTN_RIGHT;
            wl_display_roundtrip(display);
            d.button(WL_POINTER_BUTTON_STATE_PRESSED, which);
            wl_display_roundtrip(display);
            d.button(WL_POINTER_BUTTON_STATE_RELEASED, which);
        }
    } else if (verb == "press") {
        d.button(WL_POINTER_BUTTON_STATE_PRESSED);
    } else if (verb == "release") {
        d.button(WL_POINTER_BUTTON_STATE_RELEASED);
    }
    return wl_display_roundtrip(display) >= 0;
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("pointer: no Wayland display\n", stderr);
        return 1;
    }
    globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    wl_display_roundtrip(display);
    device d;
    if (g.manager) {
        d.wlr = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    } else if (g.fake) {
        // KWin takes fake input only from a client that says who it is.
        d.kde = g.fake;
        org_kde_kwin_fake_input_authenticate(d.kde, "nivalo tests", "real clicks for the end-to-end tests");
    } else {
        std::fputs("pointer: the compositor offers neither a virtual pointer nor fake input\n", stderr);
        return 1;
    }
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        if (!perform(d, display, line)) return 1;
        std::cout << "ok" << std::endl;
    }
    // Stdin closed: the test is over, no gesture is under way.
    if (d.wlr) zwlr_virtual_pointer_v1_destroy(d.wlr);
    if (g.manager) zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.fake) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(g.fake));
    if (g.seat) wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
