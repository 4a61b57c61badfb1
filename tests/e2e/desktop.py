"""Private X desktops for the end-to-end tests and the scripts that show or measure the program.

A Desktop owns everything it starts: its X server (Xvfb; the server picks a free display and
reports it through -displayfd), the desktop's own programs (window manager, compositor, panel
or bar with its tray, a D-Bus session where the desktop needs one), ordinary windows, the
programs under test, and under Wine the wineserver of its own prefix. close() stops them by
process id, last started first (each runs in a process group of its own, so that what it
spawned goes with it), then `wineserver -k` for its prefix only; nothing else is touched.

    with Desktop("xfce", artifacts="out") as d:
        nivalo = d.start(["build/test/nivalo"], log="nivalo")
        d.wait_for("our tray icon", lambda: d.tray().icon("Нивало"))
        image = d.screenshot()

The desktop kinds are in KINDS; adding one is adding a Kind. main() below is the one case
runner of the test suites: one time limit, one error policy, each case list kept in its script.
"""

import argparse
import ctypes
import dataclasses
import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77  # CTest's skip code (SKIP_RETURN_CODE in the CMakeLists)
WAIT_SECONDS = 15.0  # every wait unless a case names its own
CASE_SECONDS = 150  # a whole case; CTest's TIMEOUT (180 s) leaves time to clean up after it
SIZE = (1280, 800)

TOOLS = ("Xvfb", "xdotool", "xwininfo", "xprop", "xwd", "convert")


def log(*args):
    print("[e2e]", *args, flush=True)


class Skip(Exception):
    """Raised by a case or a set-up that cannot run here (a missing program or tool)."""


