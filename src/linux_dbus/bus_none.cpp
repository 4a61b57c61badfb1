// desktopBus without a D-Bus library: there is never a bus, so no tray item, no single-instance
// name and no lock watch; every start runs.
#include "linux_dbus/bus.h"

namespace nivalo {

struct desktopBus::record {};

desktopBus::desktopBus() = default;
desktopBus::~desktopBus() = default;

busClaim desktopBus::open(bool) {
    return busClaim::noBus;
}

void desktopBus::startTray() {}
void desktopBus::watchLock() {}
void desktopBus::setPaused(bool) {}

bool desktopBus::trayShown() const {
    return false;
}

bool desktopBus::trayClaimed() const {
    return false;
}

bool desktopBus::locked() const {
    return false;
}

std::string desktopBus::shellVersion() {
    return {};
}

size_t desktopBus::pollFds(pollfd (&)[maxPollFds]) const {
    return 0;
}

void desktopBus::dispatch() {}

} // namespace nivalo
