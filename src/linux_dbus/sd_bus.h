#pragma once
// Owners of sd-bus's handles and the few readers bus.cpp and tray.cpp share. sd-bus reports
// failures as negative errno values; nothing here throws.

#include <systemd/sd-bus.h>

#include <memory>

namespace nivalo {

struct busCloser {
    // Whatever was queued (a reply to a menu's Quit) still goes out before the connection closes.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using busPtr = std::unique_ptr<sd_bus, busCloser>;

// A slot's end takes what it holds off the bus: an object, a match, a pending call's callback.
struct slotCloser {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using slotPtr = std::unique_ptr<sd_bus_slot, slotCloser>;

struct messageCloser {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using messagePtr = std::unique_ptr<sd_bus_message, messageCloser>;

// An error filled in by a synchronous call, freed with it.
struct busError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    busError() = default;
    busError(const busError&) = delete;
    busError& operator=(const busError&) = delete;
    ~busError() { sd_bus_error_free(&e); }
};

// Reads a variant holding a boolean (a property's value): 1 and value set, 0 for a variant of
// another type (skipped), negative on a malformed message.
int readBoolVariant(sd_bus_message* m, bool& value);

} // namespace nivalo
