#!/usr/bin/env python3
"""End-to-end tests of `nivalo` on a Wayland desktop: a headless sway, one case per run.

    sway.py --exe build/test/nivalo --pointer build/test/nivalo_test_pointer --artifacts DIR CASE

Each case starts its own sway (WLR_BACKENDS=headless, WLR_RENDERER=pixman, one 1920x1080 output)
with its own runtime folder. sway refuses to run as root, so under root sway and every client run
as the unprivileged user nivalo-e2e, made on first use. Native windows are foot terminals, moved,
floated, closed and made fullscreen with swaymsg; screenshots come from grim; real clicks from
nivalo_test_pointer, one virtual pointer that stays connected for the whole case (sway 1.7 crashes
when a virtual pointer goes away in the middle of a gesture). Everything started is stopped by
process group. Exit status 0 passes, 1 fails, 77 skips (a program or tool is missing).
"""

import argparse
import glob
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

try:
    from desktop import Image, log, parse_ppm, snowy, stop
except ImportError:
    from harness import Image, log, parse_ppm, snowy, stop

W, H = 1920, 1080
USER = "nivalo-e2e"
TOOLS = ["sway", "swaymsg", "foot", "grim", "setpriv", "Xvfb", "xwininfo"]
WAIT = 15.0
# The control panel's rows (client pixels at scale 1): row r is centred at ROW_TOP + ROW_PITCH * r + 14.
ROW_TOP, ROW_PITCH = 69, 32
SWAY_CONFIG = f"""
output HEADLESS-1 resolution {W}x{H} position 0 0 background #203048 solid_color
default_border normal 2
default_floating_border normal 2
focus_follows_mouse no
for_window [title="^float"] floating enable
"""


class Skip(Exception):
    pass


