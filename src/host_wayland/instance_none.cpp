// sessionBus without a D-Bus library: there is never a bus, and every start runs.
#include "host_wayland/instance.h"

namespace nivalo {

struct sessionBus::record {};

sessionBus::sessionBus() = default;
sessionBus::~sessionBus() = default;

busClaim sessionBus::claim() {
    return busClaim::noBus;
}

int sessionBus::fd() const {
    return -1;
}

short sessionBus::events() const {
    return 0;
}

void sessionBus::dispatch() {}

} // namespace nivalo
