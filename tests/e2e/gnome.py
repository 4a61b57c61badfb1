#!/usr/bin/env python3
"""End-to-end tests of `nivalo` on GNOME's Wayland session: the "gnome" kind of tests/e2e/desktop.py,
a headless GNOME Shell 43 (`gnome-shell --headless --wayland --virtual-monitor 1920x1080`) with
its Xwayland, inside a session bus and a stand-in system bus of the case's own. One case per run:

    gnome.py --exe build/test/nivalo --artifacts DIR CASE

GNOME offers no layer shell, so nivalo takes its X11 host on GNOME's Xwayland. The native window
is a maximized foot, the X11 one an xterm; real clicks and keys go through Mutter's RemoteDesktop
(xdotool does not reach the shell), the window list and its focus come from GNOME Shell's
Introspect, screenshots from its Screenshot interface (mutter_remote.py, which owns the names the
shell trusts with these on the case's bus). The desktop module stops everything started, by
process group.
"""

import os
import re
import shutil
import subprocess
import sys
import time

import desktop
from desktop import Case, snowy

W, H = 1920, 1080
TOOLS = ("gnome-shell", "foot", "xwininfo", "xdotool", "dbus-daemon", "busctl", "convert")
SETTLED = '{"Mode":0,"Paused":false,"Density":2,"Scenes":false}'
ROW_TOP, ROW_PITCH = 69, 32  # the panel's first row and the rows' pitch, in client pixels
PANEL = "Нивало"
XTERM_PLACE = (1000, 500)
# The X11 window: an xterm, or xlogo where there is none (Debian 13's root has x11-apps only).
X11_WINDOWS = (("xterm", "80x24"), ("xlogo", "480x320"))
MANY_CLICKS = 100  # enough for main's moving shape alone to lose a few
FOOT_SPOT = (300, 250)  # inside a 60x15 foot where the shell places the first window
BUGGY = "Buggy client sent a _NET_ACTIVE_WINDOW message with a timestamp of 0"


