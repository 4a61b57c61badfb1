#!/usr/bin/env python3
"""End-to-end tests of the native X11 program `nivalo`: one case per run, named on the command line.

    x11.py --exe build/test/nivalo --artifacts DIR CASE

Each case starts its own Xvfb and, as the case needs, a window manager (openbox), a compositing
manager (xcompmgr), an XEmbed tray (trayer) and ordinary windows (xlogo, xev), drives them with
xdotool, wmctrl and xprop, checks screenshots by pixels, and stops what it started by process id.
Exit status 0 passes, 1 fails, 77 skips (the program or a tool is missing).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import harness
from harness import log, snowy, stop

W, H = 1280, 800
ROW_TOP, ROW_PITCH = harness.ROW_TOP, harness.ROW_PITCH
ROOT_COLOUR = "#3060a0"
WINDOW_BG = "#202830"  # dark, so that snow on or over a window shows
TOOLS = ["Xvfb", "openbox", "xcompmgr", "trayer", "xlogo", "xev", "xdotool", "wmctrl", "xprop", "xwininfo",
         "xsetroot", "xrandr", "xwd", "convert"]


class Desktop:
    """A private X screen and what runs on it; close() stops everything it started, by pid."""

    def __init__(self, exe, artifacts, name):
        self.exe, self.artifacts, self.name = exe, artifacts, name
        self.procs = []
        self.xvfb = None
        self.env = None
        self.nivalo = None
        self.nivalo_log = None
        self.workdir = tempfile.mkdtemp(prefix="nivalo-x11-")
        self.config = os.path.join(self.workdir, "config")

    def open(self, wm=True, compositor=True, tray=False):
        self.xvfb, display = harness.start_xvfb(W, H)
        self.env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=self.config, HOME=self.workdir)
        for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):  # this X screen is no Wayland session
            self.env.pop(name, None)
        if wm:
            self.wm = self.start(["openbox", "--sm-disable"])
            self.wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))
        self.run(["xsetroot", "-solid", ROOT_COLOUR])
        if compositor:
            self.compositor = self.start(["xcompmgr"])
        if tray:
            self.tray = self.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                    "--height", "24", "--SetDockType", "true"])
            self.wait_for("the tray", lambda: "trayer" in self.run(["xwininfo", "-root", "-tree"]))
        log(f"{self.name}: Xvfb on {display}")
        return self

    def close(self):
        if self.nivalo and self.nivalo.poll() is None:
            stop(self.nivalo)
        for p in reversed(self.procs):
            stop(p)
        stop(self.xvfb)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # --- programs ------------------------------------------------------------------------------
    def start(self, argv, **kw):
        p = subprocess.Popen(argv, env=self.env, stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=subprocess.DEVNULL, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def run(self, argv, check=False):
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30, check=check)
        return r.stdout

    def start_nivalo(self, settings=None):
        if settings is not None:
            os.makedirs(os.path.join(self.config, "Nivalo"), exist_ok=True)
            with open(self.settings_path(), "w") as f:
                f.write(json.dumps(settings, separators=(",", ":")))
        self.nivalo_log = open(os.path.join(self.workdir, "nivalo.log"), "w+")
        self.nivalo = subprocess.Popen([self.exe], env=self.env, stdout=self.nivalo_log, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        self.wait_for("the overlay", lambda: self.mapped("Nivalo Overlay"), timeout=30)
        return self.nivalo

    def nivalo_output(self):
        self.nivalo_log.seek(0)
        return self.nivalo_log.read()

    def describe_failure(self):
        """What a failed case leaves for the reader: the program's output and the windows."""
        if self.nivalo_log:
            print("nivalo output:", self.nivalo_output() or "(none)", file=sys.stderr)
        if self.xvfb and self.xvfb.poll() is None:
            print(self.run(["xwininfo", "-root", "-tree"]), file=sys.stderr, flush=True)

    def expect_alive(self):
        if self.nivalo.poll() is not None:
            raise AssertionError(f"nivalo ended with {self.nivalo.returncode}: {self.nivalo_output()}")

    def window(self, title, geometry, bg=WINDOW_BG):
        """Starts an xlogo titled title at geometry and returns (process, client window id)."""
        p = self.start(["xlogo", "-title", title, "-name", title, "-geometry", geometry, "-bg", bg, "-fg", bg])
        wid = self.wait_for(f"window {title}", lambda: self.find(title))
        return p, wid

    # --- X facts -------------------------------------------------------------------------------
    def find(self, title):
        out = self.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"]).split()
        return int(out[0]) if out else None

    def info(self, wid_or_name):
        argv = ["xwininfo", "-name", wid_or_name] if isinstance(wid_or_name, str) else ["xwininfo", "-id",
                                                                                        str(wid_or_name)]
        out = self.run(argv)
        facts = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
            m = re.search(re.escape(key) + r":\s+(\S+)", out)
            if m:
                facts[key] = m.group(1)
        return facts

    def mapped(self, name):
        return self.info(name).get("Map State") == "IsViewable"

    def frame(self, wid):
        """The window's outer frame (left, top, right, bottom) on the screen."""
        i = self.info(wid)
        x, y = int(i["Absolute upper-left X"]), int(i["Absolute upper-left Y"])
        w, h = int(i["Width"]), int(i["Height"])
        ext = re.findall(r"\d+", self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"]))
        left, right, top, bottom = (int(v) for v in ext[-4:]) if len(ext) >= 4 else (0, 0, 0, 0)
        return x - left, y - top, x + w + right, y + h + bottom

    def named(self, title):
        return [int(w) for w in self.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"]).split()]

    def panel(self):
        """The control window: of the windows titled "Нивало" (the tray icon is one too) the one
        that takes WM_DELETE_WINDOW."""
        for wid in self.named("Нивало"):
            if "WM_DELETE_WINDOW" in self.run(["xprop", "-id", str(wid), "WM_PROTOCOLS"]):
                return wid
        raise AssertionError("no control window")

    def panel_shown(self):
        return self.info(self.panel()).get("Map State") == "IsViewable"

    def panel_origin(self):
        i = self.info(self.panel())
        return int(i["Absolute upper-left X"]), int(i["Absolute upper-left Y"])

    def click(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        time.sleep(0.2)
        self.run(["xdotool", "click", "1"], check=True)

    def click_row(self, row):
        ox, oy = self.panel_origin()
        self.click(ox + 160, oy + ROW_TOP + ROW_PITCH * row + 14)
        time.sleep(0.4)

    def settings_path(self):
        return os.path.join(self.config, "Nivalo", "settings.json")

    def settings(self):
        try:
            with open(self.settings_path()) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return None

    def screenshot(self, label):
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True, check=True,
                             timeout=30).stdout
        ppm = subprocess.run(["convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd, capture_output=True,
                             check=True, timeout=30).stdout
        os.makedirs(self.artifacts, exist_ok=True)
        with open(os.path.join(self.artifacts, f"x11-{self.name}-{label}.ppm"), "wb") as f:
            f.write(ppm)
        return harness.parse_ppm(ppm)

    def wait_for(self, what, predicate, timeout=15.0, every=0.25):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = predicate()
            if last:
                return last
            time.sleep(every)
        raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what} (last: {last!r})")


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
               lambda: top_share(d.screenshot("settling"), *left_part, bt) > 0.6, timeout=40, every=2)
    d.wait_for("snow on the ground", lambda: ground_share(d.screenshot("ground")) > 0.5, timeout=40, every=2)
    image = d.screenshot("settled")
    covered = top_share(image, fl + 10, fr - 10, bt)
    ground = ground_share(image)
    log(f"settle: open {top_share(image, *left_part, bt):.2f} covered {covered:.2f} ground {ground:.2f}")
    assert covered < 0.3, f"the covered part of the ledge has snow: {covered:.2f}"
    assert ground > 0.5, f"too little snow on the ground: {ground:.2f}"

    d.run(["xdotool", "windowmove", str(front), "700", "150"])
    time.sleep(0.6)
    share = top_share(d.screenshot("moved"), fl + 8, fr - 8, ft)
    assert share < 0.2, f"snow stayed where the moved window's ledge was: {share:.2f}"
    stop(back_proc)
    time.sleep(1.0)
    left = top_share(d.screenshot("closed"), *left_part, bt)
    assert left < 0.3, f"snow stayed where the closed window's ledge was: {left:.2f}"
    d.expect_alive()


def case_panel(d):
    """Real clicks on the panel change mode, pause, density and extras and write the settings."""
    d.start_nivalo()
    d.wait_for("the panel", d.panel_shown)
    time.sleep(0.5)
    steps = [
        (harness.ROW_RAIN, {"Mode": 1, "Paused": False, "Density": 1, "Scenes": True}),
        (harness.ROW_PAUSE, {"Mode": 1, "Paused": True, "Density": 1, "Scenes": True}),
    ]
    for row, want in steps:
        d.click_row(row)
        d.wait_for(f"settings {want}", lambda: d.settings() == want)
    d.wait_for("the paused overlay hidden", lambda: not d.mapped("Nivalo Overlay"))
    for row, want in [(harness.ROW_PAUSE, {"Mode": 1, "Paused": False, "Density": 1, "Scenes": True}),
                      (harness.ROW_DENSITY, {"Mode": 1, "Paused": False, "Density": 2, "Scenes": True}),
                      (harness.ROW_SCENES, {"Mode": 1, "Paused": False, "Density": 2, "Scenes": False}),
                      (harness.ROW_SNOW, {"Mode": 0, "Paused": False, "Density": 2, "Scenes": False})]:
        d.click_row(row)
        d.wait_for(f"settings {want}", lambda: d.settings() == want)
    d.wait_for("the overlay back", lambda: d.mapped("Nivalo Overlay"))
    d.click_row(harness.ROW_EXIT)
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
    d.wait_for("snow on the ground", lambda: ground_share(d.screenshot("ground")) > 0.7, timeout=40, every=2)
    end = 700
    before = d.screenshot("before").count(snowy, end - 40, H - 70, end + 40, H - 12)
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
    after = d.screenshot("snowman").count(snowy, end - 40, H - 70, end + 40, H - 12)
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
    stop(d.tray)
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
        image = d.screenshot(phase)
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
    d.wait_for("snow on the unmanaged window", lambda: top_share(d.screenshot("no-wm"), 320, 780, 300) > 0.5,
               timeout=40, every=2)
    d.expect_alive()


def case_bad_input(d):
    """Wrong-typed properties, windows that come and go during scans, then the display going
    away: nothing crashes, and the program ends cleanly with the display."""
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
    stop(d.xvfb)
    d.wait_for("nivalo to end with the display", lambda: d.nivalo.poll() is not None, timeout=10)
    out = d.nivalo_output()
    assert d.nivalo.returncode == 0 and "Sanitizer" not in out and "runtime error" not in out, out


def case_resize(d):
    """A screen size change (RandR) re-creates the surface and the scene over the new size."""
    d.start_nivalo(HEAVY)
    time.sleep(1)
    d.run(["xrandr", "--fb", "1024x700"])  # Xvfb resizes the screen; its one output complains
    d.wait_for("the overlay at the new size",
               lambda: (lambda i: i.get("Width") == "1024" and i.get("Height") == "700")(d.info("Nivalo Overlay")),
               timeout=10)
    time.sleep(2)
    air = d.screenshot("resized").count(snowy, 0, 40, 400, 650, step=2)
    assert air > 30, f"no weather after the resize ({air})"
    d.expect_alive()


CASES = {
    "settle": (case_settle, {}),
    "panel": (case_panel, {}),
    "click_through": (case_click_through, {}),
    "snowman": (case_snowman, {}),
    "fullscreen": (case_fullscreen, {}),
    "tray": (case_tray, {"tray": True}),
    "no_compositor": (case_no_compositor, {"compositor": False}),
    "no_wm": (case_no_wm, {"wm": False}),
    "bad_input": (case_bad_input, {}),
    "resize": (case_resize, {}),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if not os.path.exists(args.exe):
        log(f"skip: {args.exe} is missing")
        return harness.SKIP
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        log(f"skip: missing {' '.join(missing)}")
        return harness.SKIP
    body, options = CASES[args.case]
    with Desktop(args.exe, args.artifacts, args.case) as d:
        d.open(**options)
        try:
            body(d)
            if d.nivalo and d.nivalo.poll() is None:
                stop(d.nivalo)
            out = d.nivalo_output() if d.nivalo_log else ""
            if "Sanitizer" in out or "runtime error" in out:
                raise AssertionError("sanitizer report:\n" + out)
        except AssertionError as e:
            d.screenshot("failure") if d.xvfb.poll() is None else None
            print("FAIL:", e, file=sys.stderr, flush=True)
            d.describe_failure()
            return 1
    log(f"{args.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
