#!/usr/bin/env python3
"""End-to-end tests of `nivalo` on KDE's compositor: the "kwin" kind of tests/e2e/desktop.py, a
headless KWin 5.27 (its virtual backend, with XWayland) at 1920x1080 inside a session D-Bus of
the case's own. One case per run:

    kde.py --exe build/test/nivalo --pointer build/test/nivalo_test_pointer \
           [--snapshot build/test/tools/nivalo_snapshot] --artifacts DIR CASE

The native window is a weston-terminal; KWin's window list comes from a KWin script, screenshots
from spectacle, real clicks from nivalo_test_pointer through KWin's fake input, which KWin offers
only to a program that a desktop file lists with X-KDE-Wayland-Interfaces (written here into the
desktop's own data folder). The desktop module stops everything started, by process group.
"""

import glob
import os
import sys

import desktop
from desktop import Case, icon_centre, kwin_windows, log, snowy

W, H = 1920, 1080
TOOLS = ("kwin_wayland", "spectacle", "weston-terminal", "kscreen-doctor", "dbus-daemon", "dbus-send")
SETTLED = '{"Mode":0,"Paused":false,"Density":2,"Scenes":false}'
ROW_TOP, ROW_PITCH = 69, 32  # the panel's first row and the rows' pitch, in logical pixels
# KWin's layer of layer-shell surfaces on the overlay layer (KWin::Layer::OverlayLayer).
KWIN_OVERLAY_LAYER = 10
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")


