#!/usr/bin/env python3
"""A long run of nivalo.exe under Wine on a private Xvfb, as a busy user would give it.

    soak.py --exe WINDOWS_BUILD/nivalo.exe --fixture WINDOWS_BUILD/fixture.exe --prefix PREFIX \\
            [--minutes 15] [--report FILE]

Over and over it clicks every panel row but Exit and checks that each click reaches the settings
file, while the fixture opens, moves and closes windows. Every 10 s it samples the resident
memory of the nivalo.exe process. It fails when the program dies, when a click is not saved, or
when memory grows: judged on the trend of the samples after a warm-up (the median of the slopes
between all pairs of samples), so that one jump, such as a new surface or a new scene, is not
taken for a leak. Exit status 0 passes, 1 fails, 77 skips.
"""

import argparse
import json
import os
import random
import statistics
import sys
import time

import desktop
from desktop import Desktop, log
from e2e import WINE, Session
from panel import ROW_DENSITY, ROW_EXIT, ROW_PAUSE, ROW_PLOW, ROW_SCENES

SAMPLE_SECONDS = 10
WARM_UP_SECONDS = 120  # the scene fills up with particles, piles and snowmen first
# Most growth over the run that is not a leak: a little less than one 1920 x 1080 surface.
ALLOWED_GROWTH = 6 << 20
SAVE_SECONDS = 5


def expected_after(row, before):
    """The settings a click on a panel row saves."""
    after = dict(before)
    if row < 6:
        after.update(Mode=row, Paused=False)
    elif row == ROW_PAUSE:
        after["Paused"] = not before["Paused"]
    elif row == ROW_DENSITY:
        after["Density"] = (before["Density"] + 1) % 3
    elif row == ROW_SCENES:
        after["Scenes"] = not before["Scenes"]
    elif row != ROW_PLOW:  # the plow row saves the settings unchanged
        raise ValueError(f"row {row} saves nothing")
    return after


def nivalo_pid(launcher):
    """The process running nivalo.exe: Wine's loader becomes it, or starts it in the same group."""
    for pid in [launcher.pid] + [int(p) for p in os.listdir("/proc") if p.isdigit()]:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
            if os.getpgid(pid) == launcher.pid and b"nivalo.exe" in command:
                return pid
        except (OSError, ProcessLookupError):
            continue
    return None


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def trend(samples):
    """Median of the slopes between all pairs of (seconds, bytes) samples, in bytes a second."""
    slopes = [(b2 - b1) / (t2 - t1) for i, (t1, b1) in enumerate(samples) for t2, b2 in samples[i + 1:] if t2 > t1]
    return statistics.median(slopes) if slopes else 0.0


class churn:
    """The fixture's windows: up to four, opened, moved and closed at random."""

    def __init__(self, session, rng):
        self.s, self.rng, self.open, self.serial = session, rng, [], 0
        self.counts = {"opened": 0, "moved": 0, "closed": 0}

    def step(self):
        r = self.rng
        if len(self.open) < 2 or (len(self.open) < 4 and r.random() < 0.35):
            name = f"W{self.serial}"
            self.serial += 1
            self.s.ask(f"open {name} {r.randrange(380, 1500)} {r.randrange(150, 800)} {r.randrange(200, 600)} "
                       f"{r.randrange(120, 300)}")
            self.open.append(name)
            self.counts["opened"] += 1
        elif r.random() < 0.6:
            self.s.ask(f"move {r.choice(self.open)} {r.randrange(380, 1500)} {r.randrange(150, 800)}")
            self.counts["moved"] += 1
        else:
            name = self.open.pop(r.randrange(len(self.open)))
            self.s.ask(f"close {name}")
            self.counts["closed"] += 1


def file_state(session):
    try:
        st = os.stat(session.settings_path())
        return st.st_ino, st.st_mtime_ns, session.read_settings()
    except FileNotFoundError:
        return None


