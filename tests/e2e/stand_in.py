#!/usr/bin/env python3
"""Stand-ins for a desktop's D-Bus services, on the session bus ($DBUS_SESSION_BUS_ADDRESS):

    stand_in.py screensaver   org.freedesktop.ScreenSaver, as KDE's and Xfce's offer it: GetActive
                              answers its state; each line on stdin, "active" or "inactive", sets
                              it and emits ActiveChanged.
    stand_in.py watcher       org.kde.StatusNotifierWatcher with a host, as a panel's tray has it:
                              takes every item that registers and prints "registered NAME".
    stand_in.py logind        org.freedesktop.login1 on the system bus ($DBUS_SYSTEM_BUS_ADDRESS)
                              with one session, "e2e": GetSession finds it by that id, and
                              GetSessionByPID by the caller's own process id (as the bus knows the
                              caller) and by no other. Each line, "lock" or "unlock", sets its
                              LockedHint and announces the change. The line "asked" is answered
                              with the questions asked so far, separated by ", ": "GetSession ID"
                              or "GetSessionByPID PID", followed by " (refused)" when no session
                              was found; or "none".

Each prints "ready" once it owns its name and one line after each line it reads ("ok" unless the
line asks for something); it ends with stdin."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SCREENSAVER = "org.freedesktop.ScreenSaver"
WATCHER = "org.kde.StatusNotifierWatcher"
PROPERTIES = "org.freedesktop.DBus.Properties"
LOGIN_MANAGER = "org.freedesktop.login1.Manager"
LOGIN_SESSION = "org.freedesktop.login1.Session"


class ScreenSaver(dbus.service.Object):
    name, path, system = SCREENSAVER, "/org/freedesktop/ScreenSaver", False

    def __init__(self, bus):
        super().__init__(bus, self.path)
        self.active = False

    def line(self, text):
        self.active = text == "active"
        self.ActiveChanged(self.active)
        return "ok"

    @dbus.service.method(SCREENSAVER, out_signature="b")
    def GetActive(self):
        return self.active

    @dbus.service.signal(SCREENSAVER, signature="b")
    def ActiveChanged(self, active):
        pass


class Watcher(dbus.service.Object):
    name, path, system = WATCHER, "/StatusNotifierWatcher", False

    def __init__(self, bus):
        super().__init__(bus, self.path)
        self.items = []

    def line(self, _text):
        return "ok"

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        item = f"{sender}{service}" if service.startswith("/") else service
        self.items.append(item)
        print(f"registered {item}", flush=True)
        self.StatusNotifierItemRegistered(item)

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    def values(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True), "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.values()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.values()


class Session(dbus.service.Object):
    path = "/org/freedesktop/login1/session/e2e"

    def __init__(self, bus):
        super().__init__(bus, self.path)
        self.locked = False

    def set_locked(self, locked):
        self.locked = locked
        self.PropertiesChanged(LOGIN_SESSION, {"LockedHint": dbus.Boolean(locked)}, dbus.Array([], signature="s"))

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name != "LockedHint":
            raise dbus.exceptions.DBusException(f"no property {name}",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.Boolean(self.locked)

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Logind(dbus.service.Object):
    name, path, system = "org.freedesktop.login1", "/org/freedesktop/login1", True

    def __init__(self, bus):
        super().__init__(bus, self.path)
        self.bus = bus
        self.session = Session(bus)
        self.asked = []  # what callers asked to find their session, in order

    def line(self, text):
        if text == "asked":
            return ", ".join(self.asked) or "none"
        self.session.set_locked(text == "lock")
        return "ok"

    def find(self, question, mine, error):
        """The session's path when mine, else logind's error of that name."""
        self.asked.append(question if mine else f"{question} (refused)")
        if not mine:
            raise dbus.exceptions.DBusException(f"{question}: no session", name=f"org.freedesktop.login1.{error}")
        return dbus.ObjectPath(Session.path)

    @dbus.service.method(LOGIN_MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return self.find(f"GetSession {session_id}", session_id == "e2e", "NoSuchSession")

    @dbus.service.method(LOGIN_MANAGER, in_signature="u", out_signature="o", sender_keyword="sender")
    def GetSessionByPID(self, pid, sender=None):
        daemon = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        caller = daemon.GetConnectionUnixProcessID(sender, dbus_interface="org.freedesktop.DBus")
        return self.find(f"GetSessionByPID {pid}", pid == caller, "NoSessionForPID")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    kind = {"screensaver": ScreenSaver, "watcher": Watcher, "logind": Logind}[sys.argv[1]]
    bus = dbus.SystemBus() if kind.system else dbus.SessionBus()
    name = dbus.service.BusName(kind.name, bus, do_not_queue=True)  # noqa: F841 - held while running
    service = kind(bus)
    loop = GLib.MainLoop()

    def on_line(_fd, _condition):
        text = sys.stdin.readline()
        if not text:
            loop.quit()
            return False
        print(service.line(text.strip()), flush=True)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_line)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
