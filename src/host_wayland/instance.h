#pragma once
// One copy of the program per Wayland session: the well-known name org.nivalo.Nivalo on the
// session D-Bus. A second start finds the name taken, asks its owner to show its panel (method
// ShowPanel of the interface org.nivalo.Nivalo at /org/nivalo/Nivalo) and ends. Without a
// session bus the program runs anyway, alone or not. The bus is served from the host's own
// loop: poll fd() for events() and call dispatch().

#include <cstdint>
#include <memory>

namespace nivalo {

enum class busClaim : uint8_t {
    ours,       // the name is ours: this copy runs
    handedOver, // another copy owns it and was asked to show its panel: end quietly
    noBus,      // no session bus (or it refused): run without the name
};

struct sessionBus {
    bool showRequested = false; // a second start asked to show the panel; the host clears it

    sessionBus();
    ~sessionBus();
    sessionBus(const sessionBus&) = delete;
    sessionBus& operator=(const sessionBus&) = delete;

    busClaim claim();
    // The connection's file descriptor, or -1 without one, and what to poll it for.
    int fd() const;
    short events() const;
    // Serves what arrived; after a failure of the connection the bus is dropped quietly.
    void dispatch();

  private:
    struct record;
    std::unique_ptr<record> r;
};

} // namespace nivalo
