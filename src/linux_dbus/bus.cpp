#include "linux_dbus/bus.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "app/app.h"
#include "linux_dbus/rules.h"
#include "pictures/icon.h"

namespace nivalo {

namespace {

const char* const instanceName = "org.nivalo.Nivalo";
const char* const instancePath = "/org/nivalo/Nivalo";

const char* const watcherName = "org.kde.StatusNotifierWatcher";
const char* const watcherPath = "/StatusNotifierWatcher";
const char* const itemInterface = "org.kde.StatusNotifierItem";
const char* const itemPath = "/StatusNotifierItem";

const char* const screenSaverName = "org.freedesktop.ScreenSaver";
const char* const screenSaverPath = "/org/freedesktop/ScreenSaver";

const char* const logindName = "org.freedesktop.login1";
const char* const logindPath = "/org/freedesktop/login1";
const char* const logindManager = "org.freedesktop.login1.Manager";
const char* const logindSession = "org.freedesktop.login1.Session";

const char* const propertiesInterface = "org.freedesktop.DBus.Properties";

// The sides a tray host picks from: panels of 16 to 64 pixels, at scale 1 and 2.
constexpr int64_t pixmapSides[] = {16, 22, 24, 32, 48, 64};

using pixmap = sdbus::Struct<int32_t, int32_t, std::vector<uint8_t>>;
using toolTip = sdbus::Struct<std::string, std::vector<pixmap>, std::string, std::string>;

std::vector<pixmap> iconPixmaps() {
    std::vector<pixmap> all;
    for (const int64_t side : pixmapSides) {
        const auto n = static_cast<int32_t>(side);
        all.emplace_back(n, n, iconArgbBytes(side));
    }
    return all;
}

std::string ownerChangeRule(const std::string& name) {
    return "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
           "member='NameOwnerChanged',arg0='" +
           name + "'";
}

std::string signalRule(const std::string& interface, const std::string& member) {
    return "type='signal',interface='" + interface + "',member='" + member + "'";
}

// Whether a name has an owner now; the bus daemon itself answers at once.
bool hasOwner(sdbus::IConnection& bus, const char* name) {
    auto daemon = sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    daemon->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(std::string(name))
        .storeResultsTo(owned);
    return owned;
}

// A signal handler that ignores a signal of the wrong shape: a throw must not cross sd-bus.
sdbus::message_handler guarded(std::function<void(sdbus::Message&)> handle) {
    return [handle = std::move(handle)](sdbus::Message& m) {
        try {
            handle(m);
        } catch (const sdbus::Error&) {}
    };
}

// The new owner named by a NameOwnerChanged signal: empty when the name was released.
std::string newOwner(sdbus::Message& signal) {
    std::string name, oldOwner, owner;
    signal >> name >> oldOwner >> owner;
    return owner;
}

} // namespace

struct desktopBus::record {
    // The connections first: everything below holds slots on them and goes before they do.
    std::unique_ptr<sdbus::IConnection> session;
    std::unique_ptr<sdbus::IConnection> system;
    std::unique_ptr<sdbus::IObject> instance;
    std::unique_ptr<sdbus::IObject> item;
    std::unique_ptr<sdbus::IProxy> watcher;
    std::unique_ptr<sdbus::IProxy> screenSaver;
    std::unique_ptr<sdbus::IProxy> logind;
    std::unique_ptr<sdbus::IProxy> logindOurs; // our session's object, once known
    std::vector<sdbus::Slot> sessionMatches;
    std::vector<sdbus::Slot> systemMatches;
    std::vector<pixmap> pixmaps;
    std::string itemName;
    itemStanding tray;
    lockState lock;
    bool* showRequested = nullptr;

