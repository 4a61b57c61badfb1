#pragma once
// What the Linux hosts decide from the desktop's D-Bus services, without a bus call: whether the
// tray item is shown in a StatusNotifierWatcher's tray, and whether the session is locked.

#include <array>
#include <cstdint>

namespace nivalo {

// The tray item's standing with the session's StatusNotifierWatcher, followed from the bus's
// notices and answers. Each appearance of a watcher starts a new epoch; an answer that belongs to
// an older epoch (a watcher that has since gone or been replaced) is ignored.
struct itemStanding {
    uint32_t epoch = 0;      // the current watcher's epoch
    bool watcher = false;    // a watcher owns its name
    bool registered = false; // the current watcher accepted the item
    bool refused = false;    // the current watcher refused it (or never answered)
    bool hostless = false;   // the current watcher says no host shows any item

    // A watcher appeared (present) or left. After an appearance the item is to be registered
    // with the new epoch.
    void watcherChanged(bool present);
    // The answer to the registration sent in epoch.
    void registrationAnswered(uint32_t answeredEpoch, bool accepted);
    // Whether a host is registered with the watcher of epoch, as it answered or announced.
    void hostAnswered(uint32_t answeredEpoch, bool hostRegistered);

    // The user can see and click the item: closing the panel may hide it there.
    bool shown() const { return watcher && registered && !refused && !hostless; }
    // The item is in, or on its way into, a watcher's tray: no other tray icon is wanted beside it.
    bool claimsTray() const { return watcher && !refused; }
};

// Where the session's locked state comes from; either may be missing.
enum class lockSource : uint8_t {
    logind,      // the system bus: our session's LockedHint
    screenSaver, // the session bus: org.freedesktop.ScreenSaver's Active state
};

// Whether the session is locked, from every source that says anything. A source that leaves the
// bus takes its word with it, so that a screen saver that crashed while active does not keep
// the weather idle.
struct lockState {
    void report(lockSource source, bool locked);
    void gone(lockSource source);
    // Locked when any source says so.
    bool locked() const;

  private:
    std::array<bool, 2> says{};
};

} // namespace nivalo
