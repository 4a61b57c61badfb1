#!/usr/bin/env python3
"""End-to-end tests of nivalo.exe under Wine: one case per run, named on the command line.

    e2e.py --exe WINDOWS_BUILD/nivalo.exe --fixture WINDOWS_BUILD/fixture.exe \
           --prefix PREFIX --artifacts DIR CASE
    e2e.py --list

CASE is "prefix" (make the Wine prefix once), "imports", "icon", or one of the cases in CASES below,
which --list prints. Exit status 0 passes, 1 fails, 77 skips (nivalo.exe or a tool is missing).
"""

import contextlib
import glob
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import time

import desktop
import looks
import panel
from desktop import Case, Skip, log, snowy
from panel import ROW_DENSITY, ROW_EXIT, ROW_PAUSE, ROW_RAIN, ROW_SCENES, ROW_SNOW

SCREEN_W, SCREEN_H = 1920, 1080
TOOLS = desktop.TOOLS + ("wine", "wineserver", "xcompmgr")

# Panel colours (R, G, B).
PANEL_BACKGROUND = looks.colour("panelNight")
ROW_HIGHLIGHT = looks.colour("panelHighlight")
ROW_PLAIN = looks.colour("panelRow")

# Wine's own notification area (there is no desktop shell on a bare Xvfb) shows its first icon here.
TRAY_ICON = (13, 32)

DEFAULTS = {"Mode": 0, "Paused": False, "Density": 1, "Scenes": True}


def near(c, want, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(c, want))


def panel_colour_at(session, image, cx, cy):
    """The colour most common in a 5 x 5 patch at client (cx, cy) of the control window: a flake
    passing over one pixel does not change the verdict."""
    facts = session.info()
    ox, oy = (int(v) for v in facts["controlOrigin"].split(","))
    counts = {}
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            c = image.rgb(ox + cx + dx, oy + cy + dy)
            counts[c] = counts.get(c, 0) + 1
    return max(counts, key=counts.get)


def row_highlighted(session, image, row):
    return near(panel_colour_at(session, image, 16, panel.ROW_TOP + panel.ROW_PITCH * row + 3), ROW_HIGHLIGHT)


