#!/usr/bin/env python3
"""End-to-end tests of the native X11 program `nivalo`: one case per run, named on the command line.

    x11.py --exe build/test/nivalo --artifacts DIR CASE
    x11.py --list

Each case runs on a private desktop of desktop.py (openbox with xcompmgr unless the case names
another kind: bare X, Xfce, i3), with a tray and ordinary windows as it needs, drives them with
xdotool, wmctrl and xprop and checks screenshots by pixels. Exit status 0 passes, 1 fails, 77
skips (the program or a tool is missing).
"""

import json
import os
import re
import subprocess
import sys
import threading
import time

import desktop
import looks
import panel
from desktop import Case, Skip, icon_centre, log, snowy, stop

W, H = desktop.SIZE
ROOT_COLOUR = "#3060a0"
TOOLS = desktop.TOOLS + ("xlogo", "xterm", "xev", "wmctrl", "xsetroot", "xrandr", "xrdb", "busctl")
TITLE = "Нивало"  # the control window's and the tray icon's title


class Nivalo:
    """The native program on a desktop: starts it, finds its overlay, panel and tray icon, reads
    its settings. Everything else is the desktop's (attributes are looked up there)."""

    def __init__(self, d, exe, snapshot=None):
        self.d, self.exe, self.nivalo, self.panel_id = d, exe, None, None
        self.snapshot = snapshot  # nivalo_snapshot, which draws the reference panels (tools/)
        self.xclient = os.path.join(os.path.dirname(exe), "xclient")  # tests/e2e/xclients

    def __getattr__(self, name):
        return getattr(self.d, name)

    def start_nivalo(self, settings=None):
        """Starts nivalo (with these settings saved first) and waits for its overlay, or for its
        panel when the settings say paused."""
        if settings is not None:
            self.d.save_settings(json.dumps(settings, separators=(",", ":")))
        self.nivalo, self.panel_id = self.d.start([self.exe], log="nivalo"), None
        if settings and settings.get("Paused"):
            self.d.wait_for("the panel", self.panel_shown, timeout=30)
        else:
            self.d.wait_for("the overlay", lambda: self.d.mapped("Nivalo Overlay"), timeout=30)
        return self.nivalo

    def nivalo_output(self):
        return self.d.output(self.nivalo)

    def expect_alive(self):
        if self.nivalo.poll() is not None:
            raise AssertionError(f"nivalo ended with {self.nivalo.returncode}: {self.nivalo_output()}")

    def panel(self):
        """The control window of the program started last: of the windows titled "Нивало" (the
        tray icon is one too) the one that takes WM_DELETE_WINDOW. A search can miss it while a
        window manager reframes windows, so it is looked for a few times and then kept."""
        if self.panel_id is None:
            self.panel_id = self.d.wait_for("the control window", self.find_panel, timeout=5, every=0.2)
        return self.panel_id

    def find_panel(self):
        for wid in self.d.named(TITLE):
            if "WM_DELETE_WINDOW" in self.d.run(["xprop", "-id", str(wid), "WM_PROTOCOLS"]):
                return wid
        return None

    def panel_shown(self):
        return self.d.mapped(self.panel())

    def panel_origin(self):
        i = self.d.info(self.panel())
        return int(i["Absolute upper-left X"]), int(i["Absolute upper-left Y"])

    def click_row(self, row):
        ox, oy = self.panel_origin()
        x, y = panel.row_centre(row)
        self.d.click(ox + x, oy + y)
        time.sleep(0.4)

    def tray_icon(self):
        """Our icon docked in the tray (a desktop.Window), or None."""
        tray = self.d.tray()
        return tray.icon(TITLE) if tray else None



# --- pixel checks --------------------------------------------------------------------------------
def top_share(image, left, right, top):
    """Share of the columns left..right with snow in the rows just above top."""
    return image.column_share(snowy, left, top - 8, right, top + 1)


def ground_share(image, left=0, right=W):
    return image.column_share(snowy, left, H - 10, right, H)


def desktop_share(image, x0, y0, x1, y1):
    """Share of the sampled pixels in the area that are not black: an ARGB window shown without
    a compositor and without a shape would paint its transparent pixels black."""
    total = max(1, len(range(y0, y1, 4)) * len(range(x0, x1, 4)))
    return image.count(lambda r, g, b: r + g + b > 30, x0, y0, x1, y1, step=4) / total


def snow_in_air(image):
    return image.count(snowy, 0, 40, W, H // 2, step=2)


HEAVY = {"Mode": 0, "Paused": False, "Density": 2, "Scenes": False}


# --- cases ---------------------------------------------------------------------------------------
def case_settle(d):
    """Snow settles on real window frames and the ground, not where a window in front covers the
    ledge; moving and closing a window throws its snow up."""
    back_proc, back = d.window("back", "600x250+150+320")
    front_proc, front = d.window("front", "150x300+400+220")
    d.start_nivalo(HEAVY)
    bl, bt, br, _ = d.frame(back)
    fl, ft, fr, fb = d.frame(front)
    assert ft < bt < fb, (d.frame(back), d.frame(front))
    left_part = (bl + 10, fl - 10)
    d.wait_for("snow on the back window's open ledge",
               lambda: top_share(d.screenshot(), *left_part, bt) > 0.6, timeout=40, every=2)
    d.wait_for("snow on the ground", lambda: ground_share(d.screenshot()) > 0.5, timeout=40, every=2)
    image = d.screenshot()
    covered = top_share(image, fl + 10, fr - 10, bt)
    ground = ground_share(image)
    log(f"settle: open {top_share(image, *left_part, bt):.2f} covered {covered:.2f} ground {ground:.2f}")
    assert covered < 0.3, f"the covered part of the ledge has snow: {covered:.2f}"
    assert ground > 0.5, f"too little snow on the ground: {ground:.2f}"

    d.run(["xdotool", "windowmove", str(front), "700", "150"])
    time.sleep(0.6)
    share = top_share(d.screenshot(), fl + 8, fr - 8, ft)
    assert share < 0.2, f"snow stayed where the moved window's ledge was: {share:.2f}"
    stop(back_proc)
    time.sleep(1.0)
    left = top_share(d.screenshot(), *left_part, bt)
    assert left < 0.3, f"snow stayed where the closed window's ledge was: {left:.2f}"
    d.expect_alive()


def case_panel(d):
    """Real clicks on the panel change mode, pause, density and extras and write the settings."""
    d.start_nivalo()
    d.wait_for("the panel", d.panel_shown)
    time.sleep(0.5)
    steps = [
        (panel.ROW_RAIN, {"Mode": 1, "Paused": False, "Density": 1, "Scenes": True}),
        (panel.ROW_PAUSE, {"Mode": 1, "Paused": True, "Density": 1, "Scenes": True}),
    ]
    for row, want in steps:
        d.click_row(row)
        d.wait_for(f"settings {want}", lambda: d.settings() == want)
    d.wait_for("the paused overlay hidden", lambda: not d.mapped("Nivalo Overlay"))
    for row, want in [(panel.ROW_PAUSE, {"Mode": 1, "Paused": False, "Density": 1, "Scenes": True}),
                      (panel.ROW_DENSITY, {"Mode": 1, "Paused": False, "Density": 2, "Scenes": True}),
                      (panel.ROW_SCENES, {"Mode": 1, "Paused": False, "Density": 2, "Scenes": False}),
                      (panel.ROW_SNOW, {"Mode": 0, "Paused": False, "Density": 2, "Scenes": False})]:
        d.click_row(row)
        d.wait_for(f"settings {want}", lambda: d.settings() == want)
    d.wait_for("the overlay back", lambda: d.mapped("Nivalo Overlay"))
    d.click_row(panel.ROW_EXIT)
    d.wait_for("nivalo to end on Exit", lambda: d.nivalo.poll() is not None)
    assert d.nivalo.returncode == 0, d.nivalo_output()


def set_xft_dpi(d, dpi):
    """Sets Xft.dpi in the root's RESOURCE_MANAGER as an X11 desktop's settings do (xrdb -merge)."""
    subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi:\t{dpi}\n", text=True, env=d.env, check=True,
                   timeout=10)