class Session:
    """A case's KWin desktop with the fake-input pointer and nivalo; what it does not have itself
    it takes from the desktop (start, output, wait_for, screenshot...)."""

    def __init__(self, d, args):
        self.d, self.exe, self.nivalo, self.snapshot = d, args.exe, None, args.snapshot
        pointer = os.path.abspath(args.pointer)
        apps = os.path.join(d.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "nivalo-e2e-pointer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=nivalo e2e pointer\nNoDisplay=true\n"
                    f"Exec={pointer}\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
        self.pointer = desktop.Pointer(d, pointer)

    def __getattr__(self, name):
        return getattr(self.d, name)

    def close(self):
        self.pointer.close()

    def windows(self):
        return kwin_windows(self.d)

    def window(self, caption):
        return next((w for w in self.windows() if w.get("caption") == caption), None)

    def terminal(self):
        """A native window (weston-terminal); its window as KWin lists it."""
        self.d.start(["weston-terminal", "--shell=/bin/sh"])
        return self.d.wait_until("the terminal's window", lambda: next(
            (w for w in self.windows() if w.get("resourceName") == "weston-terminal"), None), lambda w: w)

    def start_nivalo(self, settings=SETTLED):
        self.d.save_settings(settings)
        self.nivalo = self.d.start([self.exe], log="nivalo")
        return self.d.wait_until("the control window", lambda: self.window("Нивало"), lambda w: w)

    def expect_alive(self):
        if self.nivalo.poll() is not None:
            raise AssertionError(f"nivalo ended with status {self.nivalo.returncode}")


def snow_seen(d, x0, x1):
    """True when flakes show in the columns x0..x1."""
    return d.screenshot().count(snowy, x0, 0, x1, H, 2) > 20


def place(w):
    return w["x"], w["y"], w["width"], w["height"]


def nivalo_layers(d):
    """nivalo's surfaces on KWin's overlay layer, left to right."""
    return sorted((w for w in d.windows() if w.get("pid") == d.nivalo.pid and w.get("layer") == KWIN_OVERLAY_LAYER),
                  key=place)


def inside(w, x, y):
    return w["x"] <= x < w["x"] + w["width"] and w["y"] <= y < w["y"] + w["height"]


def start_plasma(d):
    """KDE's panel in the case's KWin: the activity manager and kded, whose module
    statusnotifierwatcher is the session's StatusNotifierWatcher (a Plasma session has kded load
    it at login), then plasmashell with its default panel and system tray. Returns once the
    tray's host has registered with the watcher."""
    desktop.need_tools("plasmashell", "kded5")
    activities = glob.glob("/usr/lib/*/libexec/kactivitymanagerd")
    if not activities:
        raise desktop.Skip("no kactivitymanagerd, which plasmashell needs")
    d.start(activities[:1], log="kactivitymanagerd")
    d.start(["kded5"], log="kded5")
    d.wait_for("kded's StatusNotifierWatcher", lambda: "true" in d.busctl(
        "call", "org.kde.kded5", "/kded", "org.kde.kded5", "loadModule", "s", "statusnotifierwatcher"), timeout=30, every=1)
    d.start(["plasmashell", "--no-respawn"], log="plasmashell")
    d.wait_for("the panel's tray on the watcher", lambda: "true" in d.busctl(
        "get-property", *WATCHER, "IsStatusNotifierHostRegistered"), timeout=60, every=0.5)


# --- cases --------------------------------------------------------------------------------------
def case_overlay(d):
    """KWin offers the layer shell but no window list of its own yet: nivalo takes the Wayland host
    (though KWin's XWayland is in DISPLAY too, as in a Plasma session),
    says once that the weather settles on the ground only, and lays a click-through layer over the
    output, on the overlay layer, where its snow shows over the desktop and the native window."""
    term = d.terminal()
    d.start_nivalo()
    layers = d.wait_until("nivalo's layer over the output", lambda: nivalo_layers(d), lambda ls: ls)
    assert [place(w) for w in layers] == [(0, 0, W, H)] and not layers[0]["wantsInput"], layers
    d.wait_for("snow beside the windows", lambda: snow_seen(d, 0, term["x"]), every=0.5)
    d.wait_for("snow over the terminal", lambda: d.screenshot().count(
        snowy, term["x"], term["y"] + 60, term["x"] + 150, term["y"] + term["height"], 2) > 3, every=0.5)
    out = d.output(d.nivalo)
    assert out == "nivalo: no window list for this compositor; the weather settles on the ground only\n", out
    d.expect_alive()


def case_click_through(d):
    """A real click on the overlay reaches the native window below it and gives it the focus,
    away from the control window that had it."""
    term = d.terminal()
    panel = d.start_nivalo()
    d.wait_for("the control window's focus", lambda: d.window("Нивало")["active"])
    d.wait_for("snow on the screen", lambda: snow_seen(d, 0, W), every=0.5)
    # A point of the terminal that the control window does not cover.
    x, y = term["x"] + 40, term["y"] + term["height"] - 40
    assert not inside(panel, x, y), (term, panel)
    d.pointer.click(x, y)
    d.wait_for("the terminal's focus", lambda: d.window(term["caption"])["active"])
    d.expect_alive()


def case_outputs(d):
    """An output that goes away takes its layer along and the snow goes on on the other one; when
    it comes back it gets its layer and snow again. The program lives through both."""
    d.start_nivalo()
    both = [(0, 0, W, H), (W, 0, W, H)]
    d.wait_until("a layer on each output", lambda: [place(w) for w in nivalo_layers(d)], lambda ls: ls == both)
    d.wait_until("snow on both outputs", d.screenshot, lambda im: im.width == 2 * W and im.count(
        snowy, W, 0, 2 * W, H, 2) > 20 and im.count(snowy, 0, 0, W, H, 2) > 20, every=0.5)
    for switch, layers, width in (("disable", both[:1], W), ("enable", both, 2 * W)):
        d.run(["kscreen-doctor", f"output.Virtual-1.{switch}"], check=True)
        d.wait_until(f"the layers after the second output's {switch}", lambda: [place(w) for w in nivalo_layers(d)],
                     lambda ls: ls == layers)
        d.wait_until(f"snow on every output after the {switch}", d.screenshot, lambda im: im.width == width and all(
            im.count(snowy, x, 0, x + W, H, 2) > 20 for x in range(0, width, W)), every=0.5)
        d.expect_alive()


def set_scale(d, factor):
    d.run(["kscreen-doctor", f"output.Virtual-0.scale.{factor}"], check=True)


def snow_on_each_quarter(im):
    return all(im.count(snowy, x, y, x + im.width // 2, y + im.height // 2, 2) > 20
               for x in (0, im.width // 2) for y in (0, im.height // 2))


def snow_on_the_ground(im):
    """True when snow lies along most of the screen's bottom, where the ground is at any scale."""
    return im.column_share(snowy, 0, im.height - 40, im.width, im.height) >= 0.3


def case_scale(d):
    """An output at scale 2, set before the start, gets a layer of its logical size, which KWin
    scales up to the whole output: snow falls over all of it (not over a quarter, nor a double
    size cut off) and piles on its bottom, and a click still reaches the native window. Changes
    of the scale while running are followed: to 1, to 1.5 (which KWin announces as 2, with a
    logical size of two thirds) and back to 2, where the snow piles on the bottom again."""

    def follows(factor):
        size = (round(W / factor), round(H / factor))
        d.wait_until(f"nivalo's layer at scale {factor}", lambda: [place(w) for w in nivalo_layers(d)],
                     lambda ls: ls == [(0, 0, *size)])
        d.wait_until(f"snow over the whole output at scale {factor}", d.screenshot, snow_on_each_quarter, every=0.5)
        if factor == 2:
            d.wait_until(f"snow on the ground at scale {factor}", d.screenshot, snow_on_the_ground, timeout=40,
                         every=1.0)
        d.expect_alive()

    set_scale(d, 2)
    term = d.terminal()
    d.start_nivalo()
    follows(2)
    for factor in (1, 1.5, 2):
        set_scale(d, factor)
        follows(factor)
    term, panel = d.window(term["caption"]), d.window("Нивало")
    x, y = term["x"] + 40, term["y"] + term["height"] - 40
    assert not inside(panel, x, y), (term, panel)
    d.pointer.click(x, y)
    d.wait_for("the terminal's focus", lambda: d.window(term["caption"])["active"])
    out = d.output(d.nivalo)
    assert out.count("\n") == 1, out
    d.expect_alive()


def shows_at(shot, want, x0, y0):
    """True when the screenshot holds want with its top left corner at (x0, y0), pixel for pixel."""
    if x0 < 0 or y0 < 0 or x0 + want.width > shot.width or y0 + want.height > shot.height:
        return False
    row = want.width * 3
    return all(shot.data[((y0 + y) * shot.width + x0) * 3:][:row] == want.data[y * row:(y + 1) * row]
               for y in range(want.height))


def panel_shown(d, factor, want):
    """True when the control window's panel on the screen (an output at scale factor) is want pixel
    for pixel, within a pixel of where its logical place puts it (KWin rounds a window's place on
    the output's pixels its own way). The pointer is kept off the window."""
    d.pointer.do("move 5 5")
    w = d.window("Нивало")
    # KWin's frame has no side or bottom border here: the panel is its bottom 445 logical rows.
    x, y = round(w["x"] * factor), round((w["y"] + w["height"] - 445) * factor)
    shot = d.screenshot()
    return any(shows_at(shot, want, x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))


def case_panel_fractional(d):
    """KWin offers fractional-scale and viewporter: at output scale 1.5 the control window shows
    the panel drawn at 144 dpi pixel for pixel, one buffer pixel on one output pixel (drawn at 192
    dpi, as for the integer scale 2 KWin announces, and shrunk it would match nowhere), and real
    clicks near the bottom of rows (logical pixels) change the mode, pause and density in the
    settings file and the panel with them. Scales changed while it runs, to 1.25 and 2, redraw it at
    120 and 192 dpi, and it still takes clicks."""
    desktop.need_snapshot(d)
    set_scale(d, 1.5)
    d.start_nivalo('{"Mode":0,"Paused":true,"Density":2,"Scenes":false}')
    d.wait_for("the panel drawn at 144 dpi", lambda: panel_shown(d, 1.5, desktop.reference_panel(d, 144, 0, 2)))

    def click(row, what, accept):
        w = d.window("Нивало")
        d.pointer.click(w["x"] + 160, w["y"] + w["height"] - 445 + ROW_TOP + ROW_PITCH * row + 30)
        d.wait_until(what, d.settings, lambda s: s is not None and accept(s))

    click(1, "Mode 1 in the settings", lambda s: s["Mode"] == 1 and not s["Paused"])
    click(6, "paused in the settings", lambda s: s["Paused"])
    click(7, "Density 0 in the settings", lambda s: s["Density"] == 0)
    d.wait_for("the changed panel at 144 dpi", lambda: panel_shown(d, 1.5, desktop.reference_panel(d, 144, 1, 0)))
    for factor, dpi in ((1.25, 120), (2, 192)):
        set_scale(d, factor)
        d.wait_for(f"the panel redrawn at {dpi} dpi",
                   lambda: panel_shown(d, factor, desktop.reference_panel(d, dpi, 1, 0)))  # noqa: B023 - waited on here
    click(8, "Scenes in the settings", lambda s: s["Scenes"])
    d.expect_alive()


def case_tray_menu(d):
    """KDE's panel (plasmashell in the headless KWin) shows the tray item's icon; a right-click on
    it opens our menu and real clicks carry out its entries (desktop.tray_menu_entries)."""
    start_plasma(d)
    d.start_nivalo()
    d.wait_for("the item on the watcher", lambda: d.item_registered(d.nivalo))
    x, y = d.wait_for("the icon in the panel", lambda: icon_centre(d.screenshot(), W - 400, H - 60, W, H), every=0.5)
    panel_top = y - 24  # the default panel is 44 pixels high; the menu opens above it
    log(f"icon at {x},{y}")

    def lines():
        return desktop.menu_lines(d.screenshot(), x - 400, 0, W, panel_top)

    def choose(index, what):
        d.pointer.click(x, y, button=3)
        shown = desktop.our_menu(d.wait_until("the menu's entries drawn", lines, lambda e: len(e) >= 3))
        log(f"{what}: lines {shown}")
        top, bottom, right = shown[index]
        d.pointer.click(right - 5, (top + bottom) // 2)
        d.wait_until("the menu closed", lines, lambda e: len(e) < 3)
        return [end for _, _, end in shown]

    def close_panel():
        # The close button of KWin's decoration, at the frame's top right.
        w = d.window("Нивало")
        d.pointer.click(w["x"] + w["width"] - 18, w["y"] + 18)

    desktop.tray_menu_entries(d, choose, close_panel, lambda: d.window("Нивало") is not None,
                              lambda: bool(nivalo_layers(d)), d.nivalo)


KWIN = dict(kind="kwin", size=(W, H))
CASES = {name: Case(body, KWIN) for name, body in (("overlay", case_overlay), ("click_through", case_click_through),
                                                   ("scale", case_scale),
                                                   ("panel_fractional", case_panel_fractional))}
CASES["outputs"] = Case(case_outputs, dict(KWIN, server_args=("--output-count", "2")))
CASES["tray_menu"] = Case(case_tray_menu, KWIN)


if __name__ == "__main__":
    sys.exit(desktop.main("kde", CASES, add_arguments=desktop.wayland_arguments, tools=TOOLS,
                          prepare=desktop.wayland_programs, subject=Session))