def snow_in_air(image):
    """Snow-coloured pixels in the upper two thirds of the screen, right of the control window
    (whose captions are snow-coloured too)."""
    return image.count(snowy, 400, 0, SCREEN_W, SCREEN_H * 2 // 3, step=2)


def snowing(image):
    return snow_in_air(image) >= 20


def rain_on_screen(image):
    """Coloured (not grey or white) pixels in the upper two thirds, right of the control window."""
    return image.count(lambda r, g, b: abs(r - g) + abs(g - b) > 30, 400, 0, SCREEN_W, SCREEN_H * 2 // 3, step=2)


def ground_share(image, sheltered=()):
    """Share of the ground's columns with snow on them, leaving out the columns under windows
    (given as (left, right) ranges), which the windows keep dry."""
    open_runs, x = [], 0
    for left, right in sorted(sheltered):
        if left > x:
            open_runs.append((x, left))
        x = max(x, right)
    if x < SCREEN_W:
        open_runs.append((x, SCREEN_W))
    hits = sum(image.column_share(snowy, a, SCREEN_H - 12, b, SCREEN_H) * (b - a) for a, b in open_runs)
    return hits / max(1, sum(b - a for a, b in open_runs))


def top_share(image, rect):
    left, top, right, _ = rect
    return image.column_share(snowy, left + 8, top - 10, right - 8, top + 1)


def settings_json(session):
    text = session.read_settings()
    if text is None:
        return None
    try:
        return json.loads(text)
    except ValueError:
        return "damaged: " + text


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


class Session:
    """nivalo.exe and the test fixture (fixture.exe, which answers questions about the windows
    and drives them) under Wine on a desktop. Everything else is the desktop's (attributes are
    looked up there); close() ends the fixture, the desktop the rest."""

    def __init__(self, d, exe, fixture):
        self.d, self.exe, self.fixture_exe, self.prefix = d, exe, fixture, d.wine_prefix
        self.fixture = None

    def __getattr__(self, name):
        return getattr(self.d, name)

    def close(self):
        if self.fixture and self.fixture.poll() is None:
            try:
                self.fixture.stdin.write("quit\n")
                self.fixture.stdin.flush()
                self.fixture.wait(3)
            except (OSError, subprocess.TimeoutExpired, ValueError):
                pass

    def start_nivalo(self):
        return self.d.start(["wine", self.exe], log="nivalo.exe")

    def start_fixture(self):
        self.fixture = self.d.start(["wine", self.fixture_exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    text=True, bufsize=1)
        first = self.fixture.stdout.readline().strip()
        if first != "ready":
            raise RuntimeError(f"fixture did not start: {first!r}")

    def ask(self, command):
        """Sends one command to the fixture and returns its answer line."""
        if self.fixture is None:
            self.start_fixture()
        self.fixture.stdin.write(command + "\n")
        self.fixture.stdin.flush()
        answer = self.fixture.stdout.readline().strip()
        if answer.startswith("error"):
            raise RuntimeError(f"fixture: {command!r} -> {answer}")
        return answer

    def info(self):
        facts = {}
        for item in self.ask("info").split():
            key, _, value = item.partition("=")
            facts[key] = value
        return facts

    def wait_ready(self):
        """Waits until nivalo's overlay has been shown and its control window is up."""
        return self.d.wait_until("the overlay and the control window", self.info,
                                 lambda i: i.get("overlayVisible") == "1" and i.get("controlVisible") == "1",
                                 timeout=30)

    def click_row(self, row):
        """Clicks the middle of a panel row of the control window."""
        ox, oy = (int(v) for v in self.info()["controlOrigin"].split(","))
        x, y = panel.row_centre(row)
        self.d.click(ox + x, oy + y)

    def move_mouse_away(self):
        self.d.move_mouse(self.d.size[0] - 5, 5)

    def settings_path(self):
        users = [u for u in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        if len(users) != 1:
            raise RuntimeError(f"expected one Wine user folder, found {users}")
        return os.path.join(users[0], "AppData", "Roaming", "Nivalo", "settings.json")

    def write_settings(self, text):
        path = self.settings_path()
        if text is None:
            if os.path.exists(path):
                os.remove(path)
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode())

    def read_settings(self):
        try:
            with open(self.settings_path(), "rb") as f:
                return f.read().decode()
        except FileNotFoundError:
            return None


# --- cases ----------------------------------------------------------------------------------------

def case_start(s):
    """The overlay covers the screen with the right styles, is shown, shows snow; the control
    window has a 330 x 445 client area showing the panel."""
    s.write_settings(None)
    s.start_nivalo()
    facts = s.wait_ready()
    ex = int(facts["overlayExStyle"])
    expect(ex == 0x080800A8, f"overlay extended style {ex:#x}, want 0x080800A8")
    style = int(facts["overlayStyle"])
    expect(style & 0x80000000, f"overlay style {style:#x} lacks WS_POPUP")
    expect(facts["overlayRect"] == f"0,0,{SCREEN_W},{SCREEN_H}", f"overlay at {facts['overlayRect']}")
    expect(facts["overlayTitleOk"] == "1", "overlay title")
    expect(facts["controlClient"] == "330,445", f"control client area {facts['controlClient']}")
    expect(facts["controlTitleOk"] == "1", "control window title")
    cstyle = int(facts["controlStyle"])
    expect(cstyle & 0x00CA0000 == 0x00CA0000, f"control style {cstyle:#x}")
    expect(cstyle & 0x00050000 == 0, f"control window can be sized or maximised: {cstyle:#x}")
    expect(facts["overlays"] == "1", f"{facts['overlays']} overlays")

    s.move_mouse_away()
    image = s.wait_until("snow in the air", s.screenshot, snowing, timeout=15)
    # Wine may show a window of its own over the top-left corner for a moment while it settles.
    if not near(panel_colour_at(s, image, 6, 8), PANEL_BACKGROUND):
        image = s.wait_until("the panel's background", s.screenshot,
                             lambda im: near(panel_colour_at(s, im, 6, 8), PANEL_BACKGROUND), timeout=10)
    expect(row_highlighted(s, image, ROW_SNOW), "the snow row is not highlighted")
    expect(near(panel_colour_at(s, image, 16, panel.ROW_TOP + panel.ROW_PITCH * ROW_RAIN + 3), ROW_PLAIN),
           "the rain row is not drawn plain")
    expect(s.read_settings() is None, "starting wrote the settings file")


def case_settle(s):
    """Snow piles on the fixture windows' top edges and the ground; a moved window loses its pile."""
    s.write_settings(None)
    s.start_nivalo()
    s.ask("open A 300 300 520 280")
    s.ask("open B 1100 520 520 280")
    s.wait_ready()
    s.move_mouse_away()
    a = [int(v) for v in s.ask("rect A").split()]
    b = [int(v) for v in s.ask("rect B").split()]

    shelter = ((a[0], a[2]), (b[0], b[2]))

    def piled():
        im = s.screenshot()
        shares = (top_share(im, a), top_share(im, b), ground_share(im, shelter) * 3)
        return im if min(shares) >= 0.5 else None

    image = s.wait_for("piles on both windows and the ground", piled, timeout=60, every=1)
    log(f"piles: A {top_share(image, a):.2f} B {top_share(image, b):.2f} ground {ground_share(image, shelter):.2f}")

    s.ask("move A 300 700")
    s.wait_for("the moved window's pile to go",
               lambda: top_share(s.screenshot(), a) < 0.2, timeout=8, every=0.5)
    image = s.screenshot()
    expect(top_share(image, b) >= 0.5, f"the unmoved window lost its pile ({top_share(image, b):.2f})")

    s.ask("close B 500")
    s.wait_for("the closed window's pile to go", lambda: top_share(s.screenshot(), b) < 0.2, timeout=8, every=0.5)


def case_panel(s):
    """Clicks on the rows change the weather, pause, density and extras, and are saved; Exit ends
    the program with status 0 and leaves the file as it was."""
    s.write_settings(None)
    nivalo = s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    s.wait_for("snow on the ground", lambda: ground_share(s.screenshot()) >= 0.15, timeout=60, every=1)

    s.click_row(ROW_RAIN)
    s.move_mouse_away()
    s.wait_for("rain in the file", lambda: settings_json(s) == dict(DEFAULTS, Mode=1), timeout=5)
    # A new scene: the settled snow is gone, and the rain row is lit.
    s.wait_for("the snow to vanish", lambda: ground_share(s.screenshot()) < 0.05, timeout=5, every=0.5)
    # The control window repaints on its own schedule; give it a moment to light the new row.
    def rain_lit():
        image = s.screenshot()
        return image if row_highlighted(s, image, ROW_RAIN) and not row_highlighted(s, image, ROW_SNOW) else None

    image = s.wait_for("the rain row lit and the snow row not", rain_lit, timeout=5, every=0.5)
    busy = rain_on_screen(image)
    expect(busy >= 10, f"no rain on screen ({busy} coloured pixels)")

    s.click_row(ROW_PAUSE)
    s.wait_for("pause in the file", lambda: settings_json(s) == dict(DEFAULTS, Mode=1, Paused=True), timeout=5)
    s.wait_for("the overlay to hide", lambda: s.info()["overlayVisible"] == "0", timeout=5)
    s.click_row(ROW_PAUSE)
    s.wait_for("resume in the file", lambda: settings_json(s) == dict(DEFAULTS, Mode=1), timeout=5)
    s.wait_for("the overlay to return", lambda: s.info()["overlayVisible"] == "1", timeout=5)

    for density in (2, 0, 1):
        s.click_row(ROW_DENSITY)
        s.wait_for(f"density {density}", lambda: settings_json(s) == dict(DEFAULTS, Mode=1, Density=density),
                   timeout=5)
    s.click_row(ROW_SCENES)
    s.wait_for("extras off", lambda: settings_json(s) == dict(DEFAULTS, Mode=1, Scenes=False), timeout=5)

    path = s.settings_path()
    before = (s.read_settings(), os.stat(path).st_mtime_ns)
    time.sleep(0.05)
    s.click_row(ROW_EXIT)
    try:
        status = nivalo.wait(15)
    except subprocess.TimeoutExpired:
        raise AssertionError("Exit did not end the program")
    expect(status == 0, f"exit status {status}")
    expect((s.read_settings(), os.stat(path).st_mtime_ns) == before, "Exit changed the settings file")


def case_single_instance(s):
    """A second nivalo.exe ends at once with status 0 and brings the first one's control window
    forward, also after it was closed to the tray."""
    s.write_settings(None)
    s.start_nivalo()
    s.wait_ready()
    s.ask("open F 700 200 600 400")
    s.ask("activate F")
    s.wait_for("another window in front", lambda: s.info()["foregroundIsControl"] == "0", timeout=5)

    def second_instance():
        started = time.monotonic()
        second = s.start_nivalo()
        try:
            status = second.wait(20)
        except subprocess.TimeoutExpired:
            raise AssertionError("the second instance kept running")
        expect(status == 0, f"second instance exit status {status}")
        log(f"second instance ended after {time.monotonic() - started:.1f} s")

    second_instance()
    s.wait_until("the control window in front", s.info,
                 lambda i: i["controlVisible"] == "1" and i["foregroundIsControl"] == "1", timeout=5)
    expect(s.info()["overlays"] == "1", "a second overlay was made")

    def in_front():
        i = s.info()
        return i["controlVisible"] == "1" and i["foregroundIsControl"] == "1" and i["controlIconic"] == "0"

    # Closed to the tray: the window hides, the animation goes on, a click on the icon brings it back.
    s.ask("closecontrol")
    s.wait_for("the control window to hide", lambda: s.info()["controlVisible"] == "0", timeout=5)
    time.sleep(0.5)
    expect(s.info()["overlayVisible"] == "1", "closing the control window stopped the overlay")
    s.click(*TRAY_ICON)
    s.wait_for("the control window back from the tray", in_front, timeout=5)

    # Again to the tray, then a second instance brings it back.
    s.ask("closecontrol")
    s.wait_for("the control window to hide again", lambda: s.info()["controlVisible"] == "0", timeout=5)
    second_instance()
    s.wait_for("the control window back in front", in_front, timeout=5)

    # Minimised, it is restored as well.
    s.ask("minimizecontrol")
    s.wait_for("the control window to minimise", lambda: s.info()["controlIconic"] == "1", timeout=5)
    second_instance()
    s.wait_for("the control window restored", in_front, timeout=5)
    expect(s.info()["overlays"] == "1", "a second overlay was made")


def case_damaged_settings(s):
    """A damaged settings file gives the defaults; the first click writes a valid file."""
    damaged = '{"Mode":3,"Paused":tr'
    s.write_settings(damaged)
    s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    image = s.wait_until("snow in the air", s.screenshot, snowing, timeout=15)
    expect(row_highlighted(s, image, ROW_SNOW), "the snow row is not highlighted")
    expect(s.read_settings() == damaged, "starting touched the damaged file")
    s.click_row(ROW_DENSITY)
    s.wait_for("a valid file", lambda: settings_json(s) == dict(DEFAULTS, Density=2), timeout=5)


def case_paused_start(s):
    """Saved while paused: the program starts with the overlay hidden; resuming shows it."""
    s.write_settings('{"Mode":0,"Paused":true,"Density":1,"Scenes":true}')
    s.start_nivalo()
    s.wait_for("the control window", lambda: s.info().get("controlVisible") == "1", timeout=30)
    time.sleep(2)
    expect(s.info()["overlayVisible"] == "0", "the overlay is shown while paused")
    expect(snow_in_air(s.screenshot()) == 0, "snow while paused")
    s.click_row(ROW_PAUSE)
    s.wait_for("the overlay after resuming", lambda: s.info()["overlayVisible"] == "1", timeout=5)
    s.wait_for("resume in the file", lambda: settings_json(s) == DEFAULTS, timeout=5)


def case_display_change(s):
    """A display change makes a new surface and a new scene: the settled snow goes, the overlay
    stays over the screen and it snows on."""
    s.write_settings(None)
    s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    s.wait_for("snow on the ground", lambda: ground_share(s.screenshot()) >= 0.1, timeout=60, every=1)
    s.ask("displaychange")
    s.wait_for("the settled snow to go", lambda: ground_share(s.screenshot()) < 0.02, timeout=5, every=0.5)
    facts = s.info()
    expect(facts["overlayVisible"] == "1", "the overlay is hidden after the display change")
    expect(facts["overlayRect"] == f"0,0,{SCREEN_W},{SCREEN_H}", f"overlay at {facts['overlayRect']}")
    s.wait_until("snow again", s.screenshot, snowing, timeout=10)


def case_fullscreen(s):
    """A borderless window covering the screen in the foreground hides the overlay; when it closes,
    the overlay comes back."""
    s.write_settings(None)
    s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    s.wait_until("snow in the air", s.screenshot, snowing, timeout=15)
    s.ask("cover")
    s.wait_for("the overlay to hide", lambda: s.info()["overlayVisible"] == "0", timeout=5)
    expect(s.info()["foregroundIsCover"] == "1", "the covering window is not in the foreground")
    image = s.screenshot()
    flakes = snow_in_air(image)
    expect(flakes == 0, f"{flakes} snow pixels over the covering window")
    s.ask("uncover")
    s.wait_for("the overlay to return", lambda: s.info()["overlayVisible"] == "1", timeout=5)
    s.wait_until("snow again", s.screenshot, snowing, timeout=10)


# A 1920 x 1080 laptop beside a 2560 x 1440 screen, tops aligned, on Xorg's dummy driver.
SIDE_BY_SIDE = [(1920, 1080, 0, 0), (2560, 1440, 1920, 0)]
HEAVY = {"Mode": 0, "Paused": False, "Density": 2, "Scenes": False}


def case_monitors(s):
    """Wine reports both monitors; each gets its own ground: piles along the laptop's bottom and
    along the larger screen's, and not one pixel drawn in the strip under the laptop."""
    reported = s.ask("monitors")
    expect(reported == "0,0,1920,1080 1920,0,4480,1440", f"monitors as Windows sees them: {reported}")
    before = s.screenshot()
    s.write_settings(json.dumps(HEAVY))
    s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    grounds, hidden = [(60, 1860, 1080), (1980, 4420, 1440)], (0, 1080, 1920, 1440)

    def shares():
        image = s.screenshot()
        stray = image.differs(before, *hidden)
        expect(stray == 0, f"{stray} pixels drawn under the laptop, where no monitor shows")
        return [image.column_share(snowy, left, bottom - 12, right, bottom + 1) for left, right, bottom in grounds]

    # Piles grow as fast as the machine draws: under load, slower, but they keep growing.
    s.wait_progress("the piles along both monitors' bottoms", lambda: min(shares()), 0.6)
    log("monitors: ground shares " + " ".join(f"{v:.2f}" for v in shares()))


def case_monitors_fullscreen(s):
    """A borderless window covering one of two monitors in the foreground hides the whole overlay;
    when it closes, the overlay comes back."""
    s.write_settings(None)
    s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    s.ask("covermonitor 1")
    s.wait_for("the overlay to hide", lambda: s.info()["overlayVisible"] == "0", timeout=5)
    expect(s.info()["foregroundIsCover"] == "1", "the covering window is not in the foreground")
    s.ask("uncover")
    s.wait_for("the overlay to return", lambda: s.info()["overlayVisible"] == "1", timeout=5)


def case_unsupported_screen(s):
    """A virtual screen wider than 16000 pixels: the error box names the problem, and dismissing
    it ends the program with status 0."""
    nivalo = s.start_nivalo()
    text = s.wait_until("the error box", lambda: s.ask("errorbox"), lambda t: t not in ("none", "empty"), timeout=30)
    message = bytes.fromhex(text).decode()
    expect(message == "Неподдерживаемый размер рабочего стола.", f"error box says {message!r}")
    expect(s.info()["overlayVisible"] == "0", "the overlay was shown")
    s.ask("dismiss")
    try:
        status = nivalo.wait(15)
    except subprocess.TimeoutExpired:
        raise AssertionError("dismissing the error box did not end the program")
    expect(status == 0, f"exit status {status}")


def case_deep_settings(s):
    """A 35 KB settings file whose first member nests 17,500 arrays: the program starts, shows
    its overlay and uses the members after it (rain), and leaves the file alone."""
    deep = '{"Other":' + "[" * 17500 + "]" * 17500 + ',"Mode":1,"Density":2}'
    s.write_settings(deep)
    s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    image = s.wait_until("the rain row lit", s.screenshot, lambda im: row_highlighted(s, im, ROW_RAIN), timeout=10)
    expect(not row_highlighted(s, image, ROW_SNOW), "the snow row is lit as well")
    s.wait_until("rain on screen", s.screenshot, lambda im: rain_on_screen(im) >= 10, timeout=10)
    expect(s.read_settings() == deep, "starting touched the settings file")


def case_save_leftovers(s):
    """Leftovers of earlier saves beside the settings file: folders with something in them named
    like temporaries block no save and stay; a temporary file untouched for an hour is removed."""
    folder = os.path.dirname(s.settings_path())
    shutil.rmtree(folder, ignore_errors=True)
    for name in ("settings.json.tmp", "settings.json.0123456789abcdef.tmp"):
        os.makedirs(os.path.join(folder, name, "inner"))
    stale = os.path.join(folder, "settings.json.fedcba9876543210.tmp")
    with open(stale, "w") as f:
        f.write("left over")
    hour_ago = time.time() - 3600
    os.utime(stale, (hour_ago, hour_ago))
    try:
        s.start_nivalo()
        s.wait_ready()
        for density in (2, 0):
            s.click_row(ROW_DENSITY)
            s.wait_for(f"density {density} saved", lambda: settings_json(s) == dict(DEFAULTS, Density=density),
                       timeout=5)
        left = sorted(os.listdir(folder))
        expect(left == ["settings.json", "settings.json.0123456789abcdef.tmp", "settings.json.tmp"],
               f"the settings folder holds {left}")
    finally:  # the prefix is shared: the next case finds a plain folder
        shutil.rmtree(folder, ignore_errors=True)


def case_shell_restart(s):
    """The shell restarts: the tray icon it lost comes back, once. Told again with the icon still
    there, the program neither adds a second icon nor takes its own for lost: closing the control
    window still hides it to the tray, and the icon brings it back."""
    s.write_settings(None)
    s.start_nivalo()
    s.wait_ready()

    def icons():
        return int(s.ask("trayicons"))

    s.wait_for("the tray icon", lambda: icons() == 1, timeout=5)
    s.ask("dropicon")
    s.wait_for("the icon to go with the shell", lambda: icons() == 0, timeout=5)
    s.ask("taskbarcreated")
    s.wait_for("the icon back", lambda: icons() == 1, timeout=5)
    s.ask("taskbarcreated")
    time.sleep(1)
    expect(icons() == 1, f"{icons()} tray icons after the second announcement")

    s.ask("closecontrol")
    s.wait_until("the control window to hide", s.info, lambda i: i.get("controlVisible") != "1", timeout=5)
    time.sleep(0.5)
    facts = s.info()
    expect(facts.get("control") == "1" and facts.get("overlayVisible") == "1",
           "closing the control window ended the program")
    s.click(*TRAY_ICON)
    s.wait_until("the control window back from the tray", s.info, lambda i: i.get("controlVisible") == "1",
                 timeout=5)


def case_layered_cover(s):
    """Another program's full-screen, click-through layered window over everything: it is no
    ledge and hides none, so snow still settles on the window beneath it."""
    s.write_settings(None)
    s.start_nivalo()
    s.ask("open A 600 450 600 300")
    s.wait_ready()
    s.ask("layered")
    s.move_mouse_away()
    a = [int(v) for v in s.ask("rect A").split()]
    s.wait_for("a pile on the window beneath", lambda: top_share(s.screenshot(), a) >= 0.5, timeout=60, every=1)
    expect(s.info()["overlayVisible"] == "1", "the overlay hid under the layered window")


def scaled(length, scale):
    """A length of the 96-dpi panel at scale, rounded half away from zero as the panel does."""
    return int(math.floor(length * scale + 0.5))


@contextlib.contextmanager
def log_pixels(s, dpi):
    """The prefix's display resolution at dpi for the programs started inside; put back after."""
    key = r"HKCU\Control Panel\Desktop"
    subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                   env=s.env, capture_output=True, check=True, timeout=60)
    try:
        yield
    finally:
        subprocess.run(["wine", "reg", "delete", key, "/v", "LogPixels", "/f"], env=s.env, capture_output=True,
                       timeout=60)


def case_dpi(s, dpi):
    """At dpi the control window's client area is the panel at dpi / 96, drawn at that scale, and
    real clicks on a row at that scale pick that row; Exit's band ends the program."""
    scale = dpi / 96
    with log_pixels(s, dpi):
        s.write_settings(None)
        nivalo = s.start_nivalo()
        facts = s.wait_ready()
        want = f"{scaled(330, scale)},{scaled(445, scale)}"
        expect(facts["controlClient"] == want, f"control client area {facts['controlClient']}, want {want}")
        ox, oy = (int(v) for v in facts["controlOrigin"].split(","))
        s.move_mouse_away()

        def lit(row):
            image = s.screenshot()
            y = oy + scaled(panel.ROW_TOP + panel.ROW_PITCH * row + 3, scale)
            return near(image.rgb(ox + scaled(16, scale), y), ROW_HIGHLIGHT)

        s.wait_for("the snow row lit at its scaled place", lambda: lit(0), timeout=10, every=0.5)
        # The middle of the rain row at this scale: a row further down at 96 dpi.
        y = scaled(panel.ROW_TOP + panel.ROW_PITCH * ROW_RAIN + 14, scale)
        expect(y >= panel.ROW_TOP + panel.ROW_PITCH * 2, "the click would hit the rain row unscaled too")
        s.click(ox + scaled(160, scale), oy + y)
        s.wait_for("rain in the file", lambda: settings_json(s) == dict(DEFAULTS, Mode=1), timeout=5)
        s.wait_for("the rain row lit", lambda: lit(ROW_RAIN) and not lit(0), timeout=5, every=0.5)
        # The last pixel of Exit's band, in the gap under its box.
        s.click(ox + scaled(160, scale), oy + scaled(panel.ROW_TOP + panel.ROW_PITCH * 11, scale) - 1)
        try:
            status = nivalo.wait(15)
        except subprocess.TimeoutExpired:
            raise AssertionError("a click at the end of Exit's band did not end the program")
        expect(status == 0, f"exit status {status}")


RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def run_entry(s):
    """The "Nivalo" value under the Run key as `wine reg query` shows it, or None."""
    out = subprocess.run(["wine", "reg", "query", RUN_KEY, "/v", "Nivalo"], env=s.env, capture_output=True,
                         text=True, timeout=60).stdout
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[0] == "Nivalo" and parts[1] == "REG_SZ":
            return parts[2]
    return None


def pick_logon_item(s):
    """Opens the control window's system menu with Alt+Space and picks its last item."""
    ox, oy = (int(v) for v in s.info()["controlOrigin"].split(","))
    s.click(ox + 160, oy + 10)  # above the rows: focuses the window, changes nothing
    time.sleep(0.5)
    for keys in ("alt+space", "Up", "Return"):
        subprocess.run(["xdotool", "key", keys], env=s.env, check=True, timeout=10)
        time.sleep(0.5)


def case_start_at_logon(s):
    """The system menu's item writes the quoted path of nivalo.exe under the Run key, replacing
    another program's path; picked again, it removes the value. Starting writes nothing."""
    other = '"C:\\Other\\nivalo.exe"'
    subprocess.run(["wine", "reg", "add", RUN_KEY, "/v", "Nivalo", "/t", "REG_SZ", "/d", other, "/f"], env=s.env,
                   capture_output=True, check=True, timeout=60)
    try:
        s.write_settings(None)
        s.start_nivalo()
        s.wait_ready()
        expect(run_entry(s) == other, f"starting changed the Run value to {run_entry(s)!r}")
        ours = '"Z:' + s.exe.replace("/", "\\") + '"'
        pick_logon_item(s)
        s.wait_for("our path in the Run value", lambda: run_entry(s) == ours, timeout=10, every=0.5)
        pick_logon_item(s)
        s.wait_for("the Run value gone", lambda: run_entry(s) is None, timeout=10, every=0.5)
        expect(s.read_settings() is None, "the menu item wrote the settings file")
    finally:
        subprocess.run(["wine", "reg", "delete", RUN_KEY, "/v", "Nivalo", "/f"], env=s.env, capture_output=True,
                       timeout=60)


def overlay_part(image):
    """The raw pixels right of the control window in the upper two thirds of the screen."""
    rows = range(0, SCREEN_H * 2 // 3, 4)
    return b"".join(image.data[(y * image.width + 400) * 3:(y * image.width + image.width) * 3] for y in rows)


def case_locked_session(s):
    """While the session is locked nothing on the overlay moves; unlocked, the snow falls on."""
    s.write_settings(None)
    s.start_nivalo()
    s.wait_ready()
    s.move_mouse_away()
    s.wait_for("snow in the air", lambda: snow_in_air(s.screenshot()) >= 20, timeout=15)
    s.ask("session 7")
    time.sleep(0.5)
    before = overlay_part(s.screenshot())
    time.sleep(1.5)
    expect(overlay_part(s.screenshot()) == before, "the overlay changed while the session was locked")
    s.ask("session 8")
    s.wait_for("the snow to fall again", lambda: overlay_part(s.screenshot()) != before, timeout=5, every=0.5)


# DLLs that every Windows installation has; nivalo.exe must need nothing else.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "dwmapi.dll", "msvcrt.dll", "advapi32.dll",
               "ntdll.dll", "ucrtbase.dll"}


def check_imports(exe):
    """nivalo.exe is a GUI program linked statically: it imports only Windows' own DLLs."""
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump is None:
        raise Skip("x86_64-w64-mingw32-objdump is missing")
    dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
    foreign = sorted(dlls - SYSTEM_DLLS)
    gui = any(line.split()[:1] == ["Subsystem"] and "(Windows GUI)" in line for line in dump.splitlines())
    if foreign or not gui or not {"user32.dll", "gdi32.dll"} <= dlls:
        print(f"FAIL imports: DLLs {sorted(dlls)}, foreign {foreign}, GUI subsystem {gui}", file=sys.stderr)
        return 1
    log(f"imports: {', '.join(sorted(dlls))}")
    return 0


# The sides nivalo.exe's icon must come in: the small and large icons at 100 to 200 % and
# Explorer's largest view.
ICON_SIDES = {16, 24, 32, 48, 64, 256}


def pe_resource(exe_bytes, type_id):
    """The first resource of this type in a PE32+ file (the bytes of its first language), or None."""
    pe = struct.unpack_from("<I", exe_bytes, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", exe_bytes, pe + 6)[0], struct.unpack_from("<H", exe_bytes, pe + 20)[0]
    optional = pe + 24
    root_rva = struct.unpack_from("<I", exe_bytes, optional + 112 + 2 * 8)[0]  # data directory 2

    def offset(rva):
        for i in range(sections):
            size, address, _raw_size, raw = struct.unpack_from("<4I", exe_bytes, optional + optional_size + 40 * i + 8)
            if address <= rva < address + size:
                return rva - address + raw
        raise AssertionError(f"RVA {rva:#x} lies in no section")

    root = offset(root_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<2H", exe_bytes, directory + 12)
        return [struct.unpack_from("<2I", exe_bytes, directory + 16 + 8 * i) for i in range(named + ids)]

    for name, target in entries(root):
        if name != type_id:
            continue
        while target & 0x80000000:  # a subdirectory: names, then languages
            target = entries(root + (target & 0x7FFFFFFF))[0][1]
        data_rva, size = struct.unpack_from("<2I", exe_bytes, root + target)
        return exe_bytes[offset(data_rva):offset(data_rva) + size]
    return None


def check_icon(exe):
    """nivalo.exe carries its icon: an icon group of every side Windows asks for, 32 bits each."""
    with open(exe, "rb") as f:
        group = pe_resource(f.read(), 14)  # RT_GROUP_ICON
    if group is None:
        print("FAIL icon: nivalo.exe has no icon group resource", file=sys.stderr)
        return 1
    count = struct.unpack_from("<H", group, 4)[0]
    icons = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    sides = {icon[0] or 256 for icon in icons}
    if not ICON_SIDES <= sides or any(icon[5] != 32 for icon in icons):
        print(f"FAIL icon: sides {sorted(sides)}, bits {[icon[5] for icon in icons]}", file=sys.stderr)
        return 1
    log(f"icon: sides {sorted(sides)}")
    return 0


# nivalo.exe's own desktop: no window manager (Wine manages its windows), a compositor so that
# the overlay's per-pixel alpha shows as on Windows.
WINE = {"kind": "bare", "compositor": "xcompmgr", "size": (SCREEN_W, SCREEN_H)}

CASES = {
    "start": Case(case_start, WINE),
    "settle": Case(case_settle, WINE),
    "panel": Case(case_panel, WINE),
    "single_instance": Case(case_single_instance, WINE),
    "damaged_settings": Case(case_damaged_settings, WINE),
    "fullscreen": Case(case_fullscreen, WINE),
    "paused_start": Case(case_paused_start, WINE),
    "display_change": Case(case_display_change, WINE),
    "unsupported_screen": Case(case_unsupported_screen, dict(WINE, size=(16001, 64))),
    "deep_settings": Case(case_deep_settings, WINE),
    "save_leftovers": Case(case_save_leftovers, WINE),
    "shell_restart": Case(case_shell_restart, WINE),
    "layered_cover": Case(case_layered_cover, WINE),
    "dpi_144": Case(lambda s: case_dpi(s, 144), WINE),
    "dpi_192": Case(lambda s: case_dpi(s, 192), WINE),
    "start_at_logon": Case(case_start_at_logon, WINE),
    "locked_session": Case(case_locked_session, WINE),
    "monitors": Case(case_monitors, dict(WINE, monitors=SIDE_BY_SIDE)),
    "monitors_fullscreen": Case(case_monitors_fullscreen, dict(WINE, monitors=SIDE_BY_SIDE)),
}


def add_arguments(parser):
    parser.add_argument("--exe", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--prefix", required=True)


def need_programs(args):
    for path, what in ((args.exe, "nivalo.exe"), (args.fixture, "the test fixture")):
        if not os.path.exists(path):
            raise Skip(f"{what} is missing at {path}; build it with `make windows`")


def prepare(args):
    """Every case: both programs built, the shared prefix made; the desktop runs Wine in it."""
    need_programs(args)
    desktop.ensure_prefix(args.prefix)
    return {"wine_prefix": args.prefix}


def make_prefix(args):
    desktop.need_tools(*TOOLS)
    need_programs(args)
    desktop.ensure_prefix(args.prefix)


STEPS = {"prefix": make_prefix, "imports": lambda args: check_imports(args.exe), "icon": lambda args: check_icon(args.exe)}

if __name__ == "__main__":
    sys.exit(desktop.main("e2e", CASES, add_arguments=add_arguments, tools=TOOLS, prepare=prepare, steps=STEPS,
                          subject=lambda d, args: Session(d, os.path.abspath(args.exe),
                                                          os.path.abspath(args.fixture))))