def soak(s, seconds, report):
    rng = random.Random(15)
    s.write_settings(None)
    launcher = s.start_nivalo()
    s.wait_ready()
    pid = s.wait_for("the nivalo.exe process", lambda: nivalo_pid(launcher), timeout=10)
    windows = churn(s, rng)
    settings = {"Mode": 0, "Paused": False, "Density": 1, "Scenes": True}
    rows = list(range(ROW_EXIT))
    clicks, samples = 0, []
    started = time.monotonic()
    next_sample = started
    while time.monotonic() - started < seconds:
        if launcher.poll() is not None:
            raise AssertionError(f"nivalo.exe ended with status {launcher.returncode} after "
                                 f"{time.monotonic() - started:.0f} s")
        now = time.monotonic()
        if now >= next_sample:
            samples.append((now - started, resident_bytes(pid)))
            next_sample += SAMPLE_SECONDS
        row = rows[clicks % len(rows)]
        before = file_state(s)
        want = expected_after(row, settings)
        s.click_row(row)
        s.wait_until(f"click {clicks + 1} (row {row}) saved", lambda: file_state(s),
                     lambda state: state != before and state is not None and json.loads(state[2]) == want,
                     timeout=SAVE_SECONDS, every=0.1)
        settings = want
        clicks += 1
        for _ in range(rng.randrange(1, 3)):
            windows.step()
        s.move_mouse_away()
        time.sleep(rng.uniform(0.5, 2.0))

    settled = [(t, b) for t, b in samples if t >= WARM_UP_SECONDS] or samples
    slope = trend(settled)
    interval = settled[-1][0] - settled[0][0] if len(settled) > 1 else 0
    mib = 1 << 20
    figures = {
        "seconds": round(time.monotonic() - started),
        "clicks saved": clicks,
        **{f"windows {k}": v for k, v in windows.counts.items()},
        "samples": len(samples),
        "resident MiB first": round(samples[0][1] / mib, 1),
        "resident MiB after warm-up": round(settled[0][1] / mib, 1),
        "resident MiB median": round(statistics.median(b for _, b in settled) / mib, 1),
        "resident MiB last": round(samples[-1][1] / mib, 1),
        "resident MiB max": round(max(b for _, b in samples) / mib, 1),
        "trend MiB per hour": round(slope * 3600 / mib, 2),
    }
    text = "\n".join(f"{k}: {v}" for k, v in figures.items())
    log("soak figures:\n" + text)
    if report:
        with open(report, "w") as f:
            f.write(text + "\n" + "\n".join(f"{t:.0f} {b}" for t, b in samples) + "\n")
    if slope * interval > ALLOWED_GROWTH:
        raise AssertionError(f"resident memory grows: {slope * 3600 / mib:.1f} MiB an hour, "
                             f"{slope * interval / mib:.1f} MiB over the run")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--minutes", type=float, default=15)
    parser.add_argument("--report", default=None)
    args = parser.parse_args()
    try:
        desktop.need_tools(*desktop.TOOLS, "wine", "wineserver", "xcompmgr")
        for path in (args.exe, args.fixture):
            if not os.path.exists(path):
                raise desktop.Skip(f"{path} is missing")
    except desktop.Skip as e:
        print(f"SKIPPED: {e}", flush=True)
        return desktop.SKIP
    desktop.ensure_prefix(args.prefix)
    d = Desktop(name="soak", wine_prefix=args.prefix, **WINE)
    session = None
    try:
        d.open()
        session = Session(d, os.path.abspath(args.exe), os.path.abspath(args.fixture))
        soak(session, args.minutes * 60, args.report)
    except Exception as e:  # noqa: BLE001 - any failure is reported the same way
        print(f"FAIL soak: {e}", file=sys.stderr, flush=True)
        d.report_failure("soak")
        return 1
    finally:
        if session:
            session.close()
        d.close()
    log("soak passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
