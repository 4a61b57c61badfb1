#pragma once
// The desktop's D-Bus services as both Linux hosts use them, served from the host's own loop
// (one thread: poll the descriptors of pollFds, then call dispatch on every pass):
//   - one copy per session (the Wayland host): the name org.nivalo.Nivalo on the session bus. A
//     second start finds it taken, asks its owner to show its panel (method ShowPanel of the
//     interface org.nivalo.Nivalo at /org/nivalo/Nivalo) and ends;
//   - the tray item: a StatusNotifierItem "Нивало" with the program's icon, registered with the
//     session's StatusNotifierWatcher whenever one is present (KDE, swaybar, waybar, Xfce's
//     panel, GNOME with the AppIndicator extension). Activating it shows the panel; its menu
//     (com.canonical.dbusmenu) shows the panel, pauses or resumes the weather, and quits;
//   - the locked session: our logind session's LockedHint (system bus) and the screen saver's
//     Active state (org.freedesktop.ScreenSaver on the session bus).
// Every service is optional: without a bus, a watcher, logind or a screen saver the program runs
// without what it would give, and a connection that fails later is dropped quietly.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nivalo {

enum class busClaim : uint8_t {
    ours,       // connected; the name, when asked for, is ours: this copy runs
    handedOver, // another copy owns the name and was asked to show its panel: end quietly
    noBus,      // no session bus (or it refused): run without it
};

struct desktopBus {
    // The panel is to be shown: a second start asked, or the tray item was activated. The host
    // clears it.
    bool showRequested = false;
    // The tray menu's other choices: pause or resume (as a click on the panel's pause row, saved
    // the same way), and quit (as its Exit row). The host clears them.
    bool pauseToggleRequested = false;
    bool quitRequested = false;

    desktopBus();
    ~desktopBus();
    desktopBus(const desktopBus&) = delete;
    desktopBus& operator=(const desktopBus&) = delete;

    // Connects to the session bus; with claimInstance also takes the single-instance name.
    busClaim open(bool claimInstance);
    // Publishes the tray item on the session bus (after open) and follows the watcher.
    void startTray();
    // Follows the locked state of the session: logind on the system bus, the screen saver on the
    // session bus (when open).
    void watchLock();

    // The paused setting as the host has it now, on every pass: the menu's pause entry reads
    // "Пауза" or "Продолжить" after it, and hosts showing the menu are told when that changes.
    void setPaused(bool paused);

    // A watcher has the item registered and a host shows it: the user can click it.
    bool trayShown() const;
    // The item is in, or on its way into, a watcher's tray: no other tray icon is wanted.
    bool trayClaimed() const;
    // A source says the session is locked (or the screen saver is active): nobody sees the screen.
    bool locked() const;
    // GNOME Shell's version as it states it on the session bus ("43.9"), asked once and waited
    // for; empty without a bus or a shell.
    std::string shellVersion();

    // The connections' descriptors and what to poll them for, written into out; the count.
    static constexpr size_t maxPollFds = 2;
    size_t pollFds(pollfd (&out)[maxPollFds]) const;
    // Serves what arrived on either bus (the callbacks set the state above).
    void dispatch();

  private:
    struct record;
    std::unique_ptr<record> r;
};

} // namespace nivalo
