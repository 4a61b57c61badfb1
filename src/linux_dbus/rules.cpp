/*
 * Keeps the tray item's standing and the lock state current from bus notices, making no bus call
 * itself.
 */
#include "linux_dbus/rules.h"

#include <cstddef>

namespace nivalo {

void itemStanding::watcherChanged(bool present) {
    // Any change, appearance or departure, opens a new epoch and forgets every answer, so replies
    // to registrations sent earlier fail the epoch check below.
    ++epoch;
    watcher = present;
    registered = false;
    refused = false;
    hostless = false;
}

void itemStanding::registrationAnswered(uint32_t answeredEpoch, bool accepted) {
    if (answeredEpoch != epoch || !watcher) return;
    registered = accepted;
    refused = !accepted;
}

void itemStanding::hostAnswered(uint32_t answeredEpoch, bool hostRegistered) {
    if (answeredEpoch != epoch || !watcher) return;
    hostless = !hostRegistered;
}

void lockState::report(lockSource source, bool locked) {
    says[static_cast<std::size_t>(source)] = locked;
}

void lockState::gone(lockSource source) {
    says[static_cast<std::size_t>(source)] = false;
}

bool lockState::locked() const {
    // says[0] is logind and says[1] the screen saver, by the enum's order.
    return says[0] || says[1];
}

} // namespace nivalo
