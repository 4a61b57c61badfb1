/*
 * Joins the desktop's D-Bus services on two connections. On the session bus it claims the
 * single-instance name, publishes the tray item, registers it with the StatusNotifier watcher and
 * follows the screen saver. On the system bus it follows logind's LockedHint for this session. All
 * state sits in record, and its static callbacks get the record back from userdata; answers and
 * signals are handled only inside dispatch, which the caller runs when a descriptor from pollFds
 * is ready. open comes first, and a failing connection is dropped with everything on it.
 */
#include "linux_dbus/bus.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "linux_dbus/rules.h"
#include "linux_dbus/sd_bus.h"
#include "linux_dbus/tray.h"

namespace nivalo {

namespace {

const char* const instanceName = "org.nivalo.Nivalo";
const char* const instancePath = "/org/nivalo/Nivalo";

const char* const watcherName = "org.kde.StatusNotifierWatcher";
const char* const watcherPath = "/StatusNotifierWatcher";

const char* const screenSaverName = "org.freedesktop.ScreenSaver";
const char* const screenSaverPath = "/org/freedesktop/ScreenSaver";

const char* const logindName = "org.freedesktop.login1";
const char* const logindPath = "/org/freedesktop/login1";
const char* const logindManager = "org.freedesktop.login1.Manager";
const char* const logindSession = "org.freedesktop.login1.Session";

const char* const busDaemon = "org.freedesktop.DBus";
const char* const busDaemonPath = "/org/freedesktop/DBus";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";

// Matches the bus daemon's NameOwnerChanged for one name only, since arg0 filters on the name.
std::string ownerChangeRule(const std::string& name) {
    return "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
           "member='NameOwnerChanged',arg0='" +
           name + "'";
}

std::string signalRule(const std::string& interface, const std::string& member) {
    return "type='signal',interface='" + interface + "',member='" + member + "'";
}

// Whether a name has an owner now; the bus daemon itself answers at once.
bool hasOwner(sd_bus* bus, const char* name) {
    busError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, busDaemon, busDaemonPath, busDaemon, "NameHasOwner", &error.e, &raw, "s",
                           name) < 0)
        return false;
    const messagePtr reply(raw);
    int owned = 0;
    // A failed read counts as no owner.
    return sd_bus_message_read(raw, "b", &owned) > 0 && owned != 0;
}

// Whether a NameOwnerChanged signal gives the name an owner (false when it was released).
bool nameOwned(sd_bus_message* signal) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* owner = nullptr;
    // The signal's arguments are the name, the old owner and the new owner; an empty new owner
    // means the name was released.
    return sd_bus_message_read(signal, "sss", &name, &oldOwner, &owner) > 0 && owner && *owner;
}

bool failed(sd_bus_message* reply) {
    return sd_bus_message_is_method_error(reply, nullptr) > 0;
}

int addMatch(sd_bus* bus, std::vector<slotPtr>& matches, const std::string& rule,
             sd_bus_message_handler_t handler, void* userdata) {
    sd_bus_slot* raw = nullptr;
    // The slot is stored only when the match was added. The result goes back to the caller, which
    // stops at the first failure.
    const int r = sd_bus_add_match(bus, &raw, rule.c_str(), handler, userdata);
    if (r >= 0) matches.emplace_back(raw);
    return r;
}

// Serves everything that arrived; false when the connection broke.
bool drain(sd_bus* bus) {
    int r = 0;
    // sd_bus_process returns a positive value while it handled something, 0 once nothing is left,
    // and a negative error when the connection failed.
    while ((r = sd_bus_process(bus, nullptr)) > 0) {}
    return r >= 0;
}

} // namespace

// Reads a variant holding a boolean into value and returns 1. A variant of another type is skipped
// and gives 0, leaving value untouched. Anything other than a variant next, including the end of
// the container, gives -EBADMSG, and read errors come back negative.
int readBoolVariant(sd_bus_message* m, bool& value) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0 || type != 'v') return r < 0 ? r : -EBADMSG;
    if (!contents || std::string_view{contents} != "b") {
        r = sd_bus_message_skip(m, "v");
        return r < 0 ? r : 0;
    }
    int read = 0;
    // sd-bus reads a b into an int, hence the int read.
    r = sd_bus_message_read(m, "v", "b", &read);
    if (r < 0) return r;
    value = read != 0;
    return 1;
}