def need_tools(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise Skip(f"missing {' '.join(missing)} (make deps installs them)")


def stop(proc, grace=3.0):
    """Ends a process started here and its process group: TERM, then KILL after grace seconds."""
    if proc is None or proc.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            proc.send_signal(sig)
        try:
            proc.wait(grace)
            return
        except subprocess.TimeoutExpired:
            continue


# --- pixels ----------------------------------------------------------------------------------------
class Image:
    """An RGB screenshot: width, height and the rows of 3-byte pixels."""

    def __init__(self, width, height, data, ppm=b""):
        self.width, self.height, self.data, self.ppm = width, height, data, ppm

    def rgb(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def count(self, predicate, x0, y0, x1, y1, step=1):
        """Pixels in [x0, x1) x [y0, y1), every step-th row and column, for which predicate holds."""
        n = 0
        for y in range(max(0, y0), min(self.height, y1), step):
            row = (y * self.width) * 3
            for x in range(max(0, x0), min(self.width, x1), step):
                i = row + x * 3
                if predicate(self.data[i], self.data[i + 1], self.data[i + 2]):
                    n += 1
        return n

    def differs(self, other, x0, y0, x1, y1):
        """Pixels in [x0, x1) x [y0, y1) that differ from other's (an image of the same size)."""
        x0, x1 = max(0, x0), min(self.width, x1)
        n = 0
        for y in range(max(0, y0), min(self.height, y1)):
            row, end = (y * self.width + x0) * 3, (y * self.width + x1) * 3
            if self.data[row:end] != other.data[row:end]:
                n += sum(self.data[i:i + 3] != other.data[i:i + 3] for i in range(row, end, 3))
        return n

    def column_share(self, predicate, x0, y0, x1, y1):
        """Share of the columns x0..x1-1 with at least one matching pixel in rows y0..y1-1."""
        x0, x1 = max(0, x0), min(self.width, x1)
        if x1 <= x0:
            return 0.0
        hits = 0
        for x in range(x0, x1):
            for y in range(max(0, y0), min(self.height, y1)):
                i = (y * self.width + x) * 3
                if predicate(self.data[i], self.data[i + 1], self.data[i + 2]):
                    hits += 1
                    break
        return hits / (x1 - x0)


def snowy(r, g, b):
    """A snow-coloured pixel: bright, white to pale blue, as flakes and piles are drawn."""
    return r >= 150 and g >= 175 and b >= 200 and b + 8 >= r


def icon_tile(r, g, b):
    """A pixel of the program icon's night-blue tile."""
    return abs(r - 17) <= 6 and abs(g - 26) <= 6 and abs(b - 46) <= 6


def icon_centre(image, x0, y0, x1, y1):
    """The centre of the program's icon drawn in [x0, x1) x [y0, y1) (a panel or bar drawing the D-Bus
    tray item), or None."""
    xs, ys = [], []
    for y in range(max(0, y0), min(image.height, y1)):
        for x in range(max(0, x0), min(image.width, x1)):
            if icon_tile(*image.rgb(x, y)):
                xs.append(x)
                ys.append(y)
    return (sum(xs) // len(xs), sum(ys) // len(ys)) if len(xs) > 40 else None


def text_lines(image, x0, y0, x1, y1, ink):
    """The lines of text in the area (x0, y0)-(x1, y1) whose pixels ink holds for: [(top, bottom,
    rightmost column of the line's ink)], top to bottom. Rows of ink a few rows apart are one line
    (accents, descenders)."""
    lines = []
    for y in range(y0, y1):
        if not image.count(ink, x0, y, x1, y + 1):
            continue
        if lines and y - lines[-1][1] <= 4:
            lines[-1][1] = y
        else:
            lines.append([y, y])
    return [(top, bottom + 1, max(x for x in range(x0, x1) if image.count(ink, x, top, x + 1, bottom + 1)))
            for top, bottom in lines]


def menu_lines(image, x0, y0, x1, y1, min_width=80):
    """The lines of dark text of a light popup menu shown at the bottom of the area (x0, y0)-(x1,
    y1), as a tray's menu opens above the panel, whatever lies around it (its shadow, the desktop,
    falling snow): text_lines inside the menu. The menu's rows are the lowest run of rows with at
    least min_width light pixels, its columns those light in most of its rows."""
    light = lambda r, g, b: r + g + b > 600
    x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, image.width), min(y1, image.height)
    rows = []
    for y in range(y1 - 1, y0 - 1, -1):
        if image.count(light, x0, y, x1, y + 1) >= min_width:
            rows.insert(0, y)
        elif rows and rows[0] - y > 2:
            break  # above the menu
    columns = [x for x in range(x0, x1) if rows and image.count(light, x, rows[0], x + 1, rows[-1] + 1) > len(rows) // 2]
    if not columns:
        return []
    # Inside its rounded corners and borders.
    return text_lines(image, columns[0] + 4, rows[0] + 4, columns[-1] - 4, rows[-1] - 3, lambda r, g, b: r + g + b < 250)


def our_menu(lines):
    """Checks that a menu's lines (menu_lines) are our tray menu's three entries."""
    assert len(lines) == 3, f"the menu shows {len(lines)} lines of text, not our three entries: {lines}"
    return lines


def tray_menu_entries(d, choose, close_panel, panel_shown, overlay_shown, program):
    """The tray menu's entries carried out by real clicks: "Показать окно" brings the closed panel
    back, "Пауза" pauses (saved as the panel's row saves it, the overlay hidden) and is then drawn
    wider, as "Продолжить", which resumes, and "Выход" ends the program with status 0.
    choose(index, what) opens the menu, checks that it is ours (our_menu), clicks entry index and
    returns the right ends of the captions as drawn before the click."""
    close_panel()
    d.wait_for("the panel closed to the tray", lambda: not panel_shown())
    choose(0, "show")
    d.wait_for("the panel shown by the menu", panel_shown)
    running = choose(1, "pause")
    d.wait_for("the pause saved", lambda: (d.settings() or {}).get("Paused") is True)
    d.wait_for("the overlay hidden", lambda: not overlay_shown())
    paused = choose(1, "resume")
    assert paused[1] > running[1] + 20, f"the pause entry's caption did not grow into Продолжить: {running} {paused}"
    assert (paused[0], paused[2]) == (running[0], running[2]), f"other captions changed: {running} {paused}"
    d.wait_for("the resume saved", lambda: (d.settings() or {}).get("Paused") is False)
    d.wait_for("the overlay back", overlay_shown)
    assert program.poll() is None, f"the program ended early with {program.returncode}"
    choose(2, "quit")
    d.wait_for("the program to end by the menu's Выход", lambda: program.poll() is not None)
    assert program.returncode == 0, d.output(program)


def parse_ppm(data):
    """Parses a binary P6 image with maxval 255."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit P6 image")
    width, height = int(fields[1]), int(fields[2])
    return Image(width, height, data[pos:pos + width * height * 3], data)


# --- the X server, read directly -------------------------------------------------------------------
@dataclasses.dataclass
class Window:
    """One X window as the server has it: absolute interior position and size, viewable or not."""
    id: int
    parent: int
    x: int
    y: int
    width: int
    height: int
    viewable: bool
    visible: tuple = (0, 0, 0, 0)  # (x, y, width, height) of it that its ancestors and the screen let show
    name: str = ""

    def centre(self):
        """The middle of the part that shows (of the whole window if none shows)."""
        x, y, w, h = self.visible if self.visible[2] and self.visible[3] else (self.x, self.y, self.width,
                                                                             self.height)
        return x + w // 2, y + h // 2


def intersect(a, b):
    """The common part of two (x, y, width, height) rectangles; empty ones have zero size."""
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, max(0, x1 - x0), max(0, y1 - y0))


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_xlib = None
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda _d, _e: 0)


def _libx11():
    """libX11 through ctypes, with an error handler that ignores errors: windows come and go
    while they are read, and a vanished one simply reads as absent."""
    global _xlib
    if _xlib is None:
        x = ctypes.CDLL("libX11.so.6")
        vp, ul = ctypes.c_void_p, ctypes.c_ulong
        x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = vp, [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = [vp]
        x.XInternAtom.restype, x.XInternAtom.argtypes = ul, [vp, ctypes.c_char_p, ctypes.c_int]
        x.XGetSelectionOwner.restype, x.XGetSelectionOwner.argtypes = ul, [vp, ul]
        x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = ul, [vp]
        x.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(ctypes.POINTER(ul)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [vp, ul, ctypes.POINTER(_Attributes)]
        x.XGetWindowProperty.argtypes = [vp, ul, ul, ctypes.c_long, ctypes.c_long, ctypes.c_int, ul,
                                         ctypes.POINTER(ul), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ul),
                                         ctypes.POINTER(ul), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [vp]
        x.XSetErrorHandler(_ERROR_HANDLER)
        _xlib = x
    return _xlib


class XConnection:
    """A short-lived connection to read windows, properties and selection owners. Open it only
    while the server runs: Xlib ends the process when the server goes away under it."""

    def __init__(self, display):
        self.x = _libx11()
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.atoms = {}

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.x.XInternAtom(self.dpy, name.encode(), 0)
        return self.atoms[name]

    def selection_owner(self, name):
        """The window owning the selection (e.g. _NET_SYSTEM_TRAY_S0, _NET_WM_CM_S0), or 0."""
        return self.x.XGetSelectionOwner(self.dpy, self.atom(name))

    def property(self, window, name):
        """The raw bytes of a window property (32-bit items as C longs), or None if unset."""
        ul = ctypes.c_ulong
        kind, fmt, count, after, data = ul(), ctypes.c_int(), ul(), ul(), ctypes.c_void_p()
        status = self.x.XGetWindowProperty(self.dpy, window, self.atom(name), 0, 1 << 16, 0, 0, ctypes.byref(kind),
                                           ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                           ctypes.byref(data))
        if status != 0 or kind.value == 0:
            return None
        size = count.value * {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}[fmt.value]
        value = ctypes.string_at(data, size) if data.value else b""
        self.x.XFree(data)
        return value

    def name(self, window):
        raw = self.property(window, "_NET_WM_NAME") or self.property(window, "WM_NAME") or b""
        return raw.decode("utf-8", "replace")

    def children(self, window):
        ul = ctypes.c_ulong
        root, parent, kids, n = ul(), ul(), ctypes.POINTER(ul)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                 ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def tree(self):
        """Every window below the root, parents before children, in stacking order."""
        found = []

        def walk(window, parent, px, py, viewable, clip):
            a = _Attributes()
            if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(a)):
                return
            x, y = px + a.x + a.border_width, py + a.y + a.border_width
            shown = viewable and a.map_state == 2  # IsViewable
            visible = intersect(clip, (x, y, a.width, a.height)) if shown else (x, y, 0, 0)
            found.append(Window(window, parent, x, y, a.width, a.height, shown, visible))
            for child in self.children(window):
                walk(child, window, x, y, shown, visible)

        screen = _Attributes()
        self.x.XGetWindowAttributes(self.dpy, self.root, ctypes.byref(screen))
        for top in self.children(self.root):
            walk(top, self.root, 0, 0, True, (0, 0, screen.width, screen.height))
        return found


@dataclasses.dataclass
class Tray:
    """The system tray as the server shows it: the window owning _NET_SYSTEM_TRAY_S0, the area
    its program shows (the outermost viewable windows of that program, as one rectangle) and
    the icons docked in it (windows with _XEMBED_INFO that the tray's program has taken in)."""
    owner: int
    area: tuple  # (x, y, width, height), or None while nothing of the tray is viewable
    icons: list

    def icon(self, name):
        """The docked icon whose window is named name, or None."""
        return next((w for w in self.icons if w.name == name), None)


CLIENT_MASK = 0x1FFFFF  # an X.org server's resource-id mask: the bits above it name the client


def same_client(a, b):
    return a & ~CLIENT_MASK == b & ~CLIENT_MASK


def read_tray(conn):
    owner = conn.selection_owner("_NET_SYSTEM_TRAY_S0")
    if not owner:
        return None
    windows = conn.tree()
    by_id = {w.id: w for w in windows}
    icons = []
    for w in windows:
        if w.parent != conn.root and same_client(w.parent, owner) and not same_client(w.id, owner) \
                and conn.property(w.id, "_XEMBED_INFO") is not None:
            w.name = conn.name(w.id)
            icons.append(w)
    outer = [w for w in windows if w.viewable and same_client(w.id, owner)
             and not (w.parent in by_id and same_client(w.parent, owner))]
    area = None
    if outer:
        x0, y0 = min(w.x for w in outer), min(w.y for w in outer)
        x1, y1 = max(w.x + w.width for w in outer), max(w.y + w.height for w in outer)
        area = (x0, y0, x1 - x0, y1 - y0)
    return Tray(owner, area, icons)


# --- the X server itself ---------------------------------------------------------------------------
def start_xvfb(width, height, depth=24, extra=()):
    """Starts Xvfb on a display it picks itself, with extra arguments (e.g. "-extension",
    "Composite"); returns (process, ':N')."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x{depth}", "-nolisten", "tcp",
         "-noreset", *extra],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    number = read_line(read_fd, 30)
    if not number:
        stop(proc)
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number


XORG_DUMMY_CONF = """Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam {video_ram}
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth {depth}
    SubSection "Display"
        Depth {depth}
        Virtual {width} {height}
    EndSubSection
EndSection
"""


def start_xorg_dummy(width, height, depth, workdir):
    """Starts Xorg with the dummy video driver and a config of its own (in workdir) on a display
    it picks itself, with room for a width x height screen; returns (process, ':N'). Unlike Xvfb
    its screen has RandR outputs (DUMMY0, DUMMY1, ...) that lay_out_monitors places. Raises Skip
    where Xorg cannot run: not installed, or not root (only root may give Xorg its own config)."""
    if not shutil.which("Xorg") or not os.path.exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"):
        raise Skip("Xorg with the dummy video driver is not installed")
    if os.geteuid() != 0:
        raise Skip("Xorg with a config of its own needs root")
    video_ram = max(65536, width * height * 4 // 1024 * 3 // 2)  # kB: the screen's pixels and room
    conf, confdir = os.path.join(workdir, "xorg.conf"), os.path.join(workdir, "xorg.conf.d")
    os.makedirs(confdir, exist_ok=True)
    with open(conf, "w") as f:
        f.write(XORG_DUMMY_CONF.format(video_ram=video_ram, depth=depth, width=width, height=height))
    logfile = os.path.join(workdir, "xorg.log")
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xorg", "-config", conf, "-configdir", confdir, "-noreset", "-nolisten", "tcp", "-logfile", logfile,
         "-displayfd", str(write_fd)],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    number = read_line(read_fd, 30)
    if not number:
        stop(proc)
        tail = open(logfile, errors="replace").read()[-600:] if os.path.exists(logfile) else ""
        raise Skip(f"Xorg with the dummy driver did not start: {tail}")
    return proc, ":" + number


def lay_out_monitors(d, monitors):
    """Gives each (width, height, x, y) of monitors a dummy output of its own, with a mode of that
    size, and waits until RandR reports them all as monitors."""
    grow_screen(d, *bounding_size(monitors))
    outputs = ["xrandr", "--fb", "{}x{}".format(*bounding_size(monitors))]
    for i, (w, h, x, y) in enumerate(monitors):
        name = f"nivalo-{w}x{h}"
        htotal, vtotal = w + 160, h + 40  # reduced blanking, 60 Hz
        d.run(["xrandr", "--newmode", name, f"{htotal * vtotal * 60 / 1e6:.2f}", str(w), str(w + 48), str(w + 80),
               str(htotal), str(h), str(h + 3), str(h + 8), str(vtotal), "+hsync", "-vsync"])  # once per size
        d.run(["xrandr", "--addmode", f"DUMMY{i}", name], check=True)
        outputs += ["--output", f"DUMMY{i}", "--mode", name, "--pos", f"{x}x{y}"]
    d.run(outputs, check=True)
    d.wait_for("the monitors", lambda: d.run(["xrandr", "--listmonitors"]).startswith(f"Monitors: {len(monitors)}"))


def grow_screen(d, width, height):
    """Makes the screen at least width x height; the dummy driver refuses to grow it much at once,
    so in steps."""
    for _ in range(20):
        current = re.search(r"current (\d+) x (\d+)", d.run(["xrandr"]))
        w, h = (int(current.group(1)), int(current.group(2))) if current else (0, 0)
        if w >= width and h >= height:
            return
        d.run(["xrandr", "--fb", f"{max(w, min(width, w * 3 // 2))}x{max(h, min(height, h * 3 // 2))}"])
    raise RuntimeError(f"the dummy screen stays {w} x {h}, not {width} x {height}")


def bounding_size(monitors):
    return max(x + w for w, h, x, y in monitors), max(y + h for w, h, x, y in monitors)


def read_line(fd, timeout):
    """The first line written to a pipe, or "" if none comes within timeout seconds."""
    text = b""
    deadline = time.monotonic() + timeout
    with os.fdopen(fd, "rb", buffering=0) as f:
        while not text.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([f], [], [], max(0.0, deadline - time.monotonic()))
            chunk = f.read(1) if ready else b""
            if not chunk:
                break
            text += chunk
    return text.decode().strip()


def display_usable(display):
    """Whether an X server answers at display (e.g. the user's $DISPLAY)."""
    if not display:
        return False
    try:
        XConnection(display).close()
        return True
    except RuntimeError:
        return False


# --- Wine --------------------------------------------------------------------------------------------
def wine_env(prefix, display=None, base=None):
    """The environment of Wine programs in prefix (on display, if given)."""
    env = dict(base if base is not None else os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64")
    if display:
        env["DISPLAY"] = display
    env.pop("WAYLAND_DISPLAY", None)
    return env


def ensure_prefix(prefix, marker=".nivalo-e2e-ready"):
    """Makes the Wine prefix once (on a desktop of its own); later calls find the marker and return."""
    prefix = os.path.abspath(prefix)
    if os.path.exists(os.path.join(prefix, marker)):
        return
    if os.path.exists(prefix):
        shutil.rmtree(prefix)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    started = time.monotonic()
    with Desktop("bare", compositor=False, size=(1024, 768), wine_prefix=prefix) as d:
        d.run(["wine", "wineboot", "-i"], timeout=300)
        d.run(["wineserver", "-w"], timeout=120)
    if not glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Roaming")):
        raise RuntimeError("wineboot did not create the user folders in " + prefix)
    with open(os.path.join(prefix, marker), "w") as f:
        f.write("ready\n")
    log(f"made Wine prefix {prefix} in {time.monotonic() - started:.1f} s")


# --- desktop kinds -----------------------------------------------------------------------------------
def serve_xvfb(d):
    """The display server of the X desktops: Xvfb at the desktop's size and depth."""
    d.server, d.display = start_xvfb(*d.size, d.depth, d.server_args)
    d.env["DISPLAY"] = d.display


def grab_xwd(d):
    """The X screen as PPM bytes."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], env=d.env, capture_output=True, check=True, timeout=30).stdout
    return subprocess.run(["convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd, capture_output=True,
                          check=True, timeout=30).stdout


def x_window_tree(d):
    return d.run(["xwininfo", "-root", "-tree"])


# The stand-ins for desktop services (stand_in.py) need Debian's python3-dbus and python3-gi, so
# they run on Debian's interpreter whatever runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in.py")

SWAY_USER = "nivalo-e2e"
# A session bus that any user may join: sway and its bar run as SWAY_USER, the programs under test
# as the caller.
SHARED_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def sway_user():
    """(uid, gid) of the unprivileged user sway runs as under root (it refuses root), made on first
    use; None when not root (sway runs as the caller)."""
    if os.geteuid() != 0:
        return None
    import pwd
    try:
        entry = pwd.getpwnam(SWAY_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", SWAY_USER],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        entry = pwd.getpwnam(SWAY_USER)
    return entry.pw_uid, entry.pw_gid


def serve_sway(d):
    """The sway desktop's display server is sway itself: headless (one output of the desktop's
    size, pixman renderer), with a runtime folder of the desktop's own; under root as SWAY_USER.
    Clients (run as the caller) find it through WAYLAND_DISPLAY and SWAYSOCK in d.env."""
    user = sway_user()
    runtime = os.path.join(d.workdir, "run")
    os.makedirs(runtime, mode=0o700)
    os.chmod(d.workdir, 0o711)  # sway's user passes through to its runtime folder
    if user:
        os.chown(runtime, *user)
    if d.bar:
        d.start_dbus(any_user=True)
    config = os.path.join(runtime, "sway.conf")
    with open(config, "w") as f:
        f.write(f"output HEADLESS-1 resolution {d.size[0]}x{d.size[1]} position 0 0 "
                f"background {d.background or '#203048'} solid_color\n"
                "default_border normal 2\ndefault_floating_border normal 2\nfocus_follows_mouse no\n"
                'for_window [title="^float"] floating enable\n')
        if d.bar:
            f.write("bar {\n    position bottom\n    tray_output *\n}\n")
    if user:
        os.chown(config, *user)
    env = {"PATH": d.env.get("PATH", "/usr/bin:/bin"), "HOME": runtime, "XDG_RUNTIME_DIR": runtime,
           "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
    if d.bar:
        env["DBUS_SESSION_BUS_ADDRESS"] = d.env["DBUS_SESSION_BUS_ADDRESS"]
    argv = ["sway", "-c", config]
    if user:
        argv = ["setpriv", f"--reuid={user[0]}", f"--regid={user[1]}", "--clear-groups", "--"] + argv
    d.server = d.start(argv, log="sway", env=env)
    sockets = lambda: glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))  # noqa: E731
    d.wait_for("sway's sockets", lambda: os.path.exists(os.path.join(runtime, "wayland-1")) and sockets())
    d.display = "wayland-1"
    d.env.update(WAYLAND_DISPLAY=d.display, SWAYSOCK=sockets()[0], XDG_RUNTIME_DIR=runtime,
                 XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway")


def start_sway(d):
    d.wait_for("sway's answer", lambda: subprocess.run(["swaymsg", "-t", "get_version"], env=d.env,
                                                       capture_output=True, timeout=10).returncode == 0)


def grab_grim(d):
    """The Wayland desktop as PPM bytes, one pixel per logical pixel whatever the outputs' scales."""
    return subprocess.run(["grim", "-s", "1", "-t", "ppm", "-"], env=d.env, capture_output=True, check=True,
                          timeout=30).stdout


def sway_tree(d):
    return d.run(["swaymsg", "-t", "get_tree"])


KWIN_SOCKET = "wayland-kde"
# KWin 6 finds no desktop file, so offers fake input to no program, unless a menu lists the
# applications (Plasma's own menu does in a Plasma session).
KWIN_MENU = """<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>
"""
KWIN_MARK = "nivalo-e2e window "


def kwin_major(kwin):
    """The major version of the KWin binary kwin (5 on Debian 12, 6 on Debian 13)."""
    out = subprocess.run([kwin, "--version"], capture_output=True, text=True, timeout=30).stdout
    match = re.search(r"(\d+)\.\d+", out)
    return int(match.group(1)) if match else 5


def serve_kwin(d):
    """The KDE desktop's display server is KWin itself, with XWayland, whose display goes into
    DISPLAY, inside a session D-Bus of the desktop's own, which its scripting is reached through.
    KWin 5: its virtual backend (one output of the desktop's size; server_args add e.g.
    --output-count); the installed binary carries a file capability that a test's process may not
    take up, so a copy of it runs (a copy has none). KWin 6, which has no screenshots without a
    graphics device (its QPainter fallback has no screenshot effect): the installed binary nested
    in a headless sway that shows nothing else, whose output grim takes (grab_kwin)."""
    runtime = os.path.join(d.workdir, "run")
    os.makedirs(runtime, mode=0o700)
    kwin = os.path.join(d.workdir, "kwin_wayland")
    shutil.copy(shutil.which("kwin_wayland"), kwin)
    d.kwin_major = kwin_major(kwin)
    backend = ["--virtual"]
    if d.kwin_major >= 6:
        kwin = shutil.which("kwin_wayland")
        d.nest_env = serve_nest(d, runtime)
        backend = ["--wayland-display", d.nest_env["WAYLAND_DISPLAY"]]
        os.makedirs(os.path.join(d.env["XDG_CONFIG_HOME"], "menus"))
        with open(os.path.join(d.env["XDG_CONFIG_HOME"], "menus", "applications.menu"), "w") as f:
            f.write(KWIN_MENU)
    if d.fake_input:
        grant_fake_input(d, d.fake_input)
    d.start_dbus()
    d.env.update(XDG_RUNTIME_DIR=runtime, XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE",
                 QT_QPA_PLATFORM="wayland")
    d.server = d.start([kwin, *backend, "--xwayland", "--no-lockscreen", "--socket", KWIN_SOCKET,
                        "--width", str(d.size[0]), "--height", str(d.size[1]), *d.server_args], log="kwin")
    d.wait_for("KWin's socket", lambda: os.path.exists(os.path.join(runtime, KWIN_SOCKET)))
    d.display = KWIN_SOCKET
    # Both displays, as in a Plasma session: its clients may take either.
    d.env.update(WAYLAND_DISPLAY=d.display, DISPLAY=d.wait_for("KWin's XWayland", lambda: xwayland_of(d.server.pid)))


def grant_fake_input(d, program):
    """KWin offers its fake input only to a program that a desktop file lists with
    X-KDE-Wayland-Interfaces: one in the desktop's own data folder, written before KWin starts
    (KWin 6 looks again for desktop files only now and then)."""
    apps = os.path.join(d.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "nivalo-e2e-pointer.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=nivalo e2e pointer\nNoDisplay=true\n"
                f"Exec={program}\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")


def serve_nest(d, runtime):
    """A headless sway (run as root, which sway 1.10 allows) with one borderless output of the
    desktop's size for a nested KWin to fill; the environment that reaches it."""
    config = os.path.join(runtime, "nest.conf")
    with open(config, "w") as f:
        f.write(f"output HEADLESS-1 resolution {d.size[0]}x{d.size[1]} position 0 0 background #000000 solid_color\n"
                "default_border none\nfocus_follows_mouse no\nxwayland disable\n")
    env = {"PATH": d.env.get("PATH", "/usr/bin:/bin"), "HOME": runtime, "XDG_RUNTIME_DIR": runtime,
           "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
    d.start(["sway", "-c", config], log="nest", env=env)
    sockets = lambda: glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))  # noqa: E731
    d.wait_for("the nesting sway's sockets", lambda: os.path.exists(os.path.join(runtime, "wayland-1")) and sockets())
    return dict(env, WAYLAND_DISPLAY="wayland-1", SWAYSOCK=sockets()[0])


def grab_kwin(d):
    """The KDE desktop as PPM bytes: the nesting sway's output under KWin 6, spectacle under 5."""
    if d.kwin_major >= 6:
        return subprocess.run(["grim", "-t", "ppm", "-"], env=d.nest_env, capture_output=True, check=True,
                              timeout=30).stdout
    return grab_spectacle(d)


def xwayland_of(pid):
    """The X display (":N") of the Xwayland that the process pid serves: the display whose lock
    file names pid (KWin 6 holds the display itself and starts Xwayland when a client comes), else
    the one its child Xwayland was started on (KWin 5); None while there is neither."""
    for lock in glob.glob("/tmp/.X*-lock"):
        try:
            with open(lock) as f:
                if int(f.read().strip() or 0) == pid:
                    return ":" + os.path.basename(lock)[2:-5]
        except (OSError, ValueError):
            continue
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if entry.isdigit() and int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    with open(f"/proc/{entry}/cmdline", "rb") as c:
                        argv = c.read().split(b"\0")
                    if argv[0].endswith(b"Xwayland") and argv[1].startswith(b":"):
                        return argv[1].decode()
        except (OSError, IndexError, ValueError):
            continue
    return None


def kwin_call(d, path, method, *args):
    """A method of KWin on the desktop's bus; its reply as text (None when it failed)."""
    r = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.kde.KWin", path,
                        method, *args], env=d.env, capture_output=True, text=True, timeout=10)
    return r.stdout.strip() if r.returncode == 0 else None


def start_kwin(d):
    d.wait_for("KWin on the bus", lambda: kwin_call(d, "/KWin", "org.kde.KWin.currentDesktop"))


def kwin_windows(d):
    """KWin's windows in its own words, as dicts of a window's plain properties (caption, x, y,
    width, height, active, layer, pid, wantsInput, fullScreen...): a KWin script prints them into
    KWin's output, which is read back."""
    d.kwin_queries = getattr(d, "kwin_queries", 0) + 1
    name = f"nivalo-e2e-{d.kwin_queries}"
    mark = f"{KWIN_MARK}{d.kwin_queries} "
    script = os.path.join(d.workdir, f"{name}.js")
    with open(script, "w") as f:
        # windowList since KWin 6, clientList before.
        f.write("var cs = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                "for (var i = 0; i < cs.length; i++) {\n"
                "  var c = cs[i], o = {};\n"
                "  for (var k in c) if (typeof c[k] !== 'function' && typeof c[k] !== 'object') o[k] = c[k];\n"
                f"  print('{mark}' + JSON.stringify(o));\n"
                "}\n"
                f"print('{mark}end');\n")
    kwin_call(d, "/Scripting", "org.kde.kwin.Scripting.loadScript", f"string:{script}", f"string:{name}")
    kwin_call(d, "/Scripting", "org.kde.kwin.Scripting.start")
    try:
        lines = d.wait_until("KWin's window list", lambda: [ln.split(mark, 1)[1] for ln in d.output("kwin").splitlines()
                                                            if mark in ln], lambda ls: "end" in ls, timeout=10,
                             every=0.1)
    finally:
        kwin_call(d, "/Scripting", "org.kde.kwin.Scripting.unloadScript", f"string:{name}")
    return [json.loads(ln) for ln in lines if ln != "end"]


def grab_spectacle(d):
    """The KDE desktop as PPM bytes, through KWin's screenshot interface (spectacle)."""
    path = os.path.join(d.workdir, "spectacle.ppm")
    subprocess.run(["spectacle", "--background", "--nonotify", "--fullscreen", "--output", path], env=d.env,
                   capture_output=True, check=True, timeout=30)
    with open(path, "rb") as f:
        return f.read()


GNOME_SOCKET = "wayland-gnome"
MUTTER_REMOTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutter_remote.py")
X11_UNIX = "/tmp/.X11-unix"


def x11_sockets_ready():
    """Mutter starts its Xwayland only where the X socket folder is writable by everyone, as
    systemd-tmpfiles makes it (1777); one made by a program with another umask (1755) is set
    right under root, and skips the case otherwise."""
    try:
        os.mkdir(X11_UNIX, 0o1777)
    except FileExistsError:
        pass
    if os.stat(X11_UNIX).st_mode & 0o022 == 0o022:
        return
    if os.geteuid() != 0:
        raise Skip(f"{X11_UNIX} is not writable by everyone, which Mutter's Xwayland needs")
    os.chmod(X11_UNIX, 0o1777)


def serve_gnome(d):
    """The GNOME desktop's display server is GNOME Shell itself: headless, one virtual monitor of
    the desktop's size, with its Xwayland, inside a session bus and a stand-in system bus of the
    desktop's own (both started with the session's environment, which their activated services
    get). DISPLAY and XAUTHORITY lead to its Xwayland, as in a GNOME session."""
    x11_sockets_ready()
    runtime = os.path.join(d.workdir, "run")
    os.makedirs(runtime, mode=0o700)
    d.env.update(XDG_RUNTIME_DIR=runtime, XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
                 WAYLAND_DISPLAY=GNOME_SOCKET)
    d.start_dbus()
    d.start_dbus(system=True)
    # Windows appear at once, not zooming in for a quarter second in which a click misses them.
    d.run(["gsettings", "set", "org.gnome.desktop.interface", "enable-animations", "false"], check=True)
    if d.want_tray:
        enable_appindicator(d)
    d.server = d.start(["gnome-shell", "--headless", "--wayland", "--wayland-display", GNOME_SOCKET,
                        "--virtual-monitor", "{}x{}".format(*d.size)], log="gnome-shell")
    d.display = GNOME_SOCKET
    d.env["DISPLAY"] = d.wait_until("GNOME Shell's Xwayland", lambda: re.search(
        r"Using public X11 display (:\d+)", d.output("gnome-shell")), bool, timeout=60).group(1)
    d.env["XAUTHORITY"] = d.wait_for("Xwayland's authority file",
                                     lambda: next(iter(glob.glob(os.path.join(runtime, ".mutter-Xwaylandauth.*"))),
                                                  None))


APPINDICATOR = "ubuntu-appindicators@ubuntu.com"  # Debian's gnome-shell-extension-appindicator
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")


def enable_appindicator(d):
    """Before the shell starts on the desktop's session bus: the AppIndicator extension on
    (org.gnome.shell enabled-extensions), and no notification banners (the shell warns that it runs
    as root) where the tray's menu drops down."""
    if not os.path.isdir(f"/usr/share/gnome-shell/extensions/{APPINDICATOR}"):
        raise Skip("no AppIndicator extension (gnome-shell-extension-appindicator)")
    d.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", f"['{APPINDICATOR}']"], check=True)
    d.run(["gsettings", "set", "org.gnome.desktop.notifications", "show-banners", "false"], check=True)


def wait_appindicator(d):
    d.wait_for("the extension's watcher with its host", lambda: "true" in d.busctl(
        "get-property", *WATCHER, "IsStatusNotifierHostRegistered"), timeout=60, every=0.5)


def top_bar_menu(shell, click, width):
    """Drives our item's menu in GNOME's top bar (the AppIndicator extension) for
    tray_menu_entries: waits for the icon in the bar and returns choose(index, what), which
    right-clicks the icon, reads the menu that drops from the bar off the screen, checks that it is
    ours, clicks entry index and waits for the menu to close. click(x, y, button) is the shell's
    pointer."""
    ix, iy = shell.wait_for("the icon in the top bar", lambda: icon_centre(shell.screenshot(), 0, 0, width, 40),
                            every=0.5)
    log(f"icon at {ix},{iy}")
    light = lambda r, g, b: r + g + b > 600  # noqa: E731
    seen = []  # the menu's captions as read since it was opened

    def lines():
        # Light captions on the menu's dark ground, over whatever the shell shows below; a line of
        # a pixel or two is an edge (GNOME 48's popup border), no caption.
        return [line for line in text_lines(shell.screenshot(), ix - 150, iy + 20, min(ix + 70, width), iy + 200,
                                            light) if line[1] - line[0] >= 3]

    def settled():
        # The same captions twice: GNOME 48's extension reads the entries that changed while its
        # menu was closed only once it opens, and redraws them a moment later.
        now, before = lines(), seen[-1] if seen else None
        seen.append(now)
        return now if now == before else []

    def choose(index, what):
        click(ix, iy, button=3)
        seen.clear()
        shown = our_menu(shell.wait_until("the menu's entries drawn", settled, lambda e: len(e) >= 3))
        log(f"{what}: lines {shown}")
        top, bottom, right = shown[index]
        click(right - 5, (top + bottom) // 2)
        shell.wait_until("the menu closed", lines, lambda e: len(e) < 3)
        return [end for _, _, end in shown]

    return choose


def start_gnome(d):
    """Waits for the shell, starts the remote input (d.remote) and leaves the overview the shell
    starts in."""
    d.wait_for("GNOME Shell's start", lambda: "GNOME Shell started" in d.output("gnome-shell"), timeout=60)
    d.remote = MutterRemote(d)
    d.remote.do("overview off")
    d.wait_for("the overview left", lambda: "false" in d.run(["busctl", "--user", "get-property", "org.gnome.Shell",
                                                             "/org/gnome/Shell", "org.gnome.Shell",
                                                             "OverviewActive"]))
    if d.want_tray:
        wait_appindicator(d)


class MutterRemote:
    """Real input, window list and screenshots on a GNOME desktop: mutter_remote.py, one
    RemoteDesktop session of Mutter's kept for the whole desktop, driven a line at a time."""

    def __init__(self, d):
        self.proc = d.start([SYSTEM_PYTHON, MUTTER_REMOTE, "{}x{}".format(*d.size)], log="mutter remote",
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.proc.stdout.readline().strip() != b"ready":
            raise AssertionError("mutter_remote.py did not start")

    def ask(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().decode().strip()
        if not answer or answer.startswith("error"):
            raise AssertionError(f"mutter_remote.py failed at '{line}': {answer}")
        return answer

    def do(self, line):
        self.ask(line)

    def click(self, x, y, button=1):
        self.do(f"{'click' if button == 1 else 'rclick'} {int(x)} {int(y)}")

    def windows(self):
        """GNOME Shell's windows: dicts of title, wm-class, has-focus, client-type (0 Wayland, 1 X11)..."""
        return json.loads(self.ask("windows"))


def grab_gnome(d):
    """The GNOME desktop as PPM bytes, through GNOME Shell's screenshot interface."""
    path = os.path.join(d.workdir, "screenshot.png")
    d.remote.do(f"shot {path}")
    return subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                          timeout=30).stdout


def gnome_tree(d):
    windows = "\n".join(json.dumps(w, ensure_ascii=False) for w in d.remote.windows()) if d.remote else ""
    return f"{windows}\n{x_window_tree(d)}"


def kwin_tree(d):
    return "\n".join(json.dumps(w, ensure_ascii=False) for w in kwin_windows(d))


def wayland_arguments(parser):
    """The Wayland suites' options: the program, the pointer client and nivalo_snapshot."""
    parser.add_argument("--exe", required=True)
    parser.add_argument("--pointer", required=True)
    parser.add_argument("--snapshot", default=None, help="nivalo_snapshot, which draws the reference panels")


def need_snapshot(subject):
    """Skips a case that compares with reference panels when nivalo_snapshot is not built."""
    if not subject.snapshot or not os.path.exists(subject.snapshot):
        raise Skip("nivalo_snapshot is not built")


def reference_panel(subject, dpi, mode, density, scenes=False):
    """The paused panel of these settings as nivalo_snapshot (subject.snapshot) draws it at dpi,
    drawn once per desktop."""
    png = os.path.join(subject.workdir, f"panel-{dpi}-{mode}-{density}-{int(scenes)}.png")
    if not os.path.exists(png):
        subject.run([subject.snapshot, "--panel", "--paused", "--mode", str(mode), "--density", str(density),
                     "--extras", str(int(scenes)), "--dpi", str(dpi), "--out", png], check=True)
    return parse_ppm(subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                                    timeout=30).stdout)


def wayland_programs(args):
    """Skips a Wayland suite's case when the program or the pointer client is not built."""
    for path in (args.exe, args.pointer):
        if not os.path.exists(path):
            raise Skip(f"{path} is missing")


class Pointer:
    """Real input on a Wayland desktop: nivalo_test_pointer (tests/e2e/pointer), one device that
    stays connected until close(), driven a command at a time (move, click, press, release)."""

    def __init__(self, d, exe):
        self.proc = d.start([exe], log="pointer", stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
        if self.proc.stdout.readline().strip() != b"ready":
            raise AssertionError("the pointer client did not start")

    def do(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != b"ok":
            raise AssertionError(f"the pointer client failed at '{line}'")

    def click(self, x, y, button=1):
        self.do(f"{'click' if button == 1 else 'rclick'} {int(x)} {int(y)}")

    def close(self):
        # Stdin closed ends the client between gestures, never in the middle of one.
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                pass


def serve_xorg_monitors(d):
    """The display server of a desktop with several monitors (Desktop(monitors=...)): Xorg with
    the dummy driver, its outputs laid out as the monitors."""
    d.server, d.display = start_xorg_dummy(*d.size, d.depth, d.workdir)
    d.env["DISPLAY"] = d.display
    lay_out_monitors(d, d.monitors)


@dataclasses.dataclass
class Kind:
    """A kind of desktop: the programs it needs, its display server and how its session starts.

    server(desktop) starts the display server, sets desktop.server (the process), desktop.display
    and the variables that lead clients to it in desktop.env. start(desktop) then starts the
    session's programs with desktop.start and returns once the desktop is ready (window manager,
    compositor and tray as the kind and the desktop's options ask). compositor: what
    Desktop(compositor=None) means for this kind ("xcompmgr", "own" when its window manager
    composites, or False). tray: whether it has a tray of its own. grab(desktop) returns the
    screen as PPM bytes, tree(desktop) the windows as text for a failure's report."""
    name: str
    tools: tuple
    start: callable
    compositor: object = False
    tray: bool = False
    server: callable = serve_xvfb
    grab: callable = grab_xwd
    tree: callable = x_window_tree


COMPOSITORS = {"xcompmgr": ["xcompmgr"], "picom": ["picom", "--backend", "xrender"]}


def start_bare(d):
    """No window manager; a compositor and trayer only if asked."""
    start_extras(d)


def start_openbox(d):
    d.wm = d.start(["openbox", "--sm-disable"], log="openbox")
    d.wait_for("the window manager", lambda: d.selection_owner("WM_S0"))
    start_extras(d)


def start_extras(d):
    """The separate compositor and XEmbed tray that bare and openbox desktops take on request."""
    if d.background:
        d.run(["xsetroot", "-solid", d.background])
    if d.compositor_name:
        d.compositor = d.start(COMPOSITORS[d.compositor_name], log=d.compositor_name)
        d.wait_for("the compositor", lambda: d.selection_owner("_NET_WM_CM_S0"))
    if d.want_tray:
        d.tray_proc = d.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                               "--height", "24", "--SetDockType", "true"], log="trayer")
        d.wait_for("the tray", lambda: (d.tray() or Tray(0, None, [])).area)


XFCE_PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
"""


def start_xfce(d):
    """Xfce as a user has it: xfwm4 (compositing unless compositor=False) and xfce4-panel along
    the bottom with a notification area, on a D-Bus session of their own (xfconf, which both
    read their settings from, is started by that bus and ends with it)."""
    channel = os.path.join(d.config, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channel, exist_ok=True)
    with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
        f.write(XFCE_PANEL)
    d.start_dbus()
    if d.background:
        d.run(["xsetroot", "-solid", d.background])
    composite = d.compositor_name is not False
    d.wm = d.start(["xfwm4", "--compositor=on" if composite else "--compositor=off", "--vblank=off"], log="xfwm4")
    d.wait_for("the window manager", lambda: d.selection_owner("WM_S0"))
    if composite:
        d.wait_for("xfwm4's compositor", lambda: d.selection_owner("_NET_WM_CM_S0"))
    d.panel = d.start(["xfce4-panel", "--disable-wm-check"], log="xfce4-panel")
    d.wait_for("the panel's notification area", lambda: (d.tray() or Tray(0, None, [])).area)


def i3_config(d):
    """A config for i3: every window floats where it asks to be (so that windows of the cases
    keep their places and frames), a bar along the bottom with the tray, no status line, and
    the IPC socket in the desktop's own folder."""
    return "\n".join([
        "# i3 config file (v4)",
        "font pango:DejaVu Sans 8",
        f"ipc-socket {d.workdir}/i3-ipc",
        "for_window [class=\".*\"] floating enable",
        "focus_follows_mouse no",
        "bar {",
        "    position bottom",
        "    tray_output primary",
        "    workspace_buttons no",
        "}",
        ""])


def start_i3(d):
    """i3 with its bar (i3bar holds the tray); no compositor unless asked."""
    path = os.path.join(d.workdir, "i3.config")
    with open(path, "w") as f:
        f.write(i3_config(d))
    if d.background:
        d.run(["xsetroot", "-solid", d.background])
    # i3bar puts the tray on the primary output; Xvfb's one output is not primary until told.
    d.run(["xrandr", "--output", "screen", "--primary"])
    d.wm = d.start(["i3", "-c", path], log="i3")
    d.wait_for("the window manager", lambda: d.selection_owner("WM_S0"))
    if d.compositor_name and d.compositor_name != "own":
        d.compositor = d.start(COMPOSITORS[d.compositor_name], log=d.compositor_name)
        d.wait_for("the compositor", lambda: d.selection_owner("_NET_WM_CM_S0"))
    d.wait_for("i3bar's tray", lambda: (d.tray() or Tray(0, None, [])).area)


KINDS = {
    "bare": Kind("bare", ("Xvfb",), start_bare),
    "openbox": Kind("openbox", ("openbox",), start_openbox, compositor="xcompmgr"),
    "xfce": Kind("xfce", ("xfwm4", "xfce4-panel", "dbus-daemon"), start_xfce, compositor="own", tray=True),
    "i3": Kind("i3", ("i3", "i3bar", "xrandr"), start_i3, tray=True),
    # A headless sway: a Wayland desktop, its clients native (foot); no X server at all.
    "sway": Kind("sway", ("sway", "swaymsg", "foot", "grim", "setpriv"), start_sway, server=serve_sway,
                 grab=grab_grim, tree=sway_tree),
    # A headless KWin (its virtual backend; KWin 6 nested in a headless sway) with XWayland: KDE
    # Plasma's compositor, without the shell.
    "kwin": Kind("kwin", ("kwin_wayland", "dbus-daemon", "dbus-send"), start_kwin, server=serve_kwin,
                 grab=grab_kwin, tree=kwin_tree),
    # A headless GNOME Shell (Mutter) with its Xwayland; input through Mutter's RemoteDesktop.
    "gnome": Kind("gnome", ("gnome-shell", "gsettings", "dbus-daemon", "busctl", "xwininfo"), start_gnome, server=serve_gnome,
                  grab=grab_gnome, tree=gnome_tree),
}


# --- the desktop -------------------------------------------------------------------------------------
class Desktop:
    """A private X screen of one Kind and what runs on it.

    compositor: None for the kind's own choice, False for none, or a name in COMPOSITORS.
    tray: True to add trayer where the kind has no tray of its own.
    size, depth, server_args: the screen, and more arguments for its server.
    wine_prefix: runs Wine programs in that prefix (HOME stays the user's, as the prefix needs).
    bar: (sway) swaybar along the bottom with its tray, on a session D-Bus started with sway.
    monitors: [(width, height, x, y), ...] makes the screen of an X kind the bounding box of these
    monitors, served by Xorg's dummy driver (start_xorg_dummy; skipped where it cannot run).
    fake_input: (kwin) the path of a program KWin offers its fake input to.
    Otherwise HOME and the XDG folders are the desktop's own, so that nothing reads or writes the
    user's settings."""

    def __init__(self, kind="openbox", *, compositor=None, tray=False, size=SIZE, depth=24, server_args=(),
                 name="desktop", artifacts=None, wine_prefix=None, background=None, monitors=None, bar=False,
                 fake_input=None):
        if kind not in KINDS:
            raise ValueError(f"unknown desktop kind {kind!r}")
        self.kind = KINDS[kind]
        self.compositor_name = self.kind.compositor if compositor is None else compositor
        self.want_tray = tray and not self.kind.tray
        self.size, self.depth, self.server_args = size, depth, tuple(server_args)
        self.name, self.artifacts = name, artifacts
        self.wine_prefix = os.path.abspath(wine_prefix) if wine_prefix else None
        self.background = background
        self.monitors = monitors
        self.bar = bar
        self.fake_input = fake_input
        if monitors:
            if self.kind.server is not serve_xvfb:
                raise ValueError(f"a {kind} desktop has no monitors of its own to lay out")
            self.size = bounding_size(monitors)
        self.procs = []  # (process, name) in start order
        self.logs = {}  # name -> log file of a program started with log=
        self.server = self.display = self.env = None
        self.wm = self.compositor = self.tray_proc = self.panel = self.bus = self.remote = None
        self.last_image = None
        self.workdir = tempfile.mkdtemp(prefix=f"nivalo-{kind}-")
        self.config = os.path.join(self.workdir, "config")

    # --- the native program's settings (XDG_CONFIG_HOME is this desktop's own) -------------------
    def settings_path(self):
        return os.path.join(self.config, "Nivalo", "settings.json")

    def save_settings(self, text):
        """Writes the settings file (JSON text), as before the program starts."""
        os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
        with open(self.settings_path(), "w") as f:
            f.write(text)

    def settings(self):
        """The settings file read as JSON; None while it is missing or not whole."""
        try:
            with open(self.settings_path()) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    # --- lifecycle -------------------------------------------------------------------------------
    def open(self):
        need_tools(*self.kind.tools, *([] if self.compositor_name in (False, "own") else
                                       [COMPOSITORS[self.compositor_name][0]]))
        started = time.monotonic()
        env = dict(os.environ, NO_AT_BRIDGE="1")
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "XDG_SESSION_TYPE", "XDG_SESSION_ID"):
            env.pop(var, None)
        # No bus of the caller's (sd-bus would take $XDG_RUNTIME_DIR/bus for an unset session bus, and
        # the system's logind would stop the weather when the caller's own screen locks): a desktop
        # has the buses that start_dbus gives it and no others.
        env["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={self.workdir}/no-bus"
        if self.wine_prefix:
            env = wine_env(self.wine_prefix, base=env)
        else:
            for var, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                             ("XDG_DATA_HOME", "data")):
                env[var] = os.path.join(self.workdir, sub)
        self.env = env
        (serve_xorg_monitors if self.monitors else self.kind.server)(self)
        self.kind.start(self)
        log(f"{self.name}: {self.kind.name} desktop on {self.display} in {time.monotonic() - started:.1f} s")
        return self

    def close(self):
        for proc, _ in reversed(self.procs):
            stop(proc)
        if self.wine_prefix and self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, check=False, stderr=subprocess.DEVNULL, timeout=30)
        stop(self.server)
        for f in self.logs.values():
            f.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()
        return False

    def alive(self):
        return self.server is not None and self.server.poll() is None

    # --- programs --------------------------------------------------------------------------------
    def start(self, argv, log=None, env=None, **kw):
        """Starts a program on this desktop in a process group of its own; close() stops it.
        With log=NAME its output is kept, shown by output() and printed when a case fails."""
        out = subprocess.DEVNULL
        if log:
            serial = 2
            while log in self.logs:  # a program started again keeps a log of its own
                log = f"{log.rsplit('#', 1)[0]}#{serial}"
                serial += 1
            out = self.logs[log] = open(os.path.join(self.workdir, f"{log}.log"), "w+")
        p = subprocess.Popen(argv, env=env or self.env, stdout=kw.pop("stdout", out),
                             stderr=kw.pop("stderr", subprocess.STDOUT if log else subprocess.DEVNULL),
                             start_new_session=True, **kw)
        p.log_name = log
        self.procs.append((p, log or os.path.basename(argv[0])))
        return p

    def output(self, program):
        """What a program started with log= wrote, given its process or its log name."""
        f = self.logs.get(program if isinstance(program, str) else getattr(program, "log_name", None))
        if f is None:
            return ""
        f.flush()
        f.seek(0)
        return f.read()

    def run(self, argv, check=False, timeout=30, env=None):
        """Runs a short command on this desktop and returns its standard output."""
        r = subprocess.run(argv, env=env or self.env, capture_output=True, text=True, timeout=timeout, check=check)
        return r.stdout

    def start_dbus(self, any_user=False, system=False):
        """A D-Bus session bus of this desktop's own; its activated services end with it. any_user:
        every user may connect (sway's user under root as well as the caller). system: a bus that
        the desktop's programs take for the system bus instead (DBUS_SYSTEM_BUS_ADDRESS)."""
        read_fd, write_fd = os.pipe()
        config = ["--session"]
        if any_user:
            path = os.path.join(self.workdir, "bus.conf")
            with open(path, "w") as f:
                f.write(SHARED_BUS.format(folder=self.workdir))
            config = [f"--config-file={path}"]
        self.bus = self.start(["dbus-daemon", *config, "--nofork", "--nopidfile", f"--print-address={write_fd}"],
                              log="system bus" if system else "dbus", pass_fds=(write_fd,))
        os.close(write_fd)
        address = read_line(read_fd, 10)
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SYSTEM_BUS_ADDRESS" if system else "DBUS_SESSION_BUS_ADDRESS"] = address

    def start_stand_in(self, role):
        """Starts a stand-in D-Bus service of stand_in.py ("screensaver", "watcher" on this desktop's
        session bus, "logind" on its system bus); returns its process once it owns its name."""
        p = self.start([SYSTEM_PYTHON, STAND_IN, role], log=role, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = p.stdout.readline()
        if line.strip() != b"ready":
            raise AssertionError(f"the {role} stand-in did not start: {line + p.stdout.read()!r}")
        return p

    def ask(self, stand_in, line):
        """Hands a line to a stand-in and returns its answer, given once it has acted on the line."""
        stand_in.stdin.write(f"{line}\n".encode())
        stand_in.stdin.flush()
        return stand_in.stdout.readline().decode().strip()

    def tell(self, stand_in, line):
        """Hands a line to a stand-in and waits until it has acted on it."""
        answer = self.ask(stand_in, line)
        assert answer == "ok", f"the stand-in answered {answer!r}"

    def busctl(self, *args):
        """busctl on this desktop's session bus; its output."""
        return self.run(["busctl", "--user", *args])

    def item_registered(self, program):
        """True when the session's StatusNotifierWatcher lists the tray item of program (a process)."""
        items = self.busctl("get-property", "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
        return f"StatusNotifierItem-{program.pid}-" in items

    def window(self, title, geometry, bg="#202830"):
        """Starts an xlogo titled title at geometry (dark, so that snow on it shows); returns
        (process, client window id)."""
        p = self.start(["xlogo", "-title", title, "-name", title, "-geometry", geometry, "-bg", bg, "-fg", bg])
        return p, self.wait_for(f"window {title}", lambda: self.find(title))

    # --- what the server shows -------------------------------------------------------------------
    def xconn(self):
        return XConnection(self.display)

    def selection_owner(self, name):
        with self.xconn() as c:
            return c.selection_owner(name)

    def tree(self):
        """Every window, with absolute geometry and whether it is viewable."""
        with self.xconn() as c:
            return c.tree()

    def tray(self):
        """The tray now (Tray), or None when no program holds the tray selection."""
        with self.xconn() as c:
            return read_tray(c)

    def find(self, title):
        """The first window titled exactly title, or None."""
        found = self.named(title)
        return found[0] if found else None

    def named(self, title):
        return [int(w) for w in self.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"]).split()]

    def info(self, wid_or_name):
        """xwininfo's facts of a window given by id or name."""
        argv = ["xwininfo", "-name", wid_or_name] if isinstance(wid_or_name, str) else ["xwininfo", "-id",
                                                                                        str(wid_or_name)]
        out = self.run(argv)
        facts = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
            m = re.search(re.escape(key) + r":\s+(\S+)", out)
            if m:
                facts[key] = m.group(1)
        return facts

    def mapped(self, wid_or_name):
        return self.info(wid_or_name).get("Map State") == "IsViewable"

    def frame(self, wid):
        """A client window's outer frame (left, top, right, bottom) on the screen, from the
        extents its window manager sets (none without one)."""
        i = self.info(wid)
        x, y = int(i["Absolute upper-left X"]), int(i["Absolute upper-left Y"])
        w, h = int(i["Width"]), int(i["Height"])
        ext = re.findall(r"\d+", self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"]))
        left, right, top, bottom = (int(v) for v in ext[-4:]) if len(ext) >= 4 else (0, 0, 0, 0)
        return x - left, y - top, x + w + right, y + h + bottom

    def outer_frame(self, wid):
        """(left, top, right, bottom) of the top-level window holding a client: the frame that a
        reparenting window manager drew around it, whether or not it sets _NET_FRAME_EXTENTS
        (i3 does not)."""
        windows = {w.id: w for w in self.tree()}
        w = windows.get(wid)
        while w is not None and w.parent in windows:
            w = windows[w.parent]
        if w is None:
            raise AssertionError(f"no window {wid:#x}")
        return w.x, w.y, w.x + w.width, w.y + w.height

    def window_tree(self):
        return self.kind.tree(self) if self.alive() else "(the display server has ended)"

    # --- input and pictures ----------------------------------------------------------------------
    def move_mouse(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)], check=True)

    def click(self, x, y, button=1):
        """Moves the pointer to (x, y), lets the desktop see it there, and clicks."""
        self.move_mouse(x, y)
        time.sleep(0.2)
        self.run(["xdotool", "click", str(button)], check=True)

    def key(self, *keys):
        self.run(["xdotool", "key", *keys], check=True)

    def screenshot(self, save_as=None):
        """The screen now as an Image (kept as the last one, which a failed case saves); with
        save_as it is also written there (PNG or PPM by the name's ending)."""
        self.last_image = parse_ppm(self.kind.grab(self))
        if save_as:
            save_image(self.last_image, save_as)
        return self.last_image

    def save_xwd(self, path):
        """The screen as an X window dump, the quickest grab (for frames of a recording)."""
        self.run(["xwd", "-root", "-silent", "-out", path], check=True)

    # --- waits -----------------------------------------------------------------------------------
    def wait_until(self, what, produce, accept, timeout=WAIT_SECONDS, every=0.25):
        """Polls produce() until accept holds for its value and returns that value; fails naming
        what after timeout seconds."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            last = produce()
            if accept(last):
                return last
            if time.monotonic() >= deadline:
                break
            time.sleep(every)
        shown = "an image" if isinstance(last, Image) else repr(last)
        raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what} (last: {shown})")

    def wait_for(self, what, predicate, timeout=WAIT_SECONDS, every=0.25):
        """Polls predicate() until it returns a truthy value, and returns that value."""
        return self.wait_until(what, predicate, bool, timeout, every)

    def wait_progress(self, what, measure, goal, stall=45, start=180, every=3):
        """Polls measure() until it reaches goal; fails naming what only once it has not grown
        for stall seconds (start seconds before it first grows above 0: snow takes a while to
        reach the ground), so that a slow machine waits longer but a stuck program still fails."""
        best, since = 0.0, time.monotonic()
        while True:
            value = measure()
            if value >= goal:
                return value
            if value > best:
                best, since = value, time.monotonic()
            elif time.monotonic() - since >= (stall if best > 0 else start):
                raise AssertionError(f"{what} stopped growing at {best:.2f} (goal {goal})")
            time.sleep(every)

    # --- failures --------------------------------------------------------------------------------
    def report_failure(self, label):
        """What a failed case leaves for the reader: every logged program's output and the window
        tree on stderr, the screen now and the last screenshot the case took in the artifacts."""
        for proc, name in self.procs:
            if name in self.logs:
                state = "running" if proc.poll() is None else f"ended with {proc.returncode}"
                print(f"--- output of {name} ({state}) ---\n{self.output(name) or '(none)'}", file=sys.stderr)
        print(f"--- windows ---\n{self.window_tree()}", file=sys.stderr, flush=True)
        if not self.artifacts:
            return
        os.makedirs(self.artifacts, exist_ok=True)
        last = self.last_image
        if self.alive():
            try:
                path = os.path.join(self.artifacts, f"{label}.failure.png")
                self.screenshot(save_as=path)
                print(f"screenshot: {path}", file=sys.stderr)
            except (subprocess.SubprocessError, OSError, ValueError) as e:
                print(f"no screenshot: {e}", file=sys.stderr)
        if last is not None:
            path = os.path.join(self.artifacts, f"{label}.last.png")
            save_image(last, path)
            print(f"last screenshot of the case: {path}", file=sys.stderr, flush=True)


def save_image(image, path):
    if path.endswith(".ppm"):
        with open(path, "wb") as f:
            f.write(image.ppm)
    else:
        subprocess.run(["convert", "ppm:-", path], input=image.ppm, check=True, timeout=60)


# --- the locked session ------------------------------------------------------------------------------
def cpu_seconds(pid):
    """The processor time process pid has used, in seconds; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return 0.0


def expect_still(d, program, area, what):
    """Fails unless the screen's area (x0, y0, x1, y1) keeps every pixel for 1.5 s, once a frame
    on its way has landed; logs the processor time program took meanwhile. Returns the picture."""
    time.sleep(0.5)
    before, cpu = d.screenshot(), cpu_seconds(program.pid)
    time.sleep(1.5)
    changed = d.screenshot().differs(before, *area)
    log(f"{what}: {cpu_seconds(program.pid) - cpu:.2f} s of processor in 1.5 s")
    assert changed == 0, f"{changed} pixels changed {what}"
    return before


def expect_moving(d, still, area, what):
    """Waits until snow shows in the area and has moved away from the picture still."""
    d.wait_until(what, d.screenshot,
                 lambda image: image.count(snowy, *area, 2) > 20 and image.differs(still, *area) > 50, every=0.5)


def lock_cycle(d, program, stand_in, on, off, area):
    """Tells a stand-in the line on (the session locked): the area must stand still; then off: the
    snow must move again."""
    d.tell(stand_in, on)
    still = expect_still(d, program, area, f"after {on}")
    d.tell(stand_in, off)
    expect_moving(d, still, area, f"snow moving again after {off}")


# --- the case runner ---------------------------------------------------------------------------------
@dataclasses.dataclass
class Case:
    """One end-to-end case: body(subject) on a Desktop(**desktop), or body(args) when desktop is
    None (a case that needs no screen)."""
    body: callable
    desktop: dict = dataclasses.field(default_factory=dict)


SANITIZER_MARKS = ("Sanitizer", "runtime error:")


def main(suite, cases, *, add_arguments=None, tools=TOOLS, prepare=None, subject=None, steps=None, argv=None):
    """Runs one case named on the command line and returns the exit status: 0 passed, 1 failed,
    77 skipped. `--list` prints the case names (CMake registers one test per name).

    add_arguments(parser) adds the suite's options; prepare(args) checks or makes what every case
    needs (raise Skip when something is missing) and may return Desktop options for every case
    (a case's own win); subject(desktop, args) makes what a case body
    receives (the desktop itself if not given; a close() of it runs before the desktop's).
    steps: name -> function(args) for the suite's steps outside the list (e.g. making a prefix).

    One time limit: CASE_SECONDS for the whole case. One error policy: any exception fails the
    case, and so does a sanitizer report in a logged program's output; a failure prints the
    message, the programs' output and the window tree, and saves the screen and the last
    screenshot into --artifacts."""
    argv = sys.argv[1:] if argv is None else argv
    if argv == ["--list"]:
        print(" ".join(cases))
        return 0
    steps = steps or {}
    parser = argparse.ArgumentParser()
    parser.add_argument("--artifacts", default=None)
    if add_arguments:
        add_arguments(parser)
    parser.add_argument("case", choices=sorted(cases) + sorted(steps))
    args = parser.parse_args(argv)
    label = f"{suite}.{args.case}"
    try:
        if args.case in steps:
            return steps[args.case](args) or 0
        case = cases[args.case]
        if case.desktop is not None:
            need_tools(*tools)
        options = (prepare(args) if prepare else None) or {}
        return run_case(label, case, args, subject, options)
    except Skip as e:
        print(f"SKIPPED {label}: {e}", flush=True)
        return SKIP


def _abort(signum, _frame):
    raise AssertionError(f"the case took longer than {CASE_SECONDS} s" if signum == signal.SIGALRM else
                         "terminated")


def run_case(label, case, args, subject, options):
    signal.signal(signal.SIGALRM, _abort)
    signal.signal(signal.SIGTERM, _abort)
    signal.alarm(CASE_SECONDS)
    started = time.monotonic()
    desktop = thing = None
    try:
        if case.desktop is None:
            case.body(args)
        else:
            desktop = Desktop(name=label, artifacts=args.artifacts, **dict(options, **case.desktop))
            desktop.open()
            thing = subject(desktop, args) if subject else desktop
            case.body(thing)
            check_sanitizers(desktop)
    except Skip:
        raise
    except Exception as e:  # noqa: BLE001 - every failure of a case is reported the same way
        signal.alarm(0)
        if not isinstance(e, AssertionError):
            traceback.print_exc()
        print(f"FAIL {label}: {e}", file=sys.stderr, flush=True)
        if desktop is not None:
            desktop.report_failure(label)
        return 1
    finally:
        signal.alarm(0)
        if thing is not None and thing is not desktop and hasattr(thing, "close"):
            thing.close()
        if desktop is not None:
            desktop.close()
    log(f"{label} passed in {time.monotonic() - started:.1f} s")
    return 0


def check_sanitizers(desktop):
    """A logged program that reported a sanitizer finding fails the case, even if it went on."""
    for proc, name in reversed(desktop.procs):
        if name in desktop.logs:
            if proc.poll() is None:
                stop(proc)
            out = desktop.output(name)
            if any(mark in out for mark in SANITIZER_MARKS):
                raise AssertionError(f"sanitizer report from {name}:\n{out}")
