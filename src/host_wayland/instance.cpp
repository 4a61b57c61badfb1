/*
 * Keeps one copy of the program per session on the session D-Bus through sdbus-c++. claim() opens
 * the connection and asks for the name. If the name is refused, it calls ShowPanel on the owner
 * and drops the connection. If it is granted, it exports an object whose ShowPanel handler sets
 * showRequested. The connection and object live in the private record, so once a failure resets
 * them, fd(), events() and dispatch() report nothing and do nothing. claim() must come before the
 * host polls fd().
 */
#include "host_wayland/instance.h"

#include <sdbus-c++/sdbus-c++.h>

namespace nivalo {

namespace {

const char* const busName = "org.nivalo.Nivalo";
const char* const objectPath = "/org/nivalo/Nivalo";
const char* const interfaceName = "org.nivalo.Nivalo";

} // namespace

struct sessionBus::record {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
};

sessionBus::sessionBus() : r(std::make_unique<record>()) {}
sessionBus::~sessionBus() = default;

busClaim sessionBus::claim() {
    try {
        r->connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error&) {
        return busClaim::noBus;
    }
    try {
        r->connection->requestName(busName);
    } catch (const sdbus::Error&) {
        // Taken: the running copy shows its panel.
        try {
            auto running = sdbus::createProxy(*r->connection, busName, objectPath);
            running->callMethod("ShowPanel").onInterface(interfaceName);
            r->connection.reset();
            return busClaim::handedOver;
        } catch (const sdbus::Error&) {
            r->connection.reset();
            return busClaim::noBus;
        }
    }
    try {
        r->object = sdbus::createObject(*r->connection, objectPath);
        // The handler only runs from processPendingRequest inside dispatch(), on the host's own
        // thread, so setting a plain bool is enough.
        r->object->registerMethod("ShowPanel").onInterface(interfaceName).implementedAs([this] {
            showRequested = true;
        });
        r->object->finishRegistration();
    } catch (const sdbus::Error&) {
        r->object.reset();
        r->connection.reset();
        return busClaim::noBus;
    }
    return busClaim::ours;
}

int sessionBus::fd() const {
    return r->connection ? r->connection->getEventLoopPollData().fd : -1;
}

short sessionBus::events() const {
    return r->connection ? r->connection->getEventLoopPollData().events : 0;
}

void sessionBus::dispatch() {
    if (!r->connection) return;
    try {
        while (r->connection->processPendingRequest()) {}
    } catch (const sdbus::Error&) {
        r->object.reset();
        r->connection.reset();
    }
}

} // namespace nivalo