def unprivileged_user():
    """(uid, gid) to run sway as: the caller when not root, else nivalo-e2e (made if missing)."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", USER],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        entry = pwd.getpwnam(USER)
    return entry.pw_uid, entry.pw_gid


class Sway:
    """A private headless sway and what runs on it; close() stops everything it started."""

    def __init__(self, args, name):
        self.exe, self.pointer_exe, self.artifacts, self.name = args.exe, args.pointer, args.artifacts, name
        self.procs, self.logs = [], {}
        self.user = unprivileged_user()
        self.root = tempfile.mkdtemp(prefix="nivalo-sway-")
        os.chmod(self.root, 0o755)
        self.runtime = os.path.join(self.root, "run")
        self.config = os.path.join(self.root, "config")
        self.last = None
        self.nivalo = None

    # --- start and stop -------------------------------------------------------------------------
    def open(self):
        for path in (self.runtime, self.config):
            os.makedirs(path, mode=0o700)
            if self.user:
                os.chown(path, *self.user)
        sway_config = os.path.join(self.root, "sway.conf")
        with open(sway_config, "w") as f:
            f.write(SWAY_CONFIG)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.root,
                    "XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": self.config,
                    "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "LANG": "C.UTF-8", "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}
        self.sway = self.start(["sway", "-c", sway_config], log="sway")
        self.wait_for("sway's sockets", lambda: os.path.exists(os.path.join(self.runtime, "wayland-1"))
                      and glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")))
        self.env.update(WAYLAND_DISPLAY="wayland-1", SWAYSOCK=glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))[0],
                        XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway")
        self.wait_for("sway's answer", lambda: self.msg("-t", "get_version") is not None)
        if self.pointer_exe:
            self.pointer = self.start([self.pointer_exe], log="pointer", stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE)
            if self.pointer.stdout.readline().strip() != b"ready":
                raise AssertionError("the pointer client did not start")
            # The seat gets its pointer with the first motion: before any client looks for one.
            self.pointer_do("move 5 5")
        log(f"{self.name}: sway in {self.runtime}" + (" as " + USER if self.user else ""))
        return self

    def close(self):
        if getattr(self, "pointer", None) and self.pointer.poll() is None:
            self.pointer.stdin.close()
            try:
                self.pointer.wait(3)
            except subprocess.TimeoutExpired:
                pass
        for p in reversed(self.procs):
            stop(p)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def as_user(self, argv):
        if not self.user:
            return argv
        uid, gid = self.user
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--"] + argv

    def start(self, argv, log=None, env=None, **kw):
        out = None
        if log:
            out = open(os.path.join(self.root, log + ".log"), "wb")
            self.logs[log] = out.name
        kw.setdefault("stdout", out or subprocess.DEVNULL)
        p = subprocess.Popen(self.as_user(argv), env=env or self.env, stderr=out or subprocess.DEVNULL,
                             stdin=kw.pop("stdin", subprocess.DEVNULL), start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def output(self, log):
        try:
            with open(self.logs[log], "rb") as f:
                return f.read().decode(errors="replace")
        except (KeyError, OSError):
            return ""

    # --- sway -----------------------------------------------------------------------------------
    def msg(self, *args):
        r = subprocess.run(self.as_user(["swaymsg", "-r"] + list(args)), env=self.env, capture_output=True,
                           timeout=10)
        if r.returncode != 0:
            return None
        return json.loads(r.stdout)

    def command(self, text):
        answer = self.msg(text)
        if not answer or not all(a.get("success") for a in answer):
            raise AssertionError(f"swaymsg '{text}' failed: {answer}")

    def views(self):
        """Every view of the tree: dicts with id, name, app_id, outer (x0, y0, x1, y1), content
        (the client area's top-left corner), focused, floating, visible."""
        found = []

        def walk(node, floating):
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
            if node.get("type") in ("con", "floating_con") and not node.get("nodes") and "pid" in node:
                r, deco, inner = node["rect"], node.get("deco_rect", {}), node.get("window_rect", {})
                found.append(dict(id=node["id"], name=node.get("name"), app_id=node.get("app_id"),
                                  content=(r["x"] + inner.get("x", 0), r["y"] + inner.get("y", 0)),
                                  outer=(r["x"], r["y"] - deco.get("height", 0), r["x"] + r["width"],
                                         r["y"] + r["height"]),
                                  focused=node.get("focused"), floating=floating, visible=node.get("visible")))

        walk(self.msg("-t", "get_tree"), False)
        return found

    def view(self, name):
        return next((v for v in self.views() if v["name"] == name), None)

    def foot(self, title):
        """A native window (foot) titled title; names starting "float" float."""
        self.start(["foot", "--title", title, "--override", "locked-title=yes", "sleep", "1000"])
        return self.wait_until(f"the window {title}", lambda: self.view(title), lambda v: v is not None)

    # --- input and pictures ---------------------------------------------------------------------
    def pointer_do(self, line):
        self.pointer.stdin.write((line + "\n").encode())
        self.pointer.stdin.flush()
        if self.pointer.stdout.readline().strip() != b"ok":
            raise AssertionError(f"the pointer client failed at '{line}'")

    def click(self, x, y):
        self.pointer_do(f"click {int(x)} {int(y)}")

    def screenshot(self):
        # Scale 1: one image pixel per logical pixel, whatever the outputs' scales.
        data = subprocess.run(self.as_user(["grim", "-s", "1", "-t", "ppm", "-"]), env=self.env, capture_output=True,
                              timeout=20, check=True).stdout
        self.last = parse_ppm(data)
        return self.last

    def save_last(self, label):
        if self.last is None or not self.artifacts:
            return
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, f"sway.{self.name}.{label}.ppm")
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.last.width, self.last.height) + bytes(self.last.data))
        log(f"{self.name}: screenshot kept in {path}")

    def wait_until(self, what, produce, accept, timeout=WAIT, every=0.25):
        deadline = time.monotonic() + timeout
        while True:
            value = produce()
            if accept(value):
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(every)

    def wait_for(self, what, predicate, timeout=WAIT, every=0.25):
        return self.wait_until(what, predicate, bool, timeout, every)

    # --- nivalo ---------------------------------------------------------------------------------
    def start_nivalo(self, settings=None, env=None):
        if settings is not None:
            folder = os.path.join(self.config, "Nivalo")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "settings.json"), "w") as f:
                f.write(settings)
            if self.user:
                for path in (folder, os.path.join(folder, "settings.json")):
                    os.chown(path, *self.user)
        self.nivalo = self.start([self.exe], log="nivalo", env=env)
        self.wait_for("the control window", lambda: self.view("Нивало"))
        return self.nivalo

    def settings(self):
        try:
            with open(os.path.join(self.config, "Nivalo", "settings.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def expect_alive(self):
        if self.nivalo.poll() is not None:
            raise AssertionError(f"nivalo ended with status {self.nivalo.returncode}:\n{self.output('nivalo')}")


def snow_seen(d):
    """True when flakes show on the screen's left part, where no window of nivalo's lies."""
    return d.screenshot().count(snowy, 0, 0, 700, H, 2) > 20


def snow_on_band(image, x0, x1, y_top, y_bottom):
    """Share of the columns x0..x1 with a snow pixel in rows y_top..y_bottom."""
    return image.column_share(snowy, x0, y_top, x1, y_bottom)


SETTLED = '{"Mode":0,"Paused":false,"Density":2,"Scenes":false}'


def wait_for_pile(d, x0, x1, top, what, share=0.5, timeout=40):
    """Waits until snow covers share of the columns x0..x1 in the 14 rows above top."""
    return d.wait_until(what, lambda: snow_on_band(d.screenshot(), x0 + 20, x1 - 20, top - 14, top),
                        lambda s: s >= share, timeout=timeout, every=1.0)


# --- cases --------------------------------------------------------------------------------------
def case_click_through(d):
    """A click on the overlay reaches and focuses the native window below it."""
    d.command("splith")
    d.foot("left")
    d.foot("right")
    d.start_nivalo(SETTLED)
    d.wait_for("snow on the screen", lambda: snow_seen(d), every=0.5)
    assert d.view("right")["focused"] or d.view("Нивало")["focused"], "the last window opened has the focus"
    # Away from the control window, which floats in the middle.
    x0, y0, x1, y1 = d.view("left")["outer"]
    d.click(x0 + 100, (y0 + y1) // 2)
    d.wait_for("the left window's focus", lambda: d.view("left")["focused"])
    x0, y0, x1, y1 = d.view("right")["outer"]
    d.click(x1 - 100, (y0 + y1) // 2)
    d.wait_for("the right window's focus", lambda: d.view("right")["focused"])
    d.expect_alive()


def case_settle(d):
    """Snow settles on the outer top edge (title bar) of a tiled and a floating window."""
    d.command("splitv")
    d.foot("upper")
    lower = d.foot("lower")
    floating = d.foot("float-a")
    d.command(f'[title="float-a"] resize set 700 300, move position 1000 150')
    floating = d.wait_until("the floating window in place", lambda: d.view("float-a"),
                            lambda v: v["outer"][0] == 1000)
    d.start_nivalo(SETTLED)
    fx0, ftop, fx1, _ = floating["outer"]
    wait_for_pile(d, fx0, fx1, ftop, "a pile on the floating window's title bar")
    lx0, ltop, lx1, _ = d.view("lower")["outer"]
    # The part of the lower window's edge the floating window covers gets none; the rest does.
    wait_for_pile(d, lx0, min(lx1, fx0), ltop, "a pile on the tiled window's title bar", share=0.4)
    d.expect_alive()


def case_fullscreen(d):
    """A fullscreen window hides the overlay; leaving fullscreen brings it back."""
    d.foot("big")
    d.start_nivalo(SETTLED)
    d.wait_for("snow", lambda: snow_seen(d), every=0.5)
    d.command('[title="big"] fullscreen enable')
    d.wait_until("no snow over the fullscreen window", lambda: d.screenshot().count(snowy, 0, 0, 700, H, 1),
                 lambda n: n == 0, every=0.5)
    d.command('[title="big"] fullscreen disable')
    d.wait_for("snow again", lambda: snow_seen(d), every=0.5)
    d.expect_alive()


def case_workspace(d):
    """Switching workspace leaves no piles of the other workspace's windows; on the empty one the
    snow reaches the ground."""
    floating = d.foot("float-b")
    d.command('[title="float-b"] resize set 800 300, move position 500 500')
    floating = d.wait_until("the floating window in place", lambda: d.view("float-b"),
                            lambda v: v["outer"][0] == 500)
    d.start_nivalo(SETTLED)
    x0, top, x1, _ = floating["outer"]
    wait_for_pile(d, x0, x1, top, "a pile on the floating window")
    d.command("workspace 2")
    d.wait_until("the pile gone with the workspace",
                 lambda: snow_on_band(d.screenshot(), x0 + 20, x1 - 20, top - 14, top), lambda s: s < 0.15,
                 every=0.5)
    wait_for_pile(d, 0, 700, H, "snow on the ground", share=0.4)
    d.expect_alive()


def case_throw(d):
    """Moving a floating window and closing one throw their snow up: the piles leave their edges."""
    moved = d.foot("float-m")
    d.command('[title="float-m"] resize set 600 300, move position 200 400')
    closed = d.foot("float-c")
    d.command('[title="float-c"] resize set 600 300, move position 1100 400')
    moved = d.wait_until("the windows in place", lambda: d.view("float-m"), lambda v: v["outer"][0] == 200)
    closed = d.wait_until("the windows in place", lambda: d.view("float-c"), lambda v: v["outer"][0] == 1100)
    d.start_nivalo(SETTLED)
    for v in (moved, closed):
        x0, top, x1, _ = v["outer"]
        wait_for_pile(d, x0, x1, top, f"a pile on {v['name']}")
    d.command('[title="float-m"] move position 200 800')
    d.command('[title="float-c"] kill')
    for v in (moved, closed):
        x0, top, x1, _ = v["outer"]
        d.wait_until(f"{v['name']}'s pile thrown up",
                     lambda: snow_on_band(d.screenshot(), x0 + 20, x1 - 20, top - 14, top), lambda s: s < 0.15,
                     every=0.5)
    d.expect_alive()


def case_panel(d):
    """Real clicks on the control window change the mode and write the settings file."""
    d.start_nivalo(SETTLED)
    panel = d.view("Нивало")
    assert panel["floating"], "the control window floats (its size is fixed)"
    content_x, content_y = panel["content"]
    for row, mode in ((1, 1), (3, 3), (0, 0)):
        d.click(content_x + 160, content_y + ROW_TOP + ROW_PITCH * row + 14)
        d.wait_until(f"Mode {mode} in the settings", d.settings, lambda s: s is not None and s.get("Mode") == mode)
    d.expect_alive()


def case_outputs(d):
    """An output that comes while the program runs gets its own layer and snow (sway 1.7's headless
    outputs cannot be reconfigured or removed here: every output commit fails, so an output going
    away and a scale of 2 are left to the unit tests)."""
    d.start_nivalo(SETTLED)
    d.wait_for("snow", lambda: snow_seen(d), every=0.5)
    d.command("create_output")
    d.wait_until("snow on the second output", lambda: d.screenshot(),
                 lambda im: im.width == 2 * W and im.count(snowy, W, 0, 2 * W, H, 2) > 20, every=0.5)
    d.wait_for("snow on the first output still", lambda: snow_seen(d), every=0.5)
    d.expect_alive()


def start_xvfb(d):
    """A private X server beside the compositor, as XWayland would be: returns its display."""
    read_fd, write_fd = os.pipe()
    d.procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                                     "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True))
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        return ":" + f.readline().strip()


def case_x11_refused(d):
    """On this Wayland session nivalo never lays an X11 overlay, though an X server is there: where
    the Wayland host cannot run it prints one line and ends with status 1. Only on GNOME's session
    does it take the X11 host."""
    display = start_xvfb(d)
    env = dict(d.env, WAYLAND_DISPLAY="wayland-none", DISPLAY=display)
    p = d.start([d.exe], log="refused", env=env)
    p.wait(20)
    out = d.output("refused")
    assert p.returncode == 1, f"status {p.returncode}: {out}"
    assert "every click" in out and out.count("\n") == 1, out
    gnome = d.start([d.exe], log="gnome", env=dict(env, XDG_CURRENT_DESKTOP="GNOME"))
    d.wait_for("the X11 control window on GNOME's session", lambda: "Нивало" in subprocess.run(
        ["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display), capture_output=True,
        text=True).stdout)
    stop(gnome)
    # With the compositor there it takes the Wayland host, whatever DISPLAY says.
    d.start_nivalo(SETTLED, env=dict(d.env, DISPLAY=display))
    d.expect_alive()


CASES = {"click_through": case_click_through, "settle": case_settle, "fullscreen": case_fullscreen,
         "workspace": case_workspace, "throw": case_throw, "panel": case_panel, "outputs": case_outputs, "x11_refused": case_x11_refused}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe")
    parser.add_argument("--pointer")
    parser.add_argument("--artifacts")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print(" ".join(CASES))
        return 0
    missing = [t for t in TOOLS if not shutil.which(t)]
    for path in (args.exe, args.pointer):
        if not path or not os.path.exists(path):
            missing.append(path or "the program")
    if missing:
        log("skipped: missing " + ", ".join(missing))
        return 77
    with Sway(args, args.case) as d:
        try:
            d.open()
            CASES[args.case](d)
        except (AssertionError, subprocess.SubprocessError) as e:
            log(f"{args.case}: FAILED: {e}")
            d.save_last("failure")
            for name in d.logs:
                log(f"--- {name} ---\n{d.output(name)[-4000:]}")
            try:
                log("windows: " + json.dumps(d.views()))
            except Exception as why:  # sway itself may be gone
                log(f"windows: unknown ({why})")
            return 1
    log(f"{args.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
