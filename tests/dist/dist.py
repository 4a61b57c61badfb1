#!/usr/bin/env python3
"""Tests of the release packages that `make dist` writes: one case per run, named on the command line.

    dist.py --version V --zip FILE --fixture fixture.exe --prefix WINEPREFIX CASE

Exit status 0 passes, 1 fails, 77 skips (the package or a tool is missing).
"""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import ROW_EXIT, Session, log  # noqa: E402

ZIP_FILES = {"nivalo.exe", "LICENSE", "THIRD-PARTY-NOTICES", "README.txt"}

# What each binary carries, by the headings and licence names its notices must show.
WINDOWS_NOTICES = ["DejaVu Sans", "Bitstream", "DejaVu changes are in public domain", "stb_truetype",
                   "nlohmann-json", "Niels Lohmann", "MinGW-w64 runtime", "ZPL-2.1", "winpthreads",
                   "Permission is hereby granted"]


class Skip(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def need(path, what):
    if not os.path.exists(path):
        raise Skip(f"{what} is missing at {path}; build it with `make dist`")


def fixed_version(exe_bytes):
    """The file and product versions of a PE file's VS_FIXEDFILEINFO, as (a, b, c, d) tuples."""
    at = exe_bytes.find(struct.pack("<I", 0xFEEF04BD))
    expect(at >= 0, "nivalo.exe has no version resource")
    _sig, _struct, fms, fls, pms, pls = struct.unpack_from("<6I", exe_bytes, at)
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)  # noqa: E731
    return split(fms, fls), split(pms, pls)


def version_string(exe_bytes, key):
    """A StringFileInfo value of the version resource (UTF-16 key, padding, UTF-16 value)."""
    needle = (key + "\0").encode("utf-16-le")
    at = exe_bytes.find(needle)
    expect(at >= 0, f"the version resource has no {key}")
    at += len(needle)
    at += (-at) % 4  # values start on a 32-bit boundary
    end = exe_bytes.find(b"\0\0", at)
    while (end - at) % 2:
        end = exe_bytes.find(b"\0\0", end + 1)
    return exe_bytes[at:end].decode("utf-16-le")


def case_zip(args):
    """The zip holds exactly the four files; the notices and the version resource are right."""
    need(args.zip, "the Windows zip")
    with zipfile.ZipFile(args.zip) as z:
        names = set(z.namelist())
        expect(names == ZIP_FILES, f"zip holds {sorted(names)}, want {sorted(ZIP_FILES)}")
        notices = z.read("THIRD-PARTY-NOTICES").decode()
        licence = z.read("LICENSE").decode()
        readme = z.read("README.txt").decode()
        exe = z.read("nivalo.exe")
    missing = [w for w in WINDOWS_NOTICES if w not in notices]
    expect(not missing, f"THIRD-PARTY-NOTICES lacks {missing}")
    expect("MIT License" in licence and "The Nivalo authors" in licence, "LICENSE is not the MIT licence")
    expect(args.version in readme and "%APPDATA%\\Nivalo\\settings.json" in readme,
           "README.txt lacks the version or the settings path")
    want = tuple(int(p) for p in args.version.split(".")) + (0,)
    file_version, product_version = fixed_version(exe)
    expect(file_version == want and product_version == want,
           f"version resource {file_version}/{product_version}, want {want}")
    for key in ("FileVersion", "ProductVersion"):
        value = version_string(exe, key)
        expect(value == args.version, f"{key} is {value!r}, want {args.version!r}")


def case_zip_wine(args):
    """nivalo.exe unpacked from the zip (into a folder with a space) starts under Wine and quits
    from its Exit row with status 0."""
    need(args.zip, "the Windows zip")
    need(args.fixture, "the test fixture")
    for tool in ("wine", "wineserver", "Xvfb", "xcompmgr", "xdotool", "xwd", "convert"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is missing (make deps installs it)")
    harness.ensure_prefix(os.path.abspath(args.prefix))
    unpacked = tempfile.mkdtemp(prefix="nivalo-zip-")
    try:
        folder = os.path.join(unpacked, "My Programs")
        with zipfile.ZipFile(args.zip) as z:
            z.extractall(folder)
        with Session(os.path.join(folder, "nivalo.exe"), os.path.abspath(args.fixture),
                     os.path.abspath(args.prefix), "zip_wine") as s:
            s.write_settings(None)
            nivalo = s.start_nivalo()
            s.wait_ready()
            s.click_row(ROW_EXIT)
            status = s.wait_for("nivalo.exe to end", lambda: nivalo.poll() is not None and (nivalo.returncode,),
                                timeout=15)[0]
            expect(status == 0, f"exit status {status}")
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


CASES = {"zip": case_zip, "zip_wine": case_zip_wine}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    try:
        CASES[args.case](args)
    except Skip as e:
        print(f"SKIPPED: {e}", flush=True)
        return harness.SKIP
    except AssertionError as e:
        print(f"FAIL {args.case}: {e}", file=sys.stderr, flush=True)
        return 1
    log(f"{args.case} passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
