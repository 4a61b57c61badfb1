/*
 * A fake Wayland compositor that offers only a seat with a pointer runs on its own thread, and the
 * test connects a waylandClient to it. The test takes the seat away and offers a new one, checking
 * that the client drops the old seat and pointer, then binds the new seat and takes its pointer.
 * The main thread tells the compositor thread what to do by storing into `ask`, and settle() gives
 * each change up to a second of round trips to show.
 */
#include <gtest/gtest.h>

#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host_wayland/client.h"

namespace nivalo {
namespace {

namespace fs = std::filesystem;

// A compositor that offers nothing but a seat with a pointer, which the test takes away and
// offers anew. It runs on a thread of its own; the test asks it through `ask`.
struct seatOnly {
    // Requests the test stores into `ask`; the loop handles each one and then resets `ask` to
    // idle.
    enum : int { idle, removeSeat, addSeat, stop };
    wl_display* display = wl_display_create();
    wl_global* seat = nullptr;
    std::atomic<int> ask{idle};
    std::thread loop;

    static void getPointer(wl_client* c, wl_resource* seat, uint32_t id) {
        static const struct wl_pointer_interface pointerImpl {
            [](wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {},
                [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }
        };
        // The pointer gets the seat's bound version, because a child object has to share its
        // parent's version.
        wl_resource* p = wl_resource_create(c, &wl_pointer_interface, wl_resource_get_version(seat), id);
        wl_resource_set_implementation(p, &pointerImpl, nullptr, nullptr);
    }

    static void bindSeat(wl_client* c, void*, uint32_t version, uint32_t id) {
        static const struct wl_seat_interface seatImpl {
            getPointer, [](wl_client*, wl_resource*, uint32_t) {}, [](wl_client*, wl_resource*, uint32_t) {},
                [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }
        };
        wl_resource* r = wl_resource_create(c, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(r, &seatImpl, nullptr, nullptr);
        wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER);
    }

    std::string start() {
        // Version 5 is the highest seat version the client may bind. The same call is made again
        // on addSeat.
        seat = wl_global_create(display, &wl_seat_interface, 5, nullptr, bindSeat);
        const char* name = wl_display_add_socket_auto(display);
        loop = std::thread([this] {
            wl_event_loop* events = wl_display_get_event_loop(display);
            // exchange reads the request and clears it in one step, so each request is handled
            // once. A second store made before the thread reads the first would replace it, which
            // is why the test waits with settle() between stores.
            for (int a = ask.exchange(idle); a != stop; a = ask.exchange(idle)) {
                if (a == removeSeat) {
                    wl_global_destroy(seat);
                    seat = nullptr;
                } else if (a == addSeat) {
                    seat = wl_global_create(display, &wl_seat_interface, 5, nullptr, bindSeat);
                }
                // Flushing first sends out global removals and announcements queued by the step
                // above. The 5 ms dispatch timeout keeps the loop checking `ask` even when no
                // client is talking.
                wl_display_flush_clients(display);
                wl_event_loop_dispatch(events, 5);
            }
        });
        // A null name means no socket could be made; the test asserts against the resulting empty
        // string.
        return name ? name : "";
    }

    ~seatOnly() {
        // Stop is stored before the join so that the loop ends; the display is destroyed only
        // after that thread can no longer touch it.
        ask = stop;
        if (loop.joinable()) loop.join();
        wl_display_destroy(display);
    }
};

// Round trips until done() holds, at most a second's worth.
template <class F> bool settle(waylandClient& c, F done) {
    for (int i = 0; i < 100 && !done(); ++i) {
        if (wl_display_roundtrip(c.display.get()) < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The fake compositor sends no pointer events: a listener without handlers will do.
const wl_pointer_listener ignorePointer{};

TEST(WaylandClient, FollowsASeatThatGoesAndAnotherThatComes) {
    // The directory is per process, so parallel runs never share a socket. It is made owner-only,
    // as XDG runtime directories are.
    const fs::path runtime = fs::temp_directory_path() / ("nivalo-seat-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    {
        seatOnly server;
        const std::string socket = server.start();
        ASSERT_FALSE(socket.empty());
        setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        waylandClient c;
        c.pointerListener = &ignorePointer;
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(settle(c, [&] { return c.pointer != nullptr; })) << "the seat's pointer taken";
        const uint32_t first = c.seatName;
        server.ask = seatOnly::removeSeat;
        EXPECT_TRUE(settle(c, [&] { return !c.seat && !c.pointer; })) << "the seat and its pointer dropped";
        server.ask = seatOnly::addSeat;
        EXPECT_TRUE(settle(c, [&] { return c.pointer != nullptr; })) << "the new seat's pointer taken";
        // A global made again gets a fresh name, so an equal name would mean the client still
        // holds the old seat.
        EXPECT_NE(c.seatName, first);
        EXPECT_FALSE(c.broken());
    }
    fs::remove_all(runtime);
}

} // namespace
} // namespace nivalo