def panel_size(d):
    i = d.info(d.panel())
    return int(i["Width"]), int(i["Height"])


def panel_mismatch(d, want):
    """Pixels of the control window's client area on screen that differ from the image want, all of
    them while the window is of another size."""
    if panel_size(d) != (want.width, want.height):
        return want.width * want.height
    x0, y0 = d.panel_origin()
    shot, n, row = d.screenshot(), 0, want.width * 3
    for y in range(want.height):
        start = ((y0 + y) * shot.width + x0) * 3
        got, ref = shot.data[start:start + row], want.data[y * row:(y + 1) * row]
        if got != ref:
            n += sum(got[i:i + 3] != ref[i:i + 3] for i in range(0, row, 3))
    return n


DPI_SCREEN = (W, 1024)  # room for the panel at 192 dpi and its frame


def case_panel_dpi(d):
    """With Xft.dpi 192 set before the start the control window is 660 x 890 inside its frame, its
    size hints say so, it shows the panel drawn at 192 dpi pixel for pixel and real clicks on its rows
    at 2x change the settings. Xft.dpi back at 96 while it runs: 330 x 445 and the 96-dpi panel, clicks
    still hit their rows; at 192 again near the screen's corner: 660 x 890, moved to stay on the screen."""
    desktop.need_snapshot(d)
    set_xft_dpi(d, "192.0")
    d.start_nivalo({"Mode": 0, "Paused": True, "Density": 2, "Scenes": False})
    drawn = desktop.reference_panel(d, 192, 0, 2)
    d.wait_until("the panel drawn at 192 dpi", lambda: panel_mismatch(d, drawn), lambda n: n == 0)
    left, top, right, bottom = d.frame(d.panel())
    assert right - left > 660 and bottom - top > 890, f"no frame around the panel: {(left, top, right, bottom)}"
    hints = d.run(["xprop", "-id", str(d.panel()), "WM_NORMAL_HINTS"])
    assert "minimum size: 660 by 890" in hints and "maximum size: 660 by 890" in hints, hints
    ox, oy = d.panel_origin()
    for row, want in [(panel.ROW_RAIN, {"Mode": 1, "Paused": False}), (panel.ROW_PAUSE, {"Mode": 1, "Paused": True})]:
        x, y = panel.row_centre(row)
        d.click(ox + 2 * x, oy + 2 * y)
        d.wait_until(f"settings {want}", d.settings, lambda s: s is not None and want.items() <= s.items())

    set_xft_dpi(d, 96)
    drawn = desktop.reference_panel(d, 96, 1, 2)
    d.wait_until("the panel drawn at 96 dpi", lambda: panel_mismatch(d, drawn), lambda n: n == 0)
    d.click_row(panel.ROW_DENSITY)
    d.wait_until("Density 0 in the settings", d.settings, lambda s: s is not None and s["Density"] == 0)

    width, height = DPI_SCREEN
    d.run(["wmctrl", "-i", "-r", hex(d.panel()), "-e", f"0,{width - 400},{height - 500},-1,-1"])
    d.wait_for("the panel moved to the corner", lambda: d.frame(d.panel())[3] > height - 60)
    drawn = desktop.reference_panel(d, 192, 1, 0)
    set_xft_dpi(d, 192)
    d.wait_until("the panel drawn at 192 dpi again", lambda: panel_mismatch(d, drawn), lambda n: n == 0)
    left, top, right, bottom = d.frame(d.panel())
    assert 0 <= left and right <= width and 0 <= top and bottom <= height, \
        f"the grown panel leaves the screen: {d.frame(d.panel())}"
    d.expect_alive()


def case_panel_dpi_bare(d):
    """Without a window manager, which would keep a growing window on the screen itself, the
    control window moved near the screen's corner and grown by Xft.dpi 192 moves back onto the
    screen, showing the 192-dpi panel."""
    desktop.need_snapshot(d)
    d.start_nivalo({"Mode": 0, "Paused": True, "Density": 2, "Scenes": False})
    width, height = DPI_SCREEN
    d.run(["xdotool", "windowmove", str(d.panel()), str(width - 400), str(height - 500)], check=True)
    d.wait_for("the panel moved to the corner", lambda: d.panel_origin() == (width - 400, height - 500))
    drawn = desktop.reference_panel(d, 192, 0, 2)
    set_xft_dpi(d, 192)
    d.wait_until("the panel drawn at 192 dpi", lambda: panel_mismatch(d, drawn), lambda n: n == 0)
    assert d.frame(d.panel()) == (width - 660, height - 890, width, height), d.frame(d.panel())
    d.expect_alive()


