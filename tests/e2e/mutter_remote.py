#!/usr/bin/env python3
"""Real input and pictures on a GNOME Shell desktop, through its own D-Bus interfaces on the session
bus ($DBUS_SESSION_BUS_ADDRESS). Started as

    mutter_remote.py WIDTHxHEIGHT       (the screen's size)

the end-to-end GNOME suite drives it a line at a time:

    move X Y        the pointer to (X, Y) on the screen: Mutter's RemoteDesktop moves it only by
                    relative steps, so first into the bottom right corner, where the screen stops it
    click X Y       moves there and clicks the left button
    rclick X Y      moves there and clicks the right button
    type TEXT       types TEXT (US layout: letters, digits, space and the few signs below)
    key NAME[+NAME] presses keys by their names in KEYS (e.g. Return, Alt+F4), then releases them
    windows         GNOME Shell's windows (org.gnome.Shell.Introspect), as one line of JSON
    shot PATH       a PNG of the whole screen (org.gnome.Shell.Screenshot) at PATH
    overview on|off shows or leaves the overview

Each line is answered with one line: "ok", the JSON asked for, or "error WHY". It prints "ready"
once its RemoteDesktop session has started; that session ends with the program (stdin closed).

GNOME Shell answers Screenshot and Introspect only to the programs it trusts, by the well-known
name they own on its bus: this one owns two of those names, on the case's private bus."""

import json
import sys

import dbus
import dbus.service

MUTTER = "org.gnome.Mutter.RemoteDesktop"
SHELL = "org.gnome.Shell"
# The names GNOME Shell 43 lets call Screenshot and Introspect.
TRUSTED_NAMES = ("org.gnome.Screenshot", "org.freedesktop.impl.portal.desktop.gnome")
BUTTONS = {"click": 0x110, "rclick": 0x111}  # BTN_LEFT, BTN_RIGHT
SHIFT = 42  # KEY_LEFTSHIFT
# Evdev key codes of the US layout; a sign after the code needs Shift.
KEYS = {"Return": 28, "space": 57, "Escape": 1, "BackSpace": 14, "Alt": 56, "F4": 62}
CHARS = {" ": 57, "-": 12, "=": 13, ".": 52, "/": 53, ",": 51, ";": 39, "'": 40, "_": (12, True),
         ">": (52, True), "<": (51, True), ":": (39, True), '"': (40, True), "\n": 28}
for row, first in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    for i, c in enumerate(row):
        CHARS[c] = first + i
        CHARS[c.upper()] = (first + i, True)
for i, c in enumerate("1234567890"):
    CHARS[c] = 2 + i


class Remote:
    def __init__(self, width, height):
        self.right, self.bottom = width - 1, height - 1  # where the screen stops the pointer
        self.bus = dbus.SessionBus()
        self.names = [dbus.service.BusName(n, self.bus, do_not_queue=True) for n in TRUSTED_NAMES]
        desktop = dbus.Interface(self.bus.get_object(MUTTER, "/org/gnome/Mutter/RemoteDesktop"), MUTTER)
        path = desktop.CreateSession()
        self.session = dbus.Interface(self.bus.get_object(MUTTER, path), MUTTER + ".Session")
        self.session.Start()

    def key(self, code, pressed):
        self.session.NotifyKeyboardKeycode(dbus.UInt32(code), pressed)

    def tap(self, code, shift=False):
        if shift:
            self.key(SHIFT, True)
        self.key(code, True)
        self.key(code, False)
        if shift:
            self.key(SHIFT, False)

    def move(self, x, y):
        # The bottom right corner: the top left one is the hot corner, which opens the overview.
        self.session.NotifyPointerMotionRelative(100000.0, 100000.0)
        self.session.NotifyPointerMotionRelative(float(x - self.right), float(y - self.bottom))

    def line(self, text):
        verb, _, rest = text.partition(" ")
        if verb == "move" or verb in BUTTONS:
            x, y = (int(v) for v in rest.split())
            self.move(x, y)
            if verb in BUTTONS:
                self.session.NotifyPointerButton(BUTTONS[verb], True)
                self.session.NotifyPointerButton(BUTTONS[verb], False)
        elif verb == "type":
            for c in rest.encode().decode("unicode_escape"):
                code = CHARS[c]
                self.tap(*(code if isinstance(code, tuple) else (code,)))
        elif verb == "key":
            codes = [KEYS[name] for name in rest.split("+")]
            for code in codes:
                self.key(code, True)
            for code in reversed(codes):
                self.key(code, False)
        elif verb == "windows":
            return json.dumps(self.windows(), ensure_ascii=False)
        elif verb == "shot":
            shot = self.bus.get_object(SHELL, "/org/gnome/Shell/Screenshot")
            done, _ = shot.Screenshot(True, False, rest, dbus_interface=SHELL + ".Screenshot")
            if not done:
                return "error no screenshot"
        elif verb == "overview":
            shell = self.bus.get_object(SHELL, "/org/gnome/Shell")
            shell.Set(SHELL, "OverviewActive", dbus.Boolean(rest == "on"),
                      dbus_interface="org.freedesktop.DBus.Properties")
        else:
            return f"error unknown line {text!r}"
        return "ok"

    def windows(self):
        introspect = self.bus.get_object("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect")
        found = introspect.GetWindows(dbus_interface="org.gnome.Shell.Introspect")
        return [dict({k: v.real if isinstance(v, (dbus.UInt32, dbus.Boolean)) else str(v)
                      for k, v in props.items()}, id=int(wid)) for wid, props in found.items()]


def main():
    remote = Remote(*(int(v) for v in sys.argv[1].split("x")))
    print("ready", flush=True)
    for text in sys.stdin:
        try:
            answer = remote.line(text.rstrip("\n"))
        except (dbus.exceptions.DBusException, KeyError, ValueError) as e:
            answer = f"error {e}".replace("\n", " ")
        print(answer, flush=True)
    remote.session.Stop()


if __name__ == "__main__":
    main()
