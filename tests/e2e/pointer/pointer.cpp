// nivalo_test_pointer: real pointer input for the end-to-end tests on a wlroots compositor, through
// one virtual pointer (zwlr_virtual_pointer_v1) that stays connected for the whole run (sway 1.7
// crashes when a virtual pointer goes away in the middle of a gesture). Reads commands from
// stdin, one a line, and answers "ok" once the compositor has seen them:
//
//   extent W H     the layout's size, which absolute positions are relative to (default 1920 1080)
//   move X Y       puts the pointer at (X, Y)
//   click X Y      moves there, presses and releases the left button
//   press / release  the left button where the pointer is

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "wayland/wlr-virtual-pointer-unstable-v1.h"

namespace {

struct globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

uint32_t eventTime = 1;

void button(zwlr_virtual_pointer_v1* p, uint32_t state) {
    zwlr_virtual_pointer_v1_button(p, eventTime++, BTN_LEFT, state);
    zwlr_virtual_pointer_v1_frame(p);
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
    if (!g.manager) {
        std::fputs("pointer: the compositor offers no virtual pointer\n", stderr);
        return 1;
    }
    zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    uint32_t width = 1920, height = 1080;
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        uint32_t x = 0, y = 0;
        words >> verb >> x >> y;
        if (verb == "extent") {
            width = x;
            height = y;
        } else if (verb == "move" || verb == "click") {
            zwlr_virtual_pointer_v1_motion_absolute(p, eventTime++, x, y, width, height);
            zwlr_virtual_pointer_v1_frame(p);
            if (verb == "click") {
                wl_display_roundtrip(display);
                button(p, WL_POINTER_BUTTON_STATE_PRESSED);
                wl_display_roundtrip(display);
                button(p, WL_POINTER_BUTTON_STATE_RELEASED);
            }
        } else if (verb == "press") {
            button(p, WL_POINTER_BUTTON_STATE_PRESSED);
        } else if (verb == "release") {
            button(p, WL_POINTER_BUTTON_STATE_RELEASED);
        }
        if (wl_display_roundtrip(display) < 0) return 1;
        std::cout << "ok" << std::endl;
    }
    // Stdin closed: the test is over, no gesture is under way.
    zwlr_virtual_pointer_v1_destroy(p);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.seat) wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