def case_click_through(d):
    """A click on the overlay reaches the window below it."""
    xev = d.start(["xev", "-geometry", "300x200+300+300", "-event", "button"], stdout=subprocess.PIPE, text=True)
    d.wait_for("the xev window", lambda: d.find("Event Tester"))
    d.start_nivalo(HEAVY)
    time.sleep(1.0)
    assert d.mapped("Nivalo Overlay")
    d.click(450, 400)
    time.sleep(0.5)
    stop(xev)
    out = xev.stdout.read()
    assert "ButtonPress" in out and "ButtonRelease" in out, "the click did not reach the window below"
    d.expect_alive()


def case_snowman(d):
    """Alt held while the cursor moves along a snowy ledge leaves a snowman where it stops."""
    d.start_nivalo(HEAVY)
    d.wait_for("snow on the ground", lambda: ground_share(d.screenshot()) > 0.7, timeout=40, every=2)
    end = 700
    before = d.screenshot().count(snowy, end - 40, H - 70, end + 40, H - 12)
    y = H - 10
    d.run(["xdotool", "mousemove", "300", str(y)])
    time.sleep(0.2)
    d.run(["xdotool", "keydown", "Alt_L"])
    for x in range(300, end + 1, 10):
        d.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.05)
    d.run(["xdotool", "keyup", "Alt_L"])
    d.run(["xdotool", "mousemove", "5", "5"])
    time.sleep(0.6)
    after = d.screenshot().count(snowy, end - 40, H - 70, end + 40, H - 12)
    log(f"snowman: snow pixels near the end {before} -> {after}")
    assert after > before + 150, f"no snowman where the cursor stopped ({before} -> {after})"


def case_fullscreen(d):
    """A fullscreen window hides the overlay; leaving fullscreen shows it again."""
    _, wid = d.window("big", "400x300+200+200")
    d.start_nivalo()
    d.run(["wmctrl", "-i", "-a", hex(wid)])
    d.run(["wmctrl", "-i", "-r", hex(wid), "-b", "add,fullscreen"])
    d.wait_for("the overlay hidden", lambda: not d.mapped("Nivalo Overlay"))
    d.run(["wmctrl", "-i", "-r", hex(wid), "-b", "remove,fullscreen"])
    d.wait_for("the overlay back", lambda: d.mapped("Nivalo Overlay"))
    d.expect_alive()


# The sides of the icons the control window offers in _NET_WM_ICON.
WINDOW_ICON_SIDES = (16, 24, 32, 48, 64, 128)


