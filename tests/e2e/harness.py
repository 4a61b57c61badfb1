"""Drives nivalo.exe under Wine on a private Xvfb for the end-to-end tests.

A session owns everything it starts: its Xvfb (display chosen by the server), a compositing
manager (so that the overlay's per-pixel alpha shows as it would on Windows), the programs it
runs under Wine, and the wineserver of the test prefix. close() stops them by process id, and
`wineserver -k` for the test prefix only; nothing else on the machine is touched.
"""

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time

SKIP = 77  # CTest's skip code, see SKIP_RETURN_CODE in CMakeLists.txt

SCREEN_W, SCREEN_H = 1920, 1080

# Panel geometry in client pixels.
ROW_TOP, ROW_PITCH = 69, 32
ROW_SNOW, ROW_RAIN, ROW_PAUSE, ROW_DENSITY, ROW_SCENES, ROW_PLOW, ROW_EXIT = 0, 1, 6, 7, 8, 9, 10


def log(*args):
    print("[e2e]", *args, flush=True)


def wine_env(prefix, display):
    env = dict(os.environ)
    env.update(
        WINEPREFIX=prefix,
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="mscoree,mshtml=",
        DISPLAY=display,
        WINEARCH="win64",
    )
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_xvfb(width=SCREEN_W, height=SCREEN_H):
    """Starts Xvfb on a free display; returns (process, ':N')."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def ensure_prefix(prefix):
    """Creates the Wine prefix once; later calls find the marker and return at once."""
    marker = os.path.join(prefix, ".nivalo-e2e-ready")
    if os.path.exists(marker):
        return
    if os.path.exists(prefix):
        shutil.rmtree(prefix)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    xvfb, display = start_xvfb(1024, 768)
    env = wine_env(prefix, display)
    started = time.monotonic()
    try:
        subprocess.run(["wine", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300, check=False)
        subprocess.run(["wineserver", "-w"], env=env, timeout=120, check=False)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, check=False, stderr=subprocess.DEVNULL)
        stop(xvfb)
    if not glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Roaming")):
        raise RuntimeError("wineboot did not create the user folders in " + prefix)
    with open(marker, "w") as f:
        f.write("ready\n")
    log(f"made Wine prefix {prefix} in {time.monotonic() - started:.1f} s")


def stop(proc, grace=3.0):
    """Ends a process this session started (its own process group)."""
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except (ProcessLookupError, PermissionError):
        proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            proc.kill()
        proc.wait(grace)


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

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


class Session:
    def __init__(self, exe, fixture, prefix, name):
        self.exe, self.fixture_exe, self.prefix, self.name = exe, fixture, prefix, name
        self.procs = []
        self.xvfb = None
        self.display = None
        self.env = None
        self.fixture = None
        self.workdir = tempfile.mkdtemp(prefix="nivalo-e2e-")

    # --- lifecycle -------------------------------------------------------------------------
    def open(self, width=SCREEN_W, height=SCREEN_H):
        self.xvfb, self.display = start_xvfb(width, height)
        self.env = wine_env(self.prefix, self.display)
        comp = subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.procs.append(comp)
        log(f"{self.name}: Xvfb on {self.display}")
        return self

    def close(self):
        if self.fixture and self.fixture.poll() is None:
            try:
                self.fixture.stdin.write("quit\n")
                self.fixture.stdin.flush()
                self.fixture.wait(3)
            except (OSError, subprocess.TimeoutExpired, ValueError):
                pass
        for p in reversed(self.procs):
            stop(p)
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, check=False, stderr=subprocess.DEVNULL, timeout=30)
        stop(self.xvfb)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()
        return False

    # --- programs ----------------------------------------------------------------------------
    def start_nivalo(self):
        p = subprocess.Popen(["wine", self.exe], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        self.procs.append(p)
        return p

    def start_fixture(self):
        self.fixture = subprocess.Popen(["wine", self.fixture_exe], env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1,
                                        start_new_session=True)
        self.procs.append(self.fixture)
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

    def wait_until(self, what, produce, accept, timeout=15.0, every=0.25):
        """Polls produce() until accept holds for its value and returns that value; fails with
        what after timeout."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = produce()
            if accept(last):
                return last
            time.sleep(every)
        shown = "an image" if isinstance(last, Image) else repr(last)
        raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what} (last: {shown})")

    def wait_for(self, what, predicate, timeout=15.0, every=0.25):
        """Polls predicate() until it returns a truthy value, and returns that value."""
        return self.wait_until(what, predicate, bool, timeout, every)

    def wait_ready(self):
        """Waits until nivalo's overlay has been shown and its control window is up."""
        return self.wait_until("the overlay and the control window", self.info,
                               lambda i: i.get("overlayVisible") == "1" and i.get("controlVisible") == "1",
                               timeout=30)

    # --- X side --------------------------------------------------------------------------------
    def screenshot(self, save_as=None):
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True, check=True,
                             timeout=30).stdout
        ppm = subprocess.run(["convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd, capture_output=True,
                             check=True, timeout=30).stdout
        if save_as:
            with open(save_as, "wb") as f:
                f.write(ppm)
        return parse_ppm(ppm)

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=self.env, check=True, timeout=10)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", "1"], env=self.env, check=True, timeout=10)

    def click_row(self, row):
        """Clicks the middle of a panel row of the control window."""
        facts = self.info()
        ox, oy = (int(v) for v in facts["controlOrigin"].split(","))
        self.click(ox + 160, oy + ROW_TOP + ROW_PITCH * row + 14)

    def move_mouse_away(self):
        subprocess.run(["xdotool", "mousemove", str(SCREEN_W - 5), str(5)], env=self.env, check=True, timeout=10)

    # --- settings file -------------------------------------------------------------------------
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
    return Image(width, height, data[pos:pos + width * height * 3])

