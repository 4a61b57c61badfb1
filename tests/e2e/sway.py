#!/usr/bin/env python3
"""End-to-end tests of `nivalo` on a Wayland desktop: the "sway" kind of tests/e2e/desktop.py, a
headless sway (WLR_BACKENDS=headless, WLR_RENDERER=pixman) at 1920x1080 of the case's own,
run as the unprivileged user nivalo-e2e under root since sway refuses root. One case per run:

    sway.py --exe build/test/nivalo --pointer build/test/nivalo_test_pointer
            [--snapshot build/test/tools/nivalo_snapshot] --artifacts DIR CASE

Native windows are foot terminals, moved, floated, closed and made fullscreen with swaymsg;
screenshots come from grim; real clicks from nivalo_test_pointer, one virtual pointer that stays
connected for the whole case (sway 1.7 crashes when a virtual pointer goes away in the middle of
a gesture). The desktop module stops everything started, by process group.
"""

import json
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import desktop
from desktop import Case, icon_centre, log, snowy, stop

W, H = 1920, 1080
TOOLS = ("sway", "swaymsg", "swaybar", "foot", "grim", "setpriv", "Xvfb", "xwininfo", "dbus-daemon", "busctl")
# The control panel's rows (client pixels at scale 1): row r is centred at ROW_TOP + ROW_PITCH * r + 14.
ROW_TOP, ROW_PITCH = 69, 32


