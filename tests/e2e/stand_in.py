#!/usr/bin/env python3
"""Stand-ins for a desktop's D-Bus services, on the session bus ($DBUS_SESSION_BUS_ADDRESS):

    stand_in.py screensaver   org.freedesktop.ScreenSaver, as KDE's and Xfce's offer it: GetActive
                              answers its state; each line on stdin, "active" or "inactive", sets
                              it and emits ActiveChanged.
    stand_in.py watcher       org.kde.StatusNotifierWatcher with a host, as a panel's tray has it:
                              takes every item that registers and prints "registered NAME".

Each prints "ready" once it owns its name and "ok" after each line it reads; it ends with stdin."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SCREENSAVER = "org.freedesktop.ScreenSaver"
WATCHER = "org.kde.StatusNotifierWatcher"
PROPERTIES = "org.freedesktop.DBus.Properties"


class ScreenSaver(dbus.service.Object):
    name, path = SCREENSAVER, "/org/freedesktop/ScreenSaver"

    def __init__(self, bus):
        super().__init__(bus, self.path)
        self.active = False

    def line(self, text):
        self.active = text == "active"
        self.ActiveChanged(self.active)

    @dbus.service.method(SCREENSAVER, out_signature="b")
    def GetActive(self):
        return self.active

    @dbus.service.signal(SCREENSAVER, signature="b")
    def ActiveChanged(self, active):
        pass


class Watcher(dbus.service.Object):
    name, path = WATCHER, "/StatusNotifierWatcher"

    def __init__(self, bus):
        super().__init__(bus, self.path)
        self.items = []

    def line(self, _text):
        pass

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


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    kind = {"screensaver": ScreenSaver, "watcher": Watcher}[sys.argv[1]]
    name = dbus.service.BusName(kind.name, bus, do_not_queue=True)  # noqa: F841 - held while running
    service = kind(bus)
    loop = GLib.MainLoop()

    def on_line(_fd, _condition):
        text = sys.stdin.readline()
        if not text:
            loop.quit()
            return False
        service.line(text.strip())
        print("ok", flush=True)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_line)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