class Session:
    """A case's GNOME desktop with its windows and nivalo; what it does not have itself it takes
    from the desktop (start, run, output, wait_for, remote, screenshot...)."""

    def __init__(self, d, args):
        self.d, self.exe, self.nivalo = d, args.exe, None

    def __getattr__(self, name):
        return getattr(self.d, name)

    def window(self, title):
        """The shell's window of that title (title, wm-class, has-focus...), or None."""
        return next((w for w in self.remote.windows() if w.get("title") == title), None)

    def focused(self):
        return next((w["title"] for w in self.remote.windows() if w["has-focus"]), None)

    def wait_focus(self, title, what):
        self.wait_until(what, self.focused, lambda t: t == title)

    def terminal(self):
        """A maximized foot running sh in the desktop's folder (its title is "foot")."""
        self.start(["foot", "--maximized", "--title", "foot", "--working-directory", self.workdir, "sh"], log="foot")
        self.wait_for("the terminal's window", lambda: self.window("foot"))

    def xterm(self):
        """An X11 window titled "xterm" at XTERM_PLACE; its client rectangle (x, y, width, height)."""
        program, size = next((w for w in X11_WINDOWS if shutil.which(w[0])), X11_WINDOWS[0])
        self.start([program, "-title", "xterm", "-geometry", "{}+{}+{}".format(size, *XTERM_PLACE)], log="xterm")
        self.wait_for("the xterm's window", lambda: self.window("xterm"))
        return self.place("xterm")

    def place(self, title):
        """An X11 window's client rectangle (x, y, width, height) on the screen."""

        def viewable():
            window = self.client(title)
            return window and self.mapped(window) and self.info(window)

        i = self.wait_for(f"{title} viewable", viewable)
        return tuple(int(i[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def client(self, title):
        """The X11 client window titled title, or None. GNOME 48's frames, drawn by its
        mutter-x11-frames client, carry their client's title too (43's have none)."""
        frames = set(self.run(["xdotool", "search", "--class", "^mutter-x11-frames$"]).split())
        return next((w for w in self.named(title) if str(w) not in frames), None)

    def point(self, x, y):
        """Moves the pointer to (x, y) over an X11 window until Xwayland has it there, as a hand moves
        again when nothing answers: GNOME 48 keeps the session's first move from Xwayland when the
        pointer starts over the window it ends on (so with the overlay hidden too), and the click
        that followed went nowhere."""

        def there():
            self.remote.do(f"move {x} {y}")
            return re.match(rf"x:{x} y:{y} ", self.run(["xdotool", "getmouselocation"]))

        self.wait_for("the pointer over the X11 window", there, every=0.5)

    def type_command(self, command, path, written):
        """Types command and Return into the focused terminal until the file at path holds written.
        The keys of the first line can reach foot before it has taken the keyboard's focus that
        the shell has already given it; the line is typed again then, up to three times."""
        for attempt in range(3):
            self.remote.do(f"type {command}\\n")
            try:
                return self.wait_until("the file the typed command writes", lambda: open(path).read() if
                                       os.path.exists(path) else None, lambda text: text == written, timeout=5)
            except AssertionError:
                if attempt == 2:
                    raise
        return None

    def start_nivalo(self, settings=SETTLED):
        """Starts nivalo; the control window's client rectangle once it is focused and in its place
        (the shell may still move a new window just after it has shown it)."""
        self.save_settings(settings)
        self.nivalo = self.start([self.exe], log="nivalo")
        self.wait_focus(PANEL, "the control window's focus")
        last = [None]

        def settled():
            now, before = self.place(PANEL), last[0]
            last[0] = now
            return now if now == before else None

        return self.wait_for("the control window in its place", settled, every=0.3)

    def expect_alive(self):
        if self.nivalo.poll() is not None:
            raise AssertionError(f"nivalo ended with status {self.nivalo.returncode}")


def inside(rect, x, y):
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def snow_seen(d):
    return d.screenshot().count(snowy, 0, 40, W, H, 3) > 20


# --- cases --------------------------------------------------------------------------------------
def case_click_through(d):
    """With the control window shown and focused and the snow falling over everything, a real click
    on the xterm under the overlay focuses it, one on the native terminal focuses that, and keys
    typed then reach the terminal: `echo ok > FILE` writes the file. A click on Activities (the
    shell's own top bar, which the overlay lies over too) opens the overview."""
    d.terminal()
    xterm = d.xterm()
    panel = d.start_nivalo()
    d.wait_for("snow on the screen", lambda: snow_seen(d), every=0.5)
    x, y = xterm[0] + xterm[2] // 2, xterm[1] + xterm[3] // 2
    assert not inside(panel, x, y), (xterm, panel)
    d.remote.click(x, y)
    d.wait_focus("xterm", "the xterm's focus after a click on it")
    # The terminal where neither the xterm nor the control window lies.
    x, y = W - 200, H - 100
    assert not inside(panel, x, y) and not inside(xterm, x, y), (xterm, panel)
    d.remote.click(x, y)
    d.wait_focus("foot", "the terminal's focus after a click on it")
    d.type_command("echo ok > typed", os.path.join(d.workdir, "typed"), "ok\n")
    # Over the button first, as a hand moves there before it clicks.
    d.remote.do("move 40 12")
    d.remote.click(40, 12)
    d.wait_for("the overview after a click on Activities", lambda: "true" in d.run(
        ["busctl", "--user", "get-property", "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
         "OverviewActive"]))
    d.expect_alive()


def case_many_clicks(d):
    """Not one click is lost to the overlay while the snow falls: MANY_CLICKS real clicks, in turn
    on the xterm and on the native terminal beside it (both under the overlay), each focus its
    window. Mutter 43 lets an Xwayland window take every click again with each picture it gets
    from Xwayland until the input shape is applied again, which a moving shape alone did not
    always win: a few clicks in a hundred went to the overlay, whole runs of them on a busy
    machine."""
    version = d.run(["gnome-shell", "--version"])
    if int(re.search(r"(\d+)\.", version).group(1)) >= 45:
        # Mutter 45 keeps the input shape, and the shell places a first window elsewhere.
        raise desktop.Skip(f"a shell that keeps Xwayland's input shapes ({version.strip()})")
    # A small terminal, where the shell places a first window: a maximized one would cover the
    # xterm once a click raised it. A click there focuses it before the overlay comes.
    d.start(["foot", "--title", "foot", "-W", "60x15", "sh"], log="foot")
    d.wait_for("the terminal's window", lambda: d.window("foot"))
    xterm = d.xterm()
    foot = ("foot", *FOOT_SPOT)
    d.remote.do("move {} {}".format(*FOOT_SPOT))
    d.remote.click(*FOOT_SPOT)
    d.wait_focus("foot", "the terminal's focus before the overlay")
    panel = d.start_nivalo()
    d.wait_for("snow on the screen", lambda: snow_seen(d), every=0.5)
    targets = (("xterm", xterm[0] + xterm[2] // 2, xterm[1] + xterm[3] // 2), foot)
    for title, x, y in targets:
        assert not inside(panel, x, y), (title, panel)
    assert not inside(xterm, *FOOT_SPOT), xterm
    for i in range(MANY_CLICKS):
        title, x, y = targets[i % 2]
        d.remote.do(f"move {x} {y}")
        d.remote.click(x, y)
        d.wait_until(f"the {title}'s focus after click {i + 1} of {MANY_CLICKS}", d.focused, lambda t: t == title,
                     timeout=3)
    d.expect_alive()


def case_panel_clicks(d):
    """The control window itself still takes clicks on GNOME: a row's click changes the mode, and
    after a click on the xterm beside it another row's click pauses the weather (the first click
    on a window that is not focused reaches it too)."""
    xterm = d.xterm()
    panel = d.start_nivalo()
    d.wait_for("snow on the screen", lambda: snow_seen(d), every=0.5)

    def click(row, what, accept):
        x, y = panel[0] + 160, panel[1] + ROW_TOP + ROW_PITCH * row + 14
        d.point(x, y)  # over the row first, as a hand moves there before it clicks
        d.remote.click(x, y)
        d.wait_until(what, d.settings, lambda s: s is not None and accept(s))

    click(1, "Mode 1 in the settings", lambda s: s["Mode"] == 1)
    d.remote.click(xterm[0] + xterm[2] // 2, xterm[1] + xterm[3] // 2)
    d.wait_focus("xterm", "the xterm's focus")
    click(6, "paused in the settings", lambda s: s["Paused"])
    d.expect_alive()


def case_second_start(d):
    """A second start brings the control window forward from behind the focused terminal and ends
    at once; neither start asks GNOME for the activation with a timestamp of 0, which it logs as a
    buggy client's, whether the launcher's startup id carries a time or not."""
    d.terminal()
    d.start_nivalo()
    for startup_id in (None, "launcher"):
        d.remote.click(W - 200, H - 100)
        d.wait_focus("foot", "the terminal's focus")
        env = dict(d.env)
        if startup_id:
            env["DESKTOP_STARTUP_ID"] = f"gnome-shell/nivalo/1-0-e2e_TIME{launch_time()}"
        second = subprocess.run([d.exe], env=env, capture_output=True, text=True, timeout=30)
        assert second.returncode == 0 and not second.stderr, (second.returncode, second.stderr)
        d.wait_focus(PANEL, f"the control window's focus after a second start ({startup_id or 'no startup id'})")
    log = d.output("gnome-shell")
    assert BUGGY not in log, re.findall(f".*{BUGGY}.*", log)
    d.expect_alive()


def launch_time():
    """A time as a launcher's startup id carries it: now on the X server's clock, which on
    Xwayland is the monotonic clock in milliseconds (as the shell's event times are)."""
    return int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000) & 0xFFFFFFFF


GNOME = dict(kind="gnome", size=(W, H))
CASES = {name: Case(body, GNOME) for name, body in (("click_through", case_click_through),
                                                    ("many_clicks", case_many_clicks),
                                                    ("panel_clicks", case_panel_clicks),
                                                    ("second_start", case_second_start))}


def arguments(parser):
    parser.add_argument("--exe", required=True)


def programs(args):
    if not os.path.exists(args.exe):
        raise desktop.Skip(f"{args.exe} is missing")


if __name__ == "__main__":
    sys.exit(desktop.main("gnome", CASES, add_arguments=arguments, tools=TOOLS, prepare=programs, subject=Session))