class Session:
    """A case's sway desktop with the virtual pointer and nivalo; what it does not have itself it
    takes from the desktop (start, run, output, wait_for, screenshot...)."""

    def __init__(self, d, args):
        self.d, self.exe, self.nivalo, self.snapshot = d, args.exe, None, args.snapshot
        self.pointer, self.pointer_exe = None, args.pointer
        if args.pointer:
            self.pointer = desktop.Pointer(d, args.pointer)
            # The seat gets its pointer with the first motion: before any client looks for one.
            self.pointer.do("move 5 5")

    def __getattr__(self, name):
        return getattr(self.d, name)

    def close(self):
        if self.pointer:
            self.pointer.close()

    # --- sway -----------------------------------------------------------------------------------
    def msg(self, *args):
        r = subprocess.run(["swaymsg", "-r"] + list(args), env=self.d.env, capture_output=True, timeout=10)
        return json.loads(r.stdout) if r.returncode == 0 else None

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
        """A native window (foot) titled title; titles starting "float" float."""
        self.d.start(["foot", "--title", title, "--override", "locked-title=yes", "sleep", "1000"])
        return self.d.wait_until(f"the window {title}", lambda: self.view(title), lambda v: v is not None)

    # --- input ----------------------------------------------------------------------------------
    def click(self, x, y):
        self.pointer.click(x, y)

    # --- nivalo ---------------------------------------------------------------------------------
    def start_nivalo(self, settings=None, env=None):
        if settings is not None:
            self.d.save_settings(settings)
        self.nivalo = self.d.start([self.exe], log="nivalo", env=env)
        self.d.wait_for("the control window", lambda: self.view("Нивало"))
        return self.nivalo

    def expect_alive(self):
        if self.nivalo.poll() is not None:
            raise AssertionError(f"nivalo ended with status {self.nivalo.returncode}")

    def close_panel(self, program=None):
        """Closes the control window of program (nivalo's by default), as its close button does."""
        self.command(f"[pid={(program or self.nivalo).pid}] kill")

    def panel_shown(self):
        return self.view("Нивало") is not None

    # --- the session bus ------------------------------------------------------------------------
    def item_registered(self):
        return self.d.item_registered(self.nivalo)

    def stop_watcher(self):
        """Ends the watcher (swaybar, which sway started for this case) by its process id."""
        answer = self.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", "s", "org.kde.StatusNotifierWatcher").split()
        assert len(answer) == 2, f"no watcher to stop: {answer}"
        os.kill(int(answer[1]), signal.SIGTERM)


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
    d.foot("lower")
    d.foot("float-a")
    d.command('[title="float-a"] resize set 700 300, move position 1000 150')
    floating = d.wait_until("the floating window in place", lambda: d.view("float-a"),
                            lambda v: v["outer"][0] == 1000)
    d.start_nivalo(SETTLED)
    fx0, ftop, fx1, _ = floating["outer"]
    wait_for_pile(d, fx0, fx1, ftop, "a pile on the floating window's title bar")
    # The lower tiled window's edge left of the floating one (the control window floats mid-screen).
    lx0, ltop, _, _ = d.view("lower")["outer"]
    wait_for_pile(d, lx0, 700, ltop, "a pile on the lower tiled window's title bar")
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
    # Below the terminal's first line, where its text cursor shows.
    d.wait_until("no snow over the fullscreen window", lambda: d.screenshot().count(snowy, 0, 40, 700, H, 1),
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


def panel_drawn(d, scale, mode, density, scenes):
    """The panel's pixels on screen, grabbed at scale, against the paused panel of these settings
    drawn at 96 * scale dpi by nivalo_snapshot: the count of pixels that differ (the pointer kept
    off the window; while the weather runs it falls over the panel too)."""
    d.pointer.do("move 5 5")
    x, y = d.view("Нивало")["content"]
    shot = subprocess.run(["grim", "-s", str(scale), "-g", f"{x},{y} 330x445", "-t", "ppm", "-"], env=d.env,
                          capture_output=True, check=True, timeout=30).stdout
    want = desktop.reference_panel(d, 96 * scale, mode, density, scenes)
    got = desktop.parse_ppm(shot)
    if (got.width, got.height) != (want.width, want.height):
        return want.width * want.height
    return got.differs(want, 0, 0, want.width, want.height)


def case_panel_scale(d):
    """On an output at scale 2 the control window shows the panel drawn at 192 dpi pixel for pixel
    (upscaled from 96 dpi its captions' edges would differ), and real clicks on it (logical pixels)
    change the mode, pause, density and write the settings file; the output back at scale 1 while
    the window is shown, it shows the 96-dpi panel and still takes clicks."""
    desktop.need_snapshot(d)
    d.command("output HEADLESS-1 scale 2")
    d.pointer.do(f"extent {W // 2} {H // 2}")
    d.start_nivalo('{"Mode":0,"Paused":true,"Density":2,"Scenes":false}')

    def click(row, what, accept):
        content_x, content_y = d.view("Нивало")["content"]
        d.click(content_x + 160, content_y + ROW_TOP + ROW_PITCH * row + 14)
        d.wait_until(what, d.settings, lambda s: s is not None and accept(s))

    d.wait_until("the panel drawn at 192 dpi", lambda: panel_drawn(d, 2, 0, 2, False), lambda n: n == 0)
    click(1, "Mode 1 in the settings", lambda s: s["Mode"] == 1 and not s["Paused"])
    click(6, "paused in the settings", lambda s: s["Paused"])
    click(7, "Density 0 in the settings", lambda s: s["Density"] == 0)
    d.wait_until("the changed panel at 192 dpi", lambda: panel_drawn(d, 2, 1, 0, False), lambda n: n == 0)
    d.command("output HEADLESS-1 scale 1")
    d.pointer.do(f"extent {W} {H}")
    d.wait_until("the panel drawn at 96 dpi", lambda: panel_drawn(d, 1, 1, 0, False), lambda n: n == 0)
    click(8, "Scenes in the settings", lambda s: s["Scenes"])
    d.expect_alive()


def case_seat_pointer(d):
    """The seat loses its only pointer and gets one again (the pointer device goes away between
    gestures and a new one comes): the program lives on and the control window takes clicks from
    the new pointer."""
    d.start_nivalo(SETTLED)
    d.pointer.close()
    d.wait_until("the seat without a pointer", lambda: d.msg("-t", "get_seats")[0]["capabilities"],
                 lambda caps: caps == 0)
    d.pointer = desktop.Pointer(d.d, d.pointer_exe)
    d.expect_alive()
    content_x, content_y = d.view("Нивало")["content"]

    def click_rain():
        # The program takes the new pointer once it hears of it, a moment after it comes.
        d.click(content_x + 160, content_y + ROW_TOP + ROW_PITCH + 14)
        time.sleep(0.2)
        return d.settings()

    d.wait_until("Mode 1 in the settings", click_rain, lambda s: s is not None and s.get("Mode") == 1, every=0.3)


def case_outputs(d):
    """An output that comes while the program runs gets its own layer and snow; the first output
    at scale 2 (half its size in logical pixels, the second one moved beside it) gets a layer of
    its new size, its snow with it. sway 1.7's headless outputs cannot be switched off here (the
    commit fails), so an output going away is kde.py's case."""
    d.start_nivalo(SETTLED)
    d.wait_for("snow", lambda: snow_seen(d), every=0.5)
    d.command("create_output")
    d.wait_until("snow on the second output", lambda: d.screenshot(),
                 lambda im: im.width == 2 * W and im.count(snowy, W, 0, 2 * W, H, 2) > 20, every=0.5)
    d.wait_for("snow on the first output still", lambda: snow_seen(d), every=0.5)
    d.command("output HEADLESS-1 scale 2")
    half = W // 2
    d.wait_until("snow on both outputs after the scale", lambda: d.screenshot(), lambda im: im.width == half + W and (
        im.count(snowy, 0, 0, half, H // 2, 2) > 10 and im.count(snowy, half, 0, half + W, H, 2) > 20), every=0.5)
    d.expect_alive()


IPC_HEADER = struct.Struct("<6sII")  # "i3-ipc", payload length, message type
IPC_MAX_PAYLOAD = 8 << 20  # the most nivalo reads of one answer


class FaultySocket:
    """An i3-ipc socket between nivalo and sway that answers as told: "good" passes each request
    on to sway and its answer back; "garbage" answers with a tree that is no JSON, "huge" with a
    header promising more than nivalo reads, "close" closes the connection unanswered."""

    def __init__(self, d):
        self.sway, self.mode = d.env["SWAYSOCK"], "good"
        self.path = os.path.join(d.workdir, "faulty-ipc.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(4)
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(client,), daemon=True).start()

    def answer(self, client):
        with client, socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as upstream:
            try:
                upstream.connect(self.sway)
                while self.answer_one(client, upstream):
                    pass
            except OSError:
                pass  # nivalo hung up, as it does after a bad answer

    def answer_one(self, client, upstream):
        request = read_ipc(client)
        if request is None or self.mode == "close":
            return False
        if self.mode == "garbage":
            client.sendall(IPC_HEADER.pack(b"i3-ipc", 11, 4) + b"}{ not json")
        elif self.mode == "huge":
            client.sendall(IPC_HEADER.pack(b"i3-ipc", IPC_MAX_PAYLOAD + 1, 4) + b"{" * 4096)
        else:
            upstream.sendall(request)
            client.sendall(read_ipc(upstream))
        return True

    def close(self):
        self.listener.close()


def read_ipc(sock):
    """One whole i3-ipc message (header and payload) from sock, or None when it closed."""
    data = b""
    while len(data) < IPC_HEADER.size or len(data) < IPC_HEADER.size + IPC_HEADER.unpack_from(data)[1]:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data


def case_ipc_faults(d):
    """sway's socket closes, answers garbage and answers huge in turn: nivalo says once that it keeps
    the last window list, runs on with the pile on the window it knew, and follows the windows again
    once the socket answers well (a move throws the pile up)."""
    faulty = FaultySocket(d)
    try:
        d.foot("float-i")
        d.command('[title="float-i"] resize set 700 300, move position 300 400')
        x0, top, x1, _ = d.wait_until("the window in place", lambda: d.view("float-i"),
                                      lambda v: v["outer"][0] == 300)["outer"]
        d.start_nivalo(SETTLED, env=dict(d.env, SWAYSOCK=faulty.path))
        wait_for_pile(d, x0, x1, top, "a pile on the window")
        for mode in ("close", "garbage", "huge"):
            faulty.mode = mode
            time.sleep(1.5)  # a dozen scans
            pile = snow_on_band(d.screenshot(), x0 + 20, x1 - 20, top - 14, top)
            assert pile >= 0.5, f"the pile left the window while the socket answered '{mode}': {pile:.2f}"
            d.expect_alive()
        faulty.mode = "good"
        d.command('[title="float-i"] move position 300 800')
        d.wait_until("the pile thrown up", lambda: snow_on_band(d.screenshot(), x0 + 20, x1 - 20, top - 14, top),
                     lambda s: s < 0.15, every=0.5)
        out = d.output(d.nivalo)
        assert out.count("cannot be read") == 1, out
    finally:
        faulty.close()


def case_x11_refused(d):
    """On this Wayland session nivalo never lays an X11 overlay, though an X server is there: where
    the Wayland host cannot run it prints one line and ends with status 1. Only on GNOME's session
    does it take the X11 host."""
    server, display = desktop.start_xvfb(1280, 800)
    d.procs.append((server, "Xvfb"))
    env = dict(d.env, WAYLAND_DISPLAY="wayland-none", DISPLAY=display)
    p = d.start([d.exe], log="refused", env=env)
    p.wait(20)
    out = d.output(p)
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


def case_tray(d):
    """swaybar's tray (its StatusNotifierWatcher and host): the item appears on the watcher and in
    the bar; closing the panel hides it, and a real click on the icon brings it back. The watcher
    gone, the hidden panel comes back; a watcher that comes back takes the item again; and with no
    watcher, closing the panel ends the program."""
    d.start_nivalo(SETTLED)
    d.wait_for("the item on the watcher", d.item_registered)
    x, y = d.wait_for("the icon in the bar", lambda: icon_centre(d.screenshot(), W - 300, H - 40, W, H), every=0.5)
    log(f"icon at {x},{y}")
    d.close_panel()
    d.wait_for("the panel hidden to the tray", lambda: not d.panel_shown())
    d.expect_alive()
    d.click(x, y)
    d.wait_for("the panel back after a click on the icon", d.panel_shown)
    d.close_panel()
    d.wait_for("the panel hidden again", lambda: not d.panel_shown())
    d.stop_watcher()
    d.wait_for("the panel back when the watcher went away", d.panel_shown)
    d.command("reload")  # sway starts its bar anew
    d.wait_for("the item on the new watcher", d.item_registered)
    d.close_panel()
    d.wait_for("the panel hidden to the new tray", lambda: not d.panel_shown())
    d.expect_alive()
    d.stop_watcher()
    d.wait_for("the panel back once more", d.panel_shown)
    d.close_panel()
    d.wait_for("nivalo to end when closed without a tray", lambda: d.nivalo.poll() is not None)
    assert d.nivalo.returncode == 0, d.output(d.nivalo)


def case_locked(d):
    """While the session is locked the weather stands still: the screen keeps its pixels while the
    screen saver is active (from the start, when it was active before nivalo, and after
    ActiveChanged) and while logind's LockedHint for the session says so; once each ends the snow
    moves again. logind's session is ours by the XDG_SESSION_ID the session gives, and where none is
    given by the process id of the program itself."""
    d.start_dbus()
    saver = d.start_stand_in("screensaver")
    d.tell(saver, "active")
    d.start_dbus(system=True)
    logind = d.start_stand_in("logind")
    first = d.start_nivalo(SETTLED, env=dict(d.env, XDG_SESSION_ID="e2e"))
    area = (0, 0, 700, H)
    still = desktop.expect_still(d, first, area, "while the screen saver was active from the start")
    d.tell(saver, "inactive")
    desktop.expect_moving(d, still, area, "snow falling once it ended")
    desktop.lock_cycle(d, first, saver, "active", "inactive", area)
    desktop.lock_cycle(d, first, logind, "lock", "unlock", area)
    d.close_panel()
    d.wait_for("the first copy to end when closed without a tray", lambda: first.poll() is not None)
    assert first.returncode == 0, d.output(first)
    second = d.start_nivalo(env={k: v for k, v in d.env.items() if k != "XDG_SESSION_ID"})
    d.wait_for("snow", lambda: snow_seen(d), every=0.5)
    desktop.lock_cycle(d, second, logind, "lock", "unlock", area)
    asked = d.ask(logind, "asked")
    assert asked == f"GetSession e2e, GetSessionByPID {second.pid}", f"logind was asked: {asked}"
    d.expect_alive()


def case_single_instance(d):
    """On a session D-Bus a second start hands over to the first one and ends with status 0; without
    a bus (every other case) the program runs and says so once."""
    d.start_dbus()
    d.start_nivalo(SETTLED)
    second = d.start([d.exe], log="second")
    second.wait(20)
    assert second.returncode == 0, f"status {second.returncode}: {d.output(second)}"
    assert [v["name"] for v in d.views()].count("Нивало") == 1, "one control window"
    d.expect_alive()
    assert "no session D-Bus" not in d.output(d.nivalo), d.output(d.nivalo)
    # A bus address that leads nowhere: it runs beside the first, says so once, has no tray and
    # ends when its panel closes.
    alone = d.start([d.exe], log="alone", env=dict(d.env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={d.workdir}/none"))
    d.wait_for("the bus-less copy's notice and panel", lambda: "no session D-Bus" in d.output(alone) and
               [v["name"] for v in d.views()].count("Нивало") == 2)
    assert d.output(alone).count("\n") == 1, d.output(alone)
    d.close_panel(alone)
    alone.wait(20)
    assert alone.returncode == 0, f"status {alone.returncode}: {d.output(alone)}"
    d.expect_alive()


SWAY = dict(kind="sway", size=(W, H))
CASES = {name: Case(body, SWAY) for name, body in (
    ("click_through", case_click_through), ("settle", case_settle), ("fullscreen", case_fullscreen),
    ("workspace", case_workspace), ("throw", case_throw), ("panel", case_panel), ("panel_scale", case_panel_scale),
    ("seat_pointer", case_seat_pointer),
    ("outputs", case_outputs), ("ipc_faults", case_ipc_faults),
    ("x11_refused", case_x11_refused), ("single_instance", case_single_instance),
    ("locked", case_locked))}
CASES["tray"] = Case(case_tray, dict(SWAY, bar=True))


if __name__ == "__main__":
    sys.exit(desktop.main("sway", CASES, add_arguments=desktop.wayland_arguments, tools=TOOLS,
                          prepare=desktop.wayland_programs, subject=Session))
