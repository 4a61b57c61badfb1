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
import subprocess
import sys
import time

import desktop
import panel
from desktop import Case, Skip, log, snowy, stop

W, H = desktop.SIZE
ROOT_COLOUR = "#3060a0"
TOOLS = desktop.TOOLS + ("xlogo", "xev", "wmctrl", "xsetroot", "xrandr")
TITLE = "Нивало"  # the control window's and the tray icon's title


class Nivalo:
    """The native program on a desktop: starts it, finds its overlay, panel and tray icon, reads
    its settings. Everything else is the desktop's (attributes are looked up there)."""

    def __init__(self, d, exe):
        self.d, self.exe, self.nivalo = d, exe, None

    def __getattr__(self, name):
        return getattr(self.d, name)

    def settings_path(self):
        return os.path.join(self.d.config, "Nivalo", "settings.json")

    def start_nivalo(self, settings=None):
        """Starts nivalo (with these settings saved first) and waits for its overlay."""
        if settings is not None:
            os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
            with open(self.settings_path(), "w") as f:
                f.write(json.dumps(settings, separators=(",", ":")))
        self.nivalo = self.d.start([self.exe], log="nivalo")
        self.d.wait_for("the overlay", lambda: self.d.mapped("Nivalo Overlay"), timeout=30)
        return self.nivalo

    def nivalo_output(self):
        return self.d.output(self.nivalo)

    def expect_alive(self):
        if self.nivalo.poll() is not None:
            raise AssertionError(f"nivalo ended with {self.nivalo.returncode}: {self.nivalo_output()}")

    def panel(self):
        """The control window: of the windows titled "Нивало" (the tray icon is one too) the one
        that takes WM_DELETE_WINDOW."""
        for wid in self.d.named(TITLE):
            if "WM_DELETE_WINDOW" in self.d.run(["xprop", "-id", str(wid), "WM_PROTOCOLS"]):
                return wid
        raise AssertionError("no control window")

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

    def settings(self):
        try:
            with open(self.settings_path()) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return None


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


def case_tray(d):
    """Closing the panel hides it to the tray, a second instance shows it, a tray click shows it;
    without the tray closing the panel ends the program."""
    d.start_nivalo()
    d.wait_for("the panel", d.panel_shown)
    d.wait_for("the tray icon", lambda: len(d.named("Нивало")) >= 2)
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


def case_desktop_smoke(d):
    """On a desktop with a tray of its own: the program docks an icon in the tray, snow settles on
    a window's frame top, and a click on an empty part of the overlay reaches the window below."""
    d.start_nivalo(HEAVY)
    # Opened after the program, so that they lie above its panel wherever the desktop put it.
    _, back = d.window("back", "520x200+80+380")
    xev = d.start(["xev", "-geometry", "300x200+760+200", "-event", "button"], stdout=subprocess.PIPE, text=True)
    target = d.wait_for("the xev window", lambda: d.find("Event Tester"))
    icon = d.wait_for("our icon docked in the tray", d.tray_icon)
    log(f"tray icon {icon.width}x{icon.height} at {icon.x},{icon.y}, tray area {d.tray().area}")
    left, top, right, _ = d.frame(back)
    d.wait_for("snow on the window's frame top",
               lambda: top_share(d.screenshot(), left + 10, right - 10, top) > 0.6, timeout=40, every=2)
    i = d.info(target)
    d.click(int(i["Absolute upper-left X"]) + 150, int(i["Absolute upper-left Y"]) + 100)
    time.sleep(0.5)
    stop(xev)
    out = xev.stdout.read()
    assert "ButtonPress" in out and "ButtonRelease" in out, "the click did not reach the window below"
    d.expect_alive()


BACKGROUND = {"background": ROOT_COLOUR}
CASES = {
    "settle": Case(case_settle, BACKGROUND),
    "panel": Case(case_panel, BACKGROUND),
    "click_through": Case(case_click_through, BACKGROUND),
    "snowman": Case(case_snowman, BACKGROUND),
    "fullscreen": Case(case_fullscreen, BACKGROUND),
    "tray": Case(case_tray, dict(BACKGROUND, tray=True)),
    "no_compositor": Case(case_no_compositor, dict(BACKGROUND, compositor=False)),
    "no_wm": Case(case_no_wm, dict(BACKGROUND, kind="bare", compositor="xcompmgr")),
    "bad_input": Case(case_bad_input, BACKGROUND),
    "resize": Case(case_resize, BACKGROUND),
    "xfce_smoke": Case(case_desktop_smoke, dict(BACKGROUND, kind="xfce")),
    "i3_smoke": Case(case_desktop_smoke, dict(BACKGROUND, kind="i3")),
}


def add_arguments(parser):
    parser.add_argument("--exe", required=True)


def prepare(args):
    if not os.path.exists(args.exe):
        raise Skip(f"{args.exe} is missing")


if __name__ == "__main__":
    sys.exit(desktop.main("x11", CASES, add_arguments=add_arguments, tools=TOOLS, prepare=prepare,
                          subject=lambda d, args: Nivalo(d, os.path.abspath(args.exe))))