    bool claimInstance();
    void publishItem();
    void itemProperties();
    void itemMethods(); // and the signals
    void followWatcher();
    void registerItem();
    void askHost(uint32_t epoch);
    void followScreenSaver();
    void askScreenSaver();
    void followLogind();
    void onSessionPath(const sdbus::ObjectPath& path);
    void askLockedHint();
    void dropSession();
    void dropSystem();
};

bool desktopBus::record::claimInstance() {
    try {
        session->requestName(instanceName);
    } catch (const sdbus::Error&) {
        // Taken: the running copy shows its panel.
        auto running = sdbus::createProxy(*session, instanceName, instancePath);
        running->callMethod("ShowPanel").onInterface(instanceName);
        return false;
    }
    instance = sdbus::createObject(*session, instancePath);
    instance->registerMethod("ShowPanel").onInterface(instanceName).implementedAs([this] {
        *showRequested = true;
    });
    instance->finishRegistration();
    return true;
}

// The item's interface as tray hosts read it: fixed texts and the icon as pixmaps (no themed
// icon name: the build runs uninstalled as well). Any way of activating it shows the panel, as
// any click on nivalo.exe's tray icon does; it has no menu of its own.
void desktopBus::record::publishItem() {
    pixmaps = iconPixmaps();
    itemName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    session->requestName(itemName);
    item = sdbus::createObject(*session, itemPath);
    itemProperties();
    itemMethods();
    item->finishRegistration();
}

void desktopBus::record::itemProperties() {
    const auto text = [this](const char* property, std::string value) {
        item->registerProperty(property).onInterface(itemInterface).withGetter([value] { return value; });
    };
    text("Category", "ApplicationStatus");
    text("Id", "nivalo");
    text("Title", appTitle);
    text("Status", "Active");
    text("IconName", "");
    text("OverlayIconName", "");
    text("AttentionIconName", "");
    text("AttentionMovieName", "");
    item->registerProperty("WindowId").onInterface(itemInterface).withGetter([] { return int32_t{0}; });
    item->registerProperty("ItemIsMenu").onInterface(itemInterface).withGetter([] { return false; });
    item->registerProperty("IconPixmap").onInterface(itemInterface).withGetter([this] { return pixmaps; });
    for (const char* none : {"OverlayIconPixmap", "AttentionIconPixmap"})
        item->registerProperty(none).onInterface(itemInterface).withGetter([] {
            return std::vector<pixmap>{};
        });
    item->registerProperty("ToolTip").onInterface(itemInterface).withGetter([] {
        return toolTip{"", std::vector<pixmap>{}, appTitle, ""};
    });
}

void desktopBus::record::itemMethods() {
    for (const char* click : {"Activate", "SecondaryActivate", "ContextMenu"}) {
        item->registerMethod(click)
            .onInterface(itemInterface)
            .withInputParamNames("x", "y")
            .implementedAs([this](int32_t, int32_t) { *showRequested = true; });
    }
    item->registerMethod("Scroll")
        .onInterface(itemInterface)
        .withInputParamNames("delta", "orientation")
        .implementedAs([](int32_t, const std::string&) {});
    for (const char* changed : {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"})
        item->registerSignal(changed).onInterface(itemInterface);
    item->registerSignal("NewStatus").onInterface(itemInterface).withParameters<std::string>("status");
}

// The watcher may come, go and come back (a panel restarted): each coming registers the item anew.
void desktopBus::record::followWatcher() {
    watcher = sdbus::createProxy(*session, watcherName, watcherPath);
    sessionMatches.push_back(
        session->addMatch(ownerChangeRule(watcherName), guarded([this](sdbus::Message& m) {
                              tray.watcherChanged(!newOwner(m).empty());
                              if (tray.watcher) registerItem();
                          })));
    sessionMatches.push_back(
        session->addMatch(signalRule(watcherName, "StatusNotifierHostRegistered"),
                          [this](sdbus::Message&) { tray.hostAnswered(tray.epoch, true); }));
    tray.watcherChanged(hasOwner(*session, watcherName));
    if (tray.watcher) registerItem();
}

void desktopBus::record::registerItem() {
    const uint32_t epoch = tray.epoch;
    watcher->callMethodAsync("RegisterStatusNotifierItem")
        .onInterface(watcherName)
        .withArguments(itemName)
        .uponReplyInvoke([this, epoch](const sdbus::Error* error) {
            tray.registrationAnswered(epoch, error == nullptr);
            if (!error) askHost(epoch);
        });
}

// A watcher without a host shows the item nowhere. A watcher that cannot say is taken at its word
// that it accepted the item.
void desktopBus::record::askHost(uint32_t epoch) {
    watcher->callMethodAsync("Get")
        .onInterface(propertiesInterface)
        .withArguments(std::string(watcherName), std::string("IsStatusNotifierHostRegistered"))
        .uponReplyInvoke([this, epoch](const sdbus::Error* error, const sdbus::Variant& value) {
            if (!error && value.containsValueOfType<bool>()) tray.hostAnswered(epoch, value.get<bool>());
        });
}

void desktopBus::record::followScreenSaver() {
    screenSaver = sdbus::createProxy(*session, screenSaverName, screenSaverPath);
    sessionMatches.push_back(
        session->addMatch(ownerChangeRule(screenSaverName), guarded([this](sdbus::Message& m) {
                              lock.gone(lockSource::screenSaver);
                              if (!newOwner(m).empty()) askScreenSaver();
                          })));
    sessionMatches.push_back(
        session->addMatch(signalRule(screenSaverName, "ActiveChanged"), guarded([this](sdbus::Message& m) {
                              bool active = false;
                              m >> active;
                              lock.report(lockSource::screenSaver, active);
                          })));
    if (hasOwner(*session, screenSaverName)) askScreenSaver();
}

void desktopBus::record::askScreenSaver() {
    screenSaver->callMethodAsync("GetActive")
        .onInterface(screenSaverName)
        .uponReplyInvoke([this](const sdbus::Error* error, bool active) {
            if (!error) lock.report(lockSource::screenSaver, active);
        });
}

// Our session is the one XDG_SESSION_ID names, or else the one this process belongs to.
void desktopBus::record::followLogind() {
    logind = sdbus::createProxy(*system, logindName, logindPath);
    const auto found = [this](const sdbus::Error* error, const sdbus::ObjectPath& path) {
        if (!error) onSessionPath(path);
    };
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id && *id) {
        logind->callMethodAsync("GetSession")
            .onInterface(logindManager)
            .withArguments(std::string(id))
            .uponReplyInvoke(found);
    } else {
        logind->callMethodAsync("GetSessionByPID")
            .onInterface(logindManager)
            .withArguments(static_cast<uint32_t>(getpid()))
            .uponReplyInvoke(found);
    }
}

// LockedHint is the session's state as its screen locker sets it; logind announces each change.
// (Its Lock and Unlock signals are requests to a locker, not a state: one with no locker to hear
// it would stop the weather on a screen someone still sees.)
void desktopBus::record::onSessionPath(const sdbus::ObjectPath& path) {
    logindOurs = sdbus::createProxy(*system, logindName, path);
    const std::string changed = "type='signal',path='" + path + "',interface='" + propertiesInterface +
                                "',member='PropertiesChanged',arg0='" + logindSession + "'";
    systemMatches.push_back(system->addMatch(
        changed, guarded([this](sdbus::Message& m) {
            std::string interface;
            std::map<std::string, sdbus::Variant> values;
            std::vector<std::string> invalidated;
            m >> interface >> values >> invalidated;
            const auto hint = values.find("LockedHint");
            if (hint != values.end() && hint->second.containsValueOfType<bool>()) {
                lock.report(lockSource::logind, hint->second.get<bool>());
            } else if (std::find(invalidated.begin(), invalidated.end(), "LockedHint") != invalidated.end()) {
                askLockedHint();
            }
        })));
    systemMatches.push_back(system->addMatch(ownerChangeRule(logindName), guarded([this](sdbus::Message& m) {
                                                 lock.gone(lockSource::logind);
                                                 if (!newOwner(m).empty()) askLockedHint();
                                             })));
    askLockedHint();
}

void desktopBus::record::askLockedHint() {
    logindOurs->callMethodAsync("Get")
        .onInterface(propertiesInterface)
        .withArguments(std::string(logindSession), std::string("LockedHint"))
        .uponReplyInvoke([this](const sdbus::Error* error, const sdbus::Variant& value) {
            if (!error && value.containsValueOfType<bool>())
                lock.report(lockSource::logind, value.get<bool>());
        });
}

// A connection that failed takes everything it carried with it; the program runs on without.
void desktopBus::record::dropSession() {
    sessionMatches.clear();
    screenSaver.reset();
    watcher.reset();
    item.reset();
    instance.reset();
    session.reset();
    tray.watcherChanged(false);
    lock.gone(lockSource::screenSaver);
}

void desktopBus::record::dropSystem() {
    systemMatches.clear();
    logindOurs.reset();
    logind.reset();
    system.reset();
    lock.gone(lockSource::logind);
}

desktopBus::desktopBus() : r(std::make_unique<record>()) {
    r->showRequested = &showRequested;
}

desktopBus::~desktopBus() = default;

busClaim desktopBus::open(bool claimInstance) {
    try {
        r->session = sdbus::createSessionBusConnection();
        if (claimInstance && !r->claimInstance()) {
            r->session.reset();
            return busClaim::handedOver;
        }
        return busClaim::ours;
    } catch (const sdbus::Error&) {
        r->dropSession();
        return busClaim::noBus;
    }
}

void desktopBus::startTray() {
    if (!r->session) return;
    try {
        r->publishItem();
        r->followWatcher();
    } catch (const sdbus::Error&) {
        // A bus that refuses the item leaves the program without a tray here, nothing more.
        r->watcher.reset();
        r->item.reset();
        r->tray.watcherChanged(false);
    }
}

void desktopBus::watchLock() {
    if (r->session) {
        try {
            r->followScreenSaver();
        } catch (const sdbus::Error&) {
            r->screenSaver.reset();
        }
    }
    try {
        r->system = sdbus::createSystemBusConnection();
        r->followLogind();
    } catch (const sdbus::Error&) {
        r->dropSystem();
    }
}

bool desktopBus::trayShown() const {
    return r->tray.shown();
}

bool desktopBus::trayClaimed() const {
    return r->tray.claimsTray();
}

bool desktopBus::locked() const {
    return r->lock.locked();
}

size_t desktopBus::pollFds(pollfd (&out)[maxPollFds]) const {
    size_t n = 0;
    for (const auto* bus : {r->session.get(), r->system.get()}) {
        if (!bus) continue;
        try {
            const sdbus::IConnection::PollData data = bus->getEventLoopPollData();
            out[n++] = pollfd{data.fd, data.events, 0};
        } catch (const sdbus::Error&) {
            // dispatch finds the connection broken and drops it
        }
    }
    return n;
}

void desktopBus::dispatch() {
    if (r->session) {
        try {
            while (r->session->processPendingRequest()) {}
        } catch (const sdbus::Error&) {
            r->dropSession();
        }
    }
    if (r->system) {
        try {
            while (r->system->processPendingRequest()) {}
        } catch (const sdbus::Error&) {
            r->dropSystem();
        }
    }
}

} // namespace nivalo