def window_icon_sizes(d, wid):
    """The sizes of the icons a window offers in _NET_WM_ICON, as xprop lists them."""
    shown = d.run(["xprop", "-id", str(wid), "_NET_WM_ICON"])
    return {(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", shown)}


def shows_program_icon(d, wid):
    """Whether the window shows the program's icon: the snowman's bright bottom ball, the ledge
    below it, the icon as large as fits and centred."""
    i = d.info(wid)
    w, h = int(i["Width"]), int(i["Height"])
    side = min(w, h)
    x0 = int(i["Absolute upper-left X"]) + (w - side) // 2
    y0 = int(i["Absolute upper-left Y"]) + (h - side) // 2
    image = d.screenshot()
    ball = image.rgb(x0 + side * 32 // 64, y0 + side * 42 // 64)
    ledge = image.rgb(x0 + side * 10 // 64, y0 + side * 57 // 64)
    return sum(ball) > 3 * 170 and all(abs(a - b) <= 4 for a, b in zip(ledge, looks.colour("panelRow")))


def case_tray(d):
    """Closing the panel hides it to the tray, a second instance shows it, a tray click shows it;
    without the tray closing the panel ends the program. The panel and the tray icon carry the
    program's icon."""
    d.start_nivalo()
    d.wait_for("the panel", d.panel_shown)
    d.wait_for("the tray icon", lambda: len(d.named("Нивало")) >= 2)
    sizes = window_icon_sizes(d, d.panel())
    assert sizes == {(s, s) for s in WINDOW_ICON_SIDES}, f"the panel's _NET_WM_ICON sizes: {sorted(sizes)}"
    tray_icon = next(w for w in d.named("Нивало") if w != d.panel())
    d.wait_for("the program's icon in the tray", lambda: shows_program_icon(d, tray_icon))
    d.run(["wmctrl", "-i", "-c", hex(d.panel())])
    d.wait_for("the panel hidden", lambda: not d.panel_shown())
    d.expect_alive()

    second = subprocess.run([d.exe], env=d.env, capture_output=True, timeout=20)
    assert second.returncode == 0, second
    d.wait_for("the panel shown by a second instance", d.panel_shown)
    d.expect_alive()

    d.run(["wmctrl", "-i", "-c", hex(d.panel())])
    d.wait_for("the panel hidden", lambda: not d.panel_shown())
    panel = d.panel()
    icons = [w for w in d.named("Нивало") if w != panel]
    assert icons, "no tray icon"
    i = d.info(icons[0])
    d.click(int(i["Absolute upper-left X"]) + int(i["Width"]) // 2, int(i["Absolute upper-left Y"]) + int(i["Height"]) // 2)
    d.wait_for("the panel back after a tray click", d.panel_shown)

    d.run(["wmctrl", "-i", "-c", hex(d.panel())])
    d.wait_for("the panel hidden", lambda: not d.panel_shown())
    stop(d.tray_proc)
    d.wait_for("the panel shown when the tray went away", d.panel_shown)
    d.expect_alive()
    d.run(["wmctrl", "-i", "-c", hex(d.panel())])
    d.wait_for("nivalo to end when closed without a tray", lambda: d.nivalo.poll() is not None)
    assert d.nivalo.returncode == 0, d.nivalo_output()


def case_tray_watcher(d):
    """On a session bus a StatusNotifierWatcher that comes takes the icon over from the XEmbed tray:
    the XEmbed icon leaves, the D-Bus item is registered, closing the panel hides it and activating
    the item shows it. When the watcher goes, the hidden panel comes back and the icon docks in the
    XEmbed tray again."""
    d.start_dbus()
    d.start_nivalo()
    d.wait_for("the XEmbed icon", d.tray_icon)
    watcher = d.start_stand_in("watcher")
    d.wait_for("the item on the watcher instead of the XEmbed icon",
               lambda: d.item_registered(d.nivalo) and d.tray_icon() is None)
    d.run(["wmctrl", "-i", "-c", hex(d.panel())])
    d.wait_for("the panel hidden", lambda: not d.panel_shown())
    d.expect_alive()
    d.busctl("call", f"org.kde.StatusNotifierItem-{d.nivalo.pid}-1", "/StatusNotifierItem",
             "org.kde.StatusNotifierItem", "Activate", "ii", "0", "0")
    d.wait_for("the panel shown by the item's activation", d.panel_shown)
    d.run(["wmctrl", "-i", "-c", hex(d.panel())])
    d.wait_for("the panel hidden again", lambda: not d.panel_shown())
    stop(watcher)
    d.wait_for("the panel back and the XEmbed icon docked again", lambda: d.panel_shown() and d.tray_icon())
    d.expect_alive()


def case_locked(d):
    """With a session bus and a system bus the weather stands still while the session is locked:
    the screen keeps its pixels while the screen saver is active and while logind's LockedHint for
    our session (found by the program's own process id, no XDG_SESSION_ID being set) says so; once
    each ends the snow moves again."""
    d.start_dbus()
    saver = d.start_stand_in("screensaver")
    d.start_dbus(system=True)
    logind = d.start_stand_in("logind")
    d.start_nivalo(HEAVY)
    area = (0, 0, W, H)
    d.wait_for("snow", lambda: snow_in_air(d.screenshot()) > 20, every=0.5)
    desktop.lock_cycle(d, d.nivalo, saver, "active", "inactive", area)
    desktop.lock_cycle(d, d.nivalo, logind, "lock", "unlock", area)
    asked = d.ask(logind, "asked")
    assert asked == f"GetSessionByPID {d.nivalo.pid}", f"logind was asked: {asked}"
    d.expect_alive()


def case_no_compositor(d):
    """Without a compositor the weather shows with the desktop visible around it, and the overlay
    follows a compositor that starts and stops."""
    d.start_nivalo(HEAVY)
    for phase in ("none", "started", "stopped"):
        if phase == "started":
            d.compositor = d.start(["xcompmgr"])
        elif phase == "stopped":
            stop(d.compositor)
        time.sleep(3)
        image = d.screenshot()
        desktop = desktop_share(image, 0, 40, W, H - 40)
        air = snow_in_air(image)
        log(f"no_compositor {phase}: desktop {desktop:.2f} snow {air}")
        assert desktop > 0.8, f"{phase}: the desktop is hidden ({desktop:.2f})"
        assert air > 100, f"{phase}: no weather shows ({air})"
    d.expect_alive()


def new_black(image, base, skip=None):
    """Pixels black in image that were not black in base (the desktop before nivalo), outside
    the rectangle skip."""
    n = 0
    for y in range(image.height):
        row = y * image.width * 3
        a, b = image.data[row:row + image.width * 3], base.data[row:row + image.width * 3]
        if a == b:
            continue
        for x in range(image.width):
            i = x * 3
            if a[i] + a[i + 1] + a[i + 2] < 24 and b[i] + b[i + 1] + b[i + 2] >= 24:
                if not (skip and skip[0] <= x < skip[2] and skip[1] <= y < skip[3]):
                    n += 1
    return n


def round_trip(d):
    """Seconds an X round trip takes (the median of five)."""
    times = []
    for _ in range(5):
        started = time.monotonic()
        d.run(["xdotool", "getwindowfocus"], check=True)
        times.append(time.monotonic() - started)
    return sorted(times)[2]


def shares(d, seconds=8):
    """The processor shares of the X server and nivalo over seconds."""
    pids = (d.server.pid, d.nivalo.pid)
    before, started = [desktop.cpu_seconds(p) for p in pids], time.monotonic()
    time.sleep(seconds)
    spent = time.monotonic() - started
    return [(desktop.cpu_seconds(p) - b) / spent for p, b in zip(pids, before)]


def case_no_compositor_typing(d):
    """Without a compositor nivalo keeps out of the way: text typed into a terminal arrives
    exactly as typed, no pixel turns black that the desktop did not have, while it runs or after
    it is killed, the weather shows over the free desktop and on a window's ledge and goes with
    the program. Logs what the X
    server and nivalo take, and an X round trip, beside the same desktop with xcompmgr."""
    _, ledge = d.window("ledge", "600x200+150+300")
    d.start(["xterm", "-geometry", "70x8+900+700", "-title", "typing"])
    term = d.wait_for("the terminal", lambda: d.find("typing"))
    time.sleep(1)
    base = d.screenshot()
    d.compositor = d.start(["xcompmgr"])
    d.start_nivalo(HEAVY)
    d.wait_for("the panel", d.panel_shown)
    time.sleep(3)
    with_compositor = shares(d) + [round_trip(d)]
    stop(d.compositor)
    time.sleep(2)
    without = shares(d) + [round_trip(d)]
    log("no_compositor_typing: X server {:.1%} -> {:.1%}, nivalo {:.1%} -> {:.1%}, round trip {:.0f} -> {:.0f} ms"
        .format(with_compositor[0], without[0], with_compositor[1], without[1], 1e3 * with_compositor[2],
                1e3 * without[2]))
    bl, bt, br, _ = d.frame(ledge)
    d.wait_for("snow on the ledge", lambda: top_share(d.screenshot(), bl + 10, br - 10, bt) > 0.6, timeout=40,
               every=2)
    for _ in range(3):
        image = d.screenshot()
        assert snow_in_air(image) > 100, f"no weather over the free desktop ({snow_in_air(image)})"
        black = new_black(image, base)
        assert black == 0, f"{black} pixels turned black while nivalo runs"
        time.sleep(0.5)
    out = os.path.join(d.workdir, "typed")
    tl, tt, tr, tb = d.frame(term)
    d.click((tl + tr) // 2, (tt + tb) // 2)
    text = "echo typed-through-the-snow-0123456789 > " + out
    d.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=60)
    d.key("Return")
    d.wait_for("the typed command's file", lambda: os.path.exists(out), timeout=20)
    time.sleep(0.3)
    with open(out) as f:
        assert f.read() == "typed-through-the-snow-0123456789\n", "the text did not arrive as typed"
    # Killed, as a crash would end it: nothing of it may stay on the desktop.
    d.nivalo.kill()
    d.nivalo.wait(10)
    time.sleep(1)
    image = d.screenshot()
    black = new_black(image, base, skip=(tl, tt, tr, tb))
    left = image.count(snowy, 0, 40, W, 280, step=2)
    assert black == 0, f"{black} pixels stayed black after nivalo ended"
    assert left < 10, f"the weather stayed on the desktop after nivalo ended ({left})"


def case_no_wm(d):
    """Without a window manager the mapped top-level windows still carry snow."""
    _, wid = d.window("plain", "500x200+300+300")
    d.start_nivalo(HEAVY)
    d.wait_for("snow on the unmanaged window", lambda: top_share(d.screenshot(), 320, 780, 300) > 0.5,
               timeout=40, every=2)
    d.expect_alive()


def case_bad_input(d):
    """Wrong-typed properties, windows that come and go during scans, then the display going
    away: nothing crashes, and the program ends with the display, status 1 and a line saying so."""
    _, wid = d.window("odd", "500x200+300+300")
    d.start_nivalo(HEAVY)
    for prop, fmt, value in [("_NET_WM_DESKTOP", "8s", "junk"), ("_NET_FRAME_EXTENTS", "32c", "1,2"),
                             ("_NET_WM_STATE", "32c", "5,6,7"), ("_NET_WM_WINDOW_TYPE", "8s", "x")]:
        d.run(["xprop", "-id", str(wid), "-f", prop, fmt, "-set", prop, value])
    d.run(["xprop", "-root", "-f", "_NET_ACTIVE_WINDOW", "8s", "-set", "_NET_ACTIVE_WINDOW", "junk"])
    d.run(["xprop", "-root", "-f", "_NET_CLIENT_LIST_STACKING", "32c", "-set", "_NET_CLIENT_LIST_STACKING",
           "1,2,3,4"])
    deadline = time.monotonic() + 6
    while time.monotonic() < deadline:
        p = d.start(["xlogo", "-geometry", "200x100+50+100"])
        time.sleep(0.15)
        stop(p, grace=1)
    d.expect_alive()
    stop(d.server)
    d.wait_for("nivalo to end with the display", lambda: d.nivalo.poll() is not None, timeout=10)
    out = d.nivalo_output()
    assert d.nivalo.returncode == 1 and "display" in out, out
    assert "Sanitizer" not in out and "runtime error" not in out, out


def case_resize(d):
    """A screen size change (RandR) re-creates the surface and the scene over the new size."""
    d.start_nivalo(HEAVY)
    time.sleep(1)
    d.run(["xrandr", "--fb", "1024x700"])  # Xvfb resizes the screen; its one output complains
    d.wait_for("the overlay at the new size",
               lambda: (lambda i: i.get("Width") == "1024" and i.get("Height") == "700")(d.info("Nivalo Overlay")),
               timeout=10)
    time.sleep(2)
    air = d.screenshot().count(snowy, 0, 40, 400, 650, step=2)
    assert air > 30, f"no weather after the resize ({air})"
    d.expect_alive()





# A 1920 x 1080 laptop beside a 2560 x 1440 screen, tops aligned; and two screens stacked.
SIDE_BY_SIDE = [(1920, 1080, 0, 0), (2560, 1440, 1920, 0)]
STACKED = [(1280, 720, 0, 0), (1280, 720, 0, 720)]


def monitor_shares(d, grounds, before=None, hidden=None):
    """A screenshot's share of snowy columns in the rows just above each ground (left, right,
    bottom). The area hidden (x0, y0, x1, y1), which no monitor shows, must look as it did in the
    screenshot before: not one weather pixel there."""
    image = d.screenshot()
    if hidden:
        stray = image.differs(before, *hidden)
        assert stray == 0, f"{stray} pixels drawn where no monitor shows {hidden}"
    return [image.column_share(snowy, left, bottom - 12, right, bottom + 1) for left, right, bottom in grounds]


def settled_screen(d, area):
    """A screenshot once area looks the same twice in a row: a compositor that has just started
    may still be painting the desktop."""
    last = [d.screenshot()]

    def same():
        image, previous = d.screenshot(), last[0]
        last[0] = image
        return image if image.differs(previous, *area) == 0 else None

    return d.wait_for("the desktop painted", same, every=0.5)


def case_monitors_side_by_side(d):
    """Each monitor has its own ground: piles along the laptop's bottom and along the larger
    screen's, and not one weather pixel in the 1920 x 360 strip under the laptop; a monitor
    made shorter by hand gets its ground at its new bottom."""
    before = settled_screen(d, (0, 1080, 1920, 1440))
    d.start_nivalo(HEAVY)
    grounds, hidden = [(60, 1860, 1080), (1980, 4420, 1440)], (0, 1080, 1920, 1440)
    d.wait_for("piles along both monitors' bottoms",
               lambda: min(monitor_shares(d, grounds, before, hidden)) > 0.6, timeout=120, every=3)
    shares = monitor_shares(d, grounds, before, hidden)
    log(f"side by side: the laptop's ground {shares[0]:.2f}, the screen's {shares[1]:.2f}")

    # A monitor set by hand (RandR sends no notice of it): the larger screen shows 1000 rows only.
    d.run(["xrandr", "--setmonitor", "short", "2560/677x1000/264+1920+0", "DUMMY1"], check=True)
    def moved(image):
        share = image.column_share(snowy, 1980, 988, 4420, 1001)
        return share > 0.6 and image.differs(before, 1920, 1000, 4480, 1440) == 0

    d.wait_until("the pile along the new bottom and nothing below it", d.screenshot, moved, timeout=60, every=3)
    d.expect_alive()


def case_monitors_stacked(d):
    """Snow from the upper monitor falls on into the lower one and lands on its ground; the
    upper one's bottom edge is no ground."""
    d.start_nivalo(HEAVY)
    lower, upper = (40, 1240, 1440), (40, 1240, 720)
    d.wait_for("piles along the lower monitor's bottom",
               lambda: monitor_shares(d, [lower])[0] > 0.6, timeout=120, every=3)
    shares = monitor_shares(d, [lower, upper])
    log(f"stacked: lower ground {shares[0]:.2f}, the seam {shares[1]:.2f}")
    assert shares[1] < 0.3, f"snow lies along the upper monitor's bottom: {shares[1]:.2f}"
    d.expect_alive()


def tray_icon_centre(d):
    """Where to click the program's tray icon, once it shows: on Xfce the panel draws the D-Bus tray
    item (its StatusNotifierWatcher takes it, and no XEmbed icon may dock beside it); i3bar holds
    an XEmbed icon of a usable size."""
    if d.kind.name == "xfce":
        d.wait_for("the item on Xfce's watcher", lambda: d.item_registered(d.nivalo))
        x0, y0, w, h = d.tray().area
        centre = d.wait_for("the item's icon in the panel",
                            lambda: icon_centre(d.screenshot(), x0 - 100, y0, x0 + w + 100, y0 + h), every=0.5)
        assert d.tray_icon() is None, "an XEmbed icon beside the D-Bus item"
        log(f"tray item's icon at {centre}, tray {d.tray().area}")
        return lambda: centre
    icon = d.wait_for("our icon shown in the tray at a usable size",
                      lambda: (lambda i: i if i and min(i.visible[2:]) >= 16 else None)(d.tray_icon()))
    log(f"tray icon {icon.width}x{icon.height} at {icon.x},{icon.y}, shows {icon.visible}, tray {d.tray().area}")
    return lambda: d.tray_icon().centre()


def tray_menu(d, icon):
    """Right-clicks the tray item's icon and returns the menu that opens: the window that became
    viewable, and its entries (desktop.menu_lines)."""
    shown_before = {w.id for w in d.tree() if w.viewable}
    panel_top = d.tray().area[1] - 2  # before the menu, which is the panel's too, widens its area
    d.click(*icon, button=3)

    def opened():
        new = [w for w in d.tree() if w.viewable and w.id not in shown_before and w.width > 40 and w.height > 40]
        return new[0] if new else None

    menu = d.wait_for("a menu opened by the right-click", opened)
    # Read until its text is drawn; more than three lines would be another menu. The window has a
    # margin for its shadow around the menu, which ends where the panel's light begins.
    return menu, d.wait_until("the menu's entries drawn", lambda: desktop.menu_lines(
        d.screenshot(), menu.x, menu.y, menu.x + menu.width, min(menu.y + menu.height, panel_top)), lambda e: len(e) >= 3)


def case_xfce_menu(d):
    """A right-click on the tray item in Xfce's panel opens our menu, not the panel's own, and real
    clicks carry out its entries (desktop.tray_menu_entries)."""
    d.start_nivalo(HEAVY)
    icon = tray_icon_centre(d)()

    def choose(index, what):
        menu, lines = tray_menu(d, icon)
        desktop.our_menu(lines)
        log(f"{what}: menu {menu.width}x{menu.height} at {menu.x},{menu.y}, lines {lines}")
        top, bottom, _ = lines[index]
        d.click(menu.x + menu.width // 2, (top + bottom) // 2)
        d.wait_for("the menu closed", lambda: not any(w.id == menu.id and w.viewable for w in d.tree()))
        return [right for _, _, right in lines]

    desktop.tray_menu_entries(d, choose, lambda: d.run(["wmctrl", "-i", "-c", hex(d.panel())]), d.panel_shown,
                              lambda: d.mapped("Nivalo Overlay"), d.nivalo)


def start_gnome_shell(d):
    """GNOME Shell with the AppIndicator extension enabled, nested in a window of this bare X server
    (mutter's nested backend), without notification banners, on a session bus of its own and a
    system bus with the stand-in logind that the shell asks at start. Returns once the extension's
    StatusNotifierWatcher has its host."""
    desktop.need_tools("gnome-shell", "gsettings")
    d.start_dbus(system=True)
    d.start_stand_in("logind")
    d.start_dbus()
    runtime = os.path.join(d.workdir, "run")
    os.makedirs(runtime, mode=0o700)
    d.env.update(XDG_RUNTIME_DIR=runtime, XDG_CURRENT_DESKTOP="GNOME")
    desktop.enable_appindicator(d)
    d.start(["gnome-shell", "--nested", "--wayland"], log="gnome-shell")
    desktop.wait_appindicator(d)


def case_gnome_menu(d):
    """GNOME's AppIndicator extension takes the tray item: the program runs on an openbox desktop
    of its own with the nested GNOME Shell's buses, its icon shows in the shell's top bar, a
    right-click on it opens our menu and real clicks carry out its entries
    (desktop.tray_menu_entries)."""
    shell = d.d
    start_gnome_shell(shell)
    with desktop.Desktop("openbox", name=f"{shell.name}-program", background=ROOT_COLOUR) as x:
        for bus in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"):
            x.env[bus] = shell.env[bus]
        program = Nivalo(x, d.exe)
        program.start_nivalo(HEAVY)
        shell.wait_for("the item on the extension's watcher", lambda: shell.item_registered(program.nivalo))
        choose = desktop.top_bar_menu(shell, shell.click, W)
        desktop.tray_menu_entries(x, choose, lambda: x.run(["wmctrl", "-i", "-c", hex(program.panel())]),
                                  program.panel_shown, lambda: x.mapped("Nivalo Overlay"), program.nivalo)


def case_desktop_smoke(d):
    """On a desktop with a tray of its own: the program's icon shows in the tray, snow settles on a
    window's frame top, a click on an empty part of the overlay reaches the window below; the panel
    closed to the tray comes back by a second start and by a click on the icon."""
    d.start_nivalo(HEAVY)
    # Opened after the program, so that they lie above its panel wherever the desktop put it.
    _, back = d.window("back", "520x200+80+380")
    xev = d.start(["xev", "-geometry", "300x200+760+200", "-event", "button"], stdout=subprocess.PIPE, text=True)
    target = d.wait_for("the xev window", lambda: d.find("Event Tester"))
    icon = tray_icon_centre(d)
    left, top, right, _ = d.outer_frame(back)
    d.wait_for("snow on the window's frame top",
               lambda: top_share(d.screenshot(), left + 10, right - 10, top) > 0.6, timeout=40, every=2)
    i = d.info(target)
    d.click(int(i["Absolute upper-left X"]) + 150, int(i["Absolute upper-left Y"]) + 100)
    time.sleep(0.5)
    stop(xev)
    out = xev.stdout.read()
    assert "ButtonPress" in out and "ButtonRelease" in out, "the click did not reach the window below"
    panel_id = d.panel()
    for bring_back in ("a second start", "a click on the tray icon"):
        d.run(["wmctrl", "-i", "-c", hex(panel_id)])
        d.wait_for("the panel closed to the tray", lambda: not d.mapped(panel_id))
        d.expect_alive()
        if bring_back == "a second start":
            second = subprocess.run([d.exe], env=d.env, capture_output=True, timeout=20)
            assert second.returncode == 0, second
        else:
            d.click(*icon())
        d.wait_for(f"the panel shown by {bring_back}", lambda: d.mapped(panel_id))
    d.expect_alive()


# --- the X11 host on hostile and unusual desktops ---------------------------------------------
def xclient(d, *args, **kw):
    """Starts one of the small X clients of tests/e2e/xclients and waits until it is in place."""
    p = d.start([d.xclient, *args], stdout=subprocess.PIPE, text=True, **kw)
    line = p.stdout.readline()
    assert line.strip() == "ready", f"xclient {' '.join(args)} did not start: {line!r}"
    return p


def expect_end(d, status, words):
    """nivalo ends with status, saying words on its one line."""
    d.wait_for(f"nivalo to end with status {status}", lambda: d.nivalo.poll() is not None, timeout=20)
    out = d.nivalo_output()
    assert d.nivalo.returncode == status, f"status {d.nivalo.returncode}, wanted {status}: {out}"
    assert words in out, f"no line saying {words!r}: {out}"


def case_no_compositor_exposures(d):
    """Without a compositor heavy snow makes a window beneath repaint nothing, and the panel keeps
    its pixels: the weather is drawn on the desktop, behind the windows."""
    counter = xclient(d, "exposures", "640", "250", "500", "400")
    events = []
    threading.Thread(target=lambda: events.extend(line.split() for line in counter.stdout), daemon=True).start()
    d.start_nivalo(HEAVY)
    d.wait_for("the panel", d.panel_shown)
    px, py = d.panel_origin()
    inside = (px + 20, py + 60, px + 310, py + 420)
    time.sleep(6)  # the sky fills
    before = d.screenshot()
    started = time.monotonic()
    time.sleep(5)
    ended = time.monotonic()
    after = d.screenshot()
    seen = [e for e in events if e[0] == "expose" and started <= float(e[1]) <= ended]
    area = sum(int(e[2]) for e in seen)
    changed = sum(1 for y in range(inside[1], inside[3], 4) for x in range(inside[0], inside[2], 4)
                  if before.rgb(x, y) != after.rgb(x, y))
    log(f"no_compositor_exposures: {len(seen)} exposures of {area} pixels in 5 s, {changed} panel samples changed")
    assert len(seen) <= 2 and area < 2000, f"the window beneath was exposed {len(seen)} times ({area} pixels)"
    assert changed == 0, f"{changed} sampled pixels of the panel changed"
    assert desktop_share(after, *inside) > 0.5, "the panel went black"
    d.expect_alive()


def case_single_instance(d):
    """Ten copies started at once leave one running; a client asking for the selection is answered;
    a client that takes the selection makes the running copy end."""
    copies = [d.start([d.exe], log=f"copy{i}") for i in range(10)]
    d.wait_for("all copies but one to end", lambda: sum(p.poll() is None for p in copies) <= 1, timeout=60)
    time.sleep(2)
    alive = [p for p in copies if p.poll() is None]
    assert len(alive) == 1, f"{len(alive)} copies run"
    assert all(p.returncode == 0 for p in copies if p is not alive[0]), [p.returncode for p in copies]
    assert len(d.named("Nivalo Overlay")) == 1, d.named("Nivalo Overlay")
    d.nivalo = alive[0]
    asked = subprocess.run([d.xclient, "ask"], env=d.env, capture_output=True, text=True, timeout=10)
    assert "answered property 0" in asked.stdout, f"the selection request was not refused: {asked}"
    xclient(d, "thief")
    expect_end(d, 0, "took over")


def close_beside_fake_tray(d, behaviour, settle=0.0):
    """Starts nivalo beside the fake tray of that behaviour and closes the panel: without an icon
    embedded and mapped, closing must end the program."""
    tray = xclient(d, "tray", behaviour)
    d.start_nivalo()
    d.wait_for("the dock request", lambda: tray.stdout.readline().startswith("dock"))
    d.wait_for("the panel", d.panel_shown)
    time.sleep(settle)
    d.run(["wmctrl", "-i", "-c", hex(d.panel())])
    expect_end(d, 0, "")


def case_tray_never_embeds(d):
    """A tray that takes the icon but never embeds it: closing the panel ends the program."""
    close_beside_fake_tray(d, "never")


def case_tray_destroys_icon(d):
    """A tray that destroys the icon it was given: closing the panel ends the program."""
    close_beside_fake_tray(d, "destroy", settle=0.5)


def case_destroyed_windows(d):
    """Another client destroying the overlay, or the panel, ends the program with status 1 and a
    line saying so; the next start runs one copy again."""
    for target in ("overlay", "panel"):
        d.start_nivalo()
        d.wait_for("the panel", d.panel_shown)
        victim = d.find("Nivalo Overlay") if target == "overlay" else d.panel()
        subprocess.run([d.xclient, "destroy", str(victim)], env=d.env, check=True, timeout=10)
        expect_end(d, 1, "destroyed")
    d.start_nivalo()
    d.expect_alive()


def private_xvfb(size, extra):
    """An Xvfb of the given WxHxD with extra arguments, on a display it picks: (process, ':N')."""
    width, height, depth = (int(v) for v in size.split("x"))
    return desktop.start_xvfb(width, height, depth, extra)


def case_exit_status(args):
    """Failures end with status 1 and one line on stderr: no display, no 32-bit visual, a screen
    too large. (A lost display: bad_input; a deliberate quit: panel.)"""
    exe = os.path.abspath(args.exe)
    attempts = [("no display", None, [], "display"),
                ("no 32-bit visual", "640x480x24", ["-extension", "Composite"], "32-bit"),
                ("too large", "16100x100x24", [], "screen size")]
    for label, size, extra, words in attempts:
        server, display = private_xvfb(size, extra) if size else (None, ":9999")
        try:
            r = subprocess.run([exe], env=dict(os.environ, DISPLAY=display, WAYLAND_DISPLAY=""),
                               capture_output=True, text=True, timeout=60)
        finally:
            stop(server)
        log(f"exit_status {label}: {r.returncode} {r.stderr.strip()}")
        assert r.returncode == 1 and words in r.stderr and r.stderr.count("\n") == 1, f"{label}: {r}"


def case_depth16(d):
    """On a 16-bit screen the panel shows its picture, converted to the screen's pixels."""
    d.start_nivalo()
    d.wait_for("the panel", d.panel_shown)
    time.sleep(1)
    px, py = d.panel_origin()
    image = d.screenshot()
    share = desktop_share(image, px + 10, py + 10, px + 320, py + 435)
    log(f"depth16: {share:.2f} of the panel is not black")
    assert share > 0.5, f"the panel is black ({share:.2f})"
    d.expect_alive()


def case_long_client_list(d):
    """A client list of over 1024 windows is read whole: the topmost window, listed last, carries snow."""
    _, wid = d.window("listed", "500x200+300+300")
    xclient(d, "fakewm", "1100", "0", str(wid))
    d.start_nivalo(HEAVY)
    d.wait_for("snow on the topmost listed window", lambda: top_share(d.screenshot(), 320, 780, 300) > 0.5,
               timeout=40, every=2)
    d.expect_alive()


def case_root_active(d):
    """The root listed as a client and named the active window hides nothing."""
    _, wid = d.window("listed", "500x200+300+300")
    xclient(d, "fakewm", "3", "1", str(wid))
    d.start_nivalo(HEAVY)
    time.sleep(2)
    assert d.mapped("Nivalo Overlay"), "the overlay hid for the root"
    d.wait_for("snow on the listed window", lambda: top_share(d.screenshot(), 320, 780, 300) > 0.5,
               timeout=40, every=2)
    d.expect_alive()


def case_panel_covers_ledges(d):
    """Our panel covers the ledge of a window beneath it like any window: no pile across it."""
    _, back = d.window("back", "900x300+100+400")
    d.start_nivalo(HEAVY)
    d.wait_for("the panel", d.panel_shown)
    panel_id = d.panel()
    d.run(["wmctrl", "-i", "-r", hex(panel_id), "-e", "0,400,250,-1,-1"])
    time.sleep(1)
    pl, pt, pr, pb = d.frame(panel_id)
    bl, bt, br, _ = d.frame(back)
    assert pt < bt < pb and pl > bl and pr < br, (d.frame(panel_id), d.frame(back))
    d.wait_for("snow on the open part of the ledge", lambda: top_share(d.screenshot(), bl + 10, pl - 10, bt) > 0.6,
               timeout=40, every=2)
    across = top_share(d.screenshot(), pl + 10, pr - 10, bt)
    log(f"panel_covers_ledges: snow across the panel {across:.2f}")
    assert across < 0.1, f"the pile of the window beneath is drawn across the panel ({across:.2f})"


def case_settings_link(d):
    """settings.json linked into the user's own folder: saves reach the link's target, and a file
    there named like a temporary of it is left alone."""
    dotfiles = os.path.join(d.env["HOME"], "dotfiles")
    os.makedirs(dotfiles)
    target = os.path.join(dotfiles, "nivalo.json")
    with open(target, "w") as f:
        f.write('{"Mode":0,"Paused":false,"Density":1,"Scenes":true}')
    theirs = target + ".tmp"
    with open(theirs, "w") as f:
        f.write("the user's")
    old = time.time() - 3600
    os.utime(theirs, (old, old))
    os.makedirs(os.path.dirname(d.settings_path()), exist_ok=True)
    os.symlink(target, d.settings_path())
    d.start_nivalo()
    d.wait_for("the panel", d.panel_shown)
    time.sleep(0.5)
    d.click_row(panel.ROW_RAIN)
    d.wait_for("the rain saved through the link", lambda: json.load(open(target)).get("Mode") == 1)
    assert os.path.islink(d.settings_path())
    assert os.path.exists(theirs) and open(theirs).read() == "the user's", "the user's file was removed"


BACKGROUND = {"background": ROOT_COLOUR}
CASES = {
    "settle": Case(case_settle, BACKGROUND),
    "panel": Case(case_panel, BACKGROUND),
    "panel_dpi": Case(case_panel_dpi, dict(BACKGROUND, compositor=False, size=DPI_SCREEN)),
    "panel_dpi_bare": Case(case_panel_dpi_bare, dict(BACKGROUND, kind="bare", size=DPI_SCREEN)),
    "click_through": Case(case_click_through, BACKGROUND),
    "snowman": Case(case_snowman, BACKGROUND),
    "fullscreen": Case(case_fullscreen, BACKGROUND),
    "tray": Case(case_tray, dict(BACKGROUND, tray=True)),
    "tray_watcher": Case(case_tray_watcher, dict(BACKGROUND, tray=True)),
    "locked": Case(case_locked, dict(BACKGROUND, kind="bare")),
    "no_compositor": Case(case_no_compositor, dict(BACKGROUND, compositor=False)),
    "no_wm": Case(case_no_wm, dict(BACKGROUND, kind="bare", compositor="xcompmgr")),
    "bad_input": Case(case_bad_input, BACKGROUND),
    "resize": Case(case_resize, BACKGROUND),
    "no_compositor_exposures": Case(case_no_compositor_exposures, dict(BACKGROUND, compositor=False)),
    "no_compositor_typing": Case(case_no_compositor_typing, dict(BACKGROUND, compositor=False)),
    "single_instance": Case(case_single_instance, BACKGROUND),
    "tray_never_embeds": Case(case_tray_never_embeds, BACKGROUND),
    "tray_destroys_icon": Case(case_tray_destroys_icon, BACKGROUND),
    "destroyed_windows": Case(case_destroyed_windows, BACKGROUND),
    "exit_status": Case(case_exit_status, None),
    "depth16": Case(case_depth16, dict(BACKGROUND, depth=16, compositor=False)),
    "long_client_list": Case(case_long_client_list, dict(BACKGROUND, kind="bare")),
    "root_active": Case(case_root_active, dict(BACKGROUND, kind="bare")),
    "panel_covers_ledges": Case(case_panel_covers_ledges, BACKGROUND),
    "settings_link": Case(case_settings_link, BACKGROUND),
    "monitors_side_by_side": Case(case_monitors_side_by_side, dict(BACKGROUND, monitors=SIDE_BY_SIDE)),
    "monitors_stacked": Case(case_monitors_stacked, dict(BACKGROUND, monitors=STACKED)),
    "xfce_smoke": Case(case_desktop_smoke, dict(BACKGROUND, kind="xfce")),
    "xfce_menu": Case(case_xfce_menu, dict(BACKGROUND, kind="xfce")),
    "gnome_menu": Case(case_gnome_menu, dict(kind="bare")),
    "i3_smoke": Case(case_desktop_smoke, dict(BACKGROUND, kind="i3")),
}


def add_arguments(parser):
    parser.add_argument("--exe", required=True)
    parser.add_argument("--snapshot", default=None, help="nivalo_snapshot, which draws the reference panels")


def prepare(args):
    if not os.path.exists(args.exe):
        raise Skip(f"{args.exe} is missing")


if __name__ == "__main__":
    sys.exit(desktop.main("x11", CASES, add_arguments=add_arguments, tools=TOOLS, prepare=prepare,
                          subject=lambda d, args: Nivalo(d, os.path.abspath(args.exe),
                                                         args.snapshot and os.path.abspath(args.snapshot))))
