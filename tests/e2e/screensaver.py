#!/usr/bin/env python3
"""A stand-in screen saver for the tests: org.freedesktop.ScreenSaver on the session bus
($DBUS_SESSION_BUS_ADDRESS), as KDE's and Xfce's offer it. GetActive answers its state; each line
on stdin, "active" or "inactive", sets it and emits ActiveChanged. Prints "ready" once it owns the
name and "ok" after each line."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.active = False

    @dbus.service.method(INTERFACE, out_signature="b")
    def GetActive(self):
        return self.active

    @dbus.service.signal(INTERFACE, signature="b")
    def ActiveChanged(self, active):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)  # noqa: F841 - held while running
    saver = ScreenSaver(bus)
    loop = GLib.MainLoop()

    def on_line(_fd, _condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        saver.active = line.strip() == "active"
        saver.ActiveChanged(saver.active)
        print("ok", flush=True)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_line)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