// Holds everything desktopBus keeps on the buses; each static handler below receives it as
// userdata.
struct desktopBus::record {
    // The connections first: everything below holds slots on them and goes before they do. Calls
    // whose answer only reports a state go with floating slots, which the connection keeps.
    busPtr session;
    busPtr system;
    // The desktopBus that made this record, set by its constructor, so that onShowPanel can set
    // showRequested.
    desktopBus* owner = nullptr;
    slotPtr instance;
    trayExport item;
    std::vector<slotPtr> sessionMatches;
    std::vector<slotPtr> systemMatches;
    // The registration and the host question of the current watcher; a newer one cancels them.
    slotPtr registration;
    slotPtr hostQuestion;
    // The tray.epoch at the time each call was made; the answer is reported with this epoch, not
    // the current one.
    uint32_t registrationEpoch = 0;
    uint32_t hostEpoch = 0;
    std::string sessionPath; // our logind session's object, once known
    itemStanding tray;
    lockState lock;

    busClaim claimInstance();
    int followWatcher();
    void registerItem();
    void askHost(uint32_t epoch);
    int followScreenSaver();
    void askScreenSaver();
    int followLogind();
    int onSessionPath(const char* path);
    void askLockedHint();
    void dropSession();
    void dropSystem();

    static record& of(void* userdata) { return *static_cast<record*>(userdata); }
    static const sd_bus_vtable instanceTable[];
    static int onShowPanel(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onWatcherOwner(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onHostRegistered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onRegistered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onHostAnswer(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onScreenSaverOwner(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onActiveChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onActiveAnswer(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onSessionFound(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onSessionChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onLogindOwner(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onLockedHint(sd_bus_message* m, void* userdata, sd_bus_error*);
};

// --- one copy per session ------------------------------------------------------------------------

int desktopBus::record::onShowPanel(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // Only marks the request on desktopBus, then replies at once with no values.
    of(userdata).owner->showRequested = true;
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable desktopBus::record::instanceTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowPanel", "", "", onShowPanel, 0),
    SD_BUS_VTABLE_END,
};

busClaim desktopBus::record::claimInstance() {
    // Flags 0 asks neither to queue nor to replace, so a name that is already held gives -EEXIST.
    const int r = sd_bus_request_name(session.get(), instanceName, 0);
    if (r == -EEXIST) {
        // Taken: the running copy shows its panel. One that does not answer is no copy to hand over to.
        busError error;
        // A blocking call that keeps no reply; only its success decides between handedOver and
        // noBus.
        const int shown = sd_bus_call_method(session.get(), instanceName, instancePath, instanceName,
                                             "ShowPanel", &error.e, nullptr, "");
        return shown < 0 ? busClaim::noBus : busClaim::handedOver;
    }
    if (r < 0) return busClaim::noBus;
    sd_bus_slot* raw = nullptr;
    // The object at instancePath serves ShowPanel for later copies, with this record as userdata.
    if (sd_bus_add_object_vtable(session.get(), &raw, instancePath, instanceName, instanceTable, this) < 0)
        return busClaim::noBus;
    instance.reset(raw);
    return busClaim::ours;
}

// --- the tray item's standing with the watcher ---------------------------------------------------

// The watcher may come, go and come back (a panel restarted): each coming registers the item anew.
int desktopBus::record::followWatcher() {
    // Both matches are added before the owner is asked for, so a watcher that appears in between
    // is still seen through the signal.
    int r = addMatch(session.get(), sessionMatches, ownerChangeRule(watcherName), onWatcherOwner, this);
    if (r >= 0)
        r = addMatch(session.get(), sessionMatches, signalRule(watcherName, "StatusNotifierHostRegistered"),
                     onHostRegistered, this);
    if (r < 0) return r;
    // tray records whether the watcher exists now, and registration starts only if it does.
    tray.watcherChanged(hasOwner(session.get(), watcherName));
    if (tray.watcher) registerItem();
    return 0;
}

int desktopBus::record::onWatcherOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    // Each owner change is reported to tray, and a new owner gets the item registered again.
    self.tray.watcherChanged(nameOwned(m));
    if (self.tray.watcher) self.registerItem();
    return 0;
}

int desktopBus::record::onHostRegistered(sd_bus_message*, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    // A host announced on the bus counts for the current epoch, whatever question is pending.
    self.tray.hostAnswered(self.tray.epoch, true);
    return 0;
}

void desktopBus::record::registerItem() {
    sd_bus_slot* raw = nullptr;
    // Replacing registration below releases the slot of any earlier pending call, so only the
    // newest registration reaches onRegistered.
    registrationEpoch = tray.epoch;
    const int r =
        sd_bus_call_method_async(session.get(), &raw, watcherName, watcherPath, watcherName,
                                 "RegisterStatusNotifierItem", onRegistered, this, "s", item.name.c_str());
    registration.reset(raw);
    // A call that could not even be sent is reported at once as refused.
    if (r < 0) tray.registrationAnswered(registrationEpoch, false);
}

int desktopBus::record::onRegistered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    const bool accepted = !failed(m);
    // The answer goes with the epoch of the call, and only an accepted registration leads on to
    // the host question.
    self.tray.registrationAnswered(self.registrationEpoch, accepted);
    if (accepted) self.askHost(self.registrationEpoch);
    return 0;
}

// A watcher without a host shows the item nowhere. A watcher that cannot say is taken at its word
// that it accepted the item.
void desktopBus::record::askHost(uint32_t epoch) {
    sd_bus_slot* raw = nullptr;
    // The epoch is the registration's, so the answer is tied to the watcher that accepted the
    // item.
    hostEpoch = epoch;
    sd_bus_call_method_async(session.get(), &raw, watcherName, watcherPath, propertiesInterface, "Get",
                             onHostAnswer, this, "ss", watcherName, "IsStatusNotifierHostRegistered");
    hostQuestion.reset(raw);
}

int desktopBus::record::onHostAnswer(sd_bus_message* m, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    bool hosted = false;
    // A refused Get, or a value that is not a boolean, reports nothing.
    if (!failed(m) && readBoolVariant(m, hosted) > 0) self.tray.hostAnswered(self.hostEpoch, hosted);
    return 0;
}

// --- the locked session --------------------------------------------------------------------------

int desktopBus::record::followScreenSaver() {
    int r =
        addMatch(session.get(), sessionMatches, ownerChangeRule(screenSaverName), onScreenSaverOwner, this);
    if (r >= 0)
        r = addMatch(session.get(), sessionMatches, signalRule(screenSaverName, "ActiveChanged"),
                     onActiveChanged, this);
    if (r < 0) return r;
    // Asked only when the screen saver exists; otherwise lock gets no report from it until an
    // owner appears.
    if (hasOwner(session.get(), screenSaverName)) askScreenSaver();
    return 0;
}

int desktopBus::record::onScreenSaverOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    // Any owner change first forgets the old owner's answer; then a new owner is asked afresh.
    self.lock.gone(lockSource::screenSaver);
    if (nameOwned(m)) self.askScreenSaver();
    return 0;
}

int desktopBus::record::onActiveChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int active = 0;
    // ActiveChanged carries the new state as one boolean.
    if (sd_bus_message_read(m, "b", &active) > 0)
        of(userdata).lock.report(lockSource::screenSaver, active != 0);
    return 0;
}

void desktopBus::record::askScreenSaver() {
    // The null slot leaves the pending call with the connection, so nothing here can cancel it.
    sd_bus_call_method_async(session.get(), nullptr, screenSaverName, screenSaverPath, screenSaverName,
                             "GetActive", onActiveAnswer, this, "");
}

int desktopBus::record::onActiveAnswer(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int active = 0;
    if (!failed(m) && sd_bus_message_read(m, "b", &active) > 0)
        of(userdata).lock.report(lockSource::screenSaver, active != 0);
    return 0;
}

// Our session is the one XDG_SESSION_ID names, or else the one this process belongs to.
int desktopBus::record::followLogind() {
    const char* id = std::getenv("XDG_SESSION_ID");
    // The result of sending the call is returned; watchLock drops the system connection when it is
    // negative.
    if (id && *id)
        return sd_bus_call_method_async(system.get(), nullptr, logindName, logindPath, logindManager,
                                        "GetSession", onSessionFound, this, "s", id);
    return sd_bus_call_method_async(system.get(), nullptr, logindName, logindPath, logindManager,
                                    "GetSessionByPID", onSessionFound, this, "u",
                                    static_cast<uint32_t>(getpid()));
}

int desktopBus::record::onSessionFound(sd_bus_message* m, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    const char* path = nullptr;
    // When no session is found, sessionPath stays empty and nothing is followed.
    if (failed(m) || sd_bus_message_read(m, "o", &path) <= 0) return 0;
    // If the matches cannot be added, those already added are removed, and the system connection
    // stays open without them.
    if (self.onSessionPath(path) < 0) self.systemMatches.clear();
    return 0;
}

// LockedHint is the session's state as its screen locker sets it; logind announces each change.
// (Its Lock and Unlock signals are requests to a locker, not a state: one with no locker to hear
// it would stop the weather on a screen someone still sees.)
int desktopBus::record::onSessionPath(const char* path) {
    sessionPath = path;
    // arg0 filters on the interface name, the first argument of PropertiesChanged, so only changes
    // to the Session interface arrive. path limits them to our session.
    const std::string changed = "type='signal',path='" + sessionPath + "',interface='" + propertiesInterface +
                                "',member='PropertiesChanged',arg0='" + logindSession + "'";
    int r = addMatch(system.get(), systemMatches, changed, onSessionChanged, this);
    if (r >= 0) r = addMatch(system.get(), systemMatches, ownerChangeRule(logindName), onLogindOwner, this);
    if (r < 0) return r;
    // Asked after the matches exist, so a change between the two is not missed.
    askLockedHint();
    return 0;
}

// PropertiesChanged (interface, changed values, invalidated names): LockedHint's new value, or a
// question when it is only said to have changed.
int desktopBus::record::onSessionChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    const char* text = nullptr;
    bool invalidated = false;
    // The interface name is read into text and not compared; the match rule already required
    // logindSession.
    int r = sd_bus_message_read(m, "s", &text);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
    // enter_container returns 0 at the end of the array, which ends the loop with r at 0; a
    // negative r stops all further parsing.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        bool hint = false;
        r = sd_bus_message_read(m, "s", &text);
        if (r >= 0 && std::string_view{text} == "LockedHint") {
            if ((r = readBoolVariant(m, hint)) > 0) self.lock.report(lockSource::logind, hint);
        } else if (r >= 0) {
            r = sd_bus_message_skip(m, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "s");
    // Invalidated names carry no value, so LockedHint among them leads to a fresh Get.
    while (r >= 0 && (r = sd_bus_message_read(m, "s", &text)) > 0)
        invalidated = invalidated || std::string_view{text} == "LockedHint";
    // Nothing is asked when parsing failed at any step.
    if (r >= 0 && invalidated) self.askLockedHint();
    return 0;
}

int desktopBus::record::onLogindOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    record& self = of(userdata);
    // A restarted logind loses the reported hint until the new owner answers.
    self.lock.gone(lockSource::logind);
    if (nameOwned(m)) self.askLockedHint();
    return 0;
}

void desktopBus::record::askLockedHint() {
    // sessionPath is set by onSessionPath before any call here.
    sd_bus_call_method_async(system.get(), nullptr, logindName, sessionPath.c_str(), propertiesInterface,
                             "Get", onLockedHint, this, "ss", logindSession, "LockedHint");
}

int desktopBus::record::onLockedHint(sd_bus_message* m, void* userdata, sd_bus_error*) {
    bool hint = false;
    if (!failed(m) && readBoolVariant(m, hint) > 0) of(userdata).lock.report(lockSource::logind, hint);
    return 0;
}

// --- connections ---------------------------------------------------------------------------------

// A connection that failed takes everything it carried with it; the program runs on without.
void desktopBus::record::dropSession() {
    // Slots go before the connection they hold on, and item.drop runs while session still exists.
    sessionMatches.clear();
    registration.reset();
    hostQuestion.reset();
    item.drop();
    instance.reset();
    session.reset();
    // Both the tray standing and the screen saver's lock report are cleared, since nothing on this
    // bus can answer any more.
    tray.watcherChanged(false);
    lock.gone(lockSource::screenSaver);
}

void desktopBus::record::dropSystem() {
    systemMatches.clear();
    system.reset();
    // Only logind's report is cleared; the screen saver on the session bus still counts.
    lock.gone(lockSource::logind);
}

desktopBus::desktopBus() : r(std::make_unique<record>()) {
    // The back-pointer lets onShowPanel reach showRequested.
    r->owner = this;
}

desktopBus::~desktopBus() = default;

busClaim desktopBus::open(bool claimInstance) {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return busClaim::noBus;
    r->session.reset(raw);
    // Without claimInstance the connection counts as ours and no name is requested.
    const busClaim claim = claimInstance ? r->claimInstance() : busClaim::ours;
    // A handed-over or failed claim leaves no session connection, so startTray and the screen
    // saver watch then do nothing.
    if (claim != busClaim::ours) r->dropSession();
    return claim;
}

void desktopBus::startTray() {
    if (!r->session) return;
    // The item is published before the watcher is followed, since registerItem sends item.name.
    if (r->item.publish(r->session.get(), *this) < 0 || r->followWatcher() < 0) {
        // A bus that refuses the item leaves the program without a tray here, nothing more.
        r->registration.reset();
        r->hostQuestion.reset();
        r->item.drop();
        r->tray.watcherChanged(false);
    }
}

void desktopBus::watchLock() {
    // Failing to follow the screen saver only clears its report, and logind is tried regardless.
    if (r->session && r->followScreenSaver() < 0) r->lock.gone(lockSource::screenSaver);
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) return;
    r->system.reset(raw);
    // A failed logind request drops the system connection along with its report.
    if (r->followLogind() < 0) r->dropSystem();
}

void desktopBus::setPaused(bool paused) {
    r->item.follow(paused);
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

std::string desktopBus::shellVersion() {
    if (!r->session) return {};
    char* text = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // A blocking property read. Without GNOME Shell on the bus the call fails and an empty string
    // is returned.
    const int got = sd_bus_get_property_string(r->session.get(), "org.gnome.Shell", "/org/gnome/Shell",
                                               "org.gnome.Shell", "ShellVersion", &error, &text);
    sd_bus_error_free(&error);
    // The string from sd-bus is the caller's to free, and it is released here on every path.
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    return got >= 0 && text ? std::string(text) : std::string();
}

size_t desktopBus::pollFds(pollfd (&out)[maxPollFds]) const {
    size_t n = 0;
    // At most two entries are written, session first and then system, skipping a dropped
    // connection.
    for (sd_bus* bus : {r->session.get(), r->system.get()}) {
        if (!bus) continue;
        const int fd = sd_bus_get_fd(bus);
        // sd_bus_get_events gives the poll events the connection waits for, such as POLLOUT while
        // output is queued.
        const int events = sd_bus_get_events(bus);
        // A broken connection is found and dropped by dispatch.
        if (fd >= 0 && events >= 0) out[n++] = pollfd{fd, static_cast<short>(events), 0};
    }
    return n;
}

void desktopBus::dispatch() {
    // Each connection is drained until idle, and a failure on one drops only that one.
    if (r->session && !drain(r->session.get())) r->dropSession();
    if (r->system && !drain(r->system.get())) r->dropSystem();
}

} // namespace nivalo
