#!/usr/bin/env python3
"""Tests of the release packages that `make dist` writes: one case per run, named on the command line.

    dist.py --version V --zip FILE --deb FILE --fixture fixture.exe --prefix WINEPREFIX CASE

Exit status 0 passes, 1 fails, 77 skips (the package or a tool is missing).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import desktop  # noqa: E402
from desktop import Case, Desktop, Skip, log, need_tools  # noqa: E402
from e2e import WINE, Session  # noqa: E402
from panel import ROW_EXIT  # noqa: E402

ZIP_FILES = {"nivalo.exe", "LICENSE", "THIRD-PARTY-NOTICES", "README.txt"}

# What each binary carries, by the headings and licence names its notices must show.
LINUX_NOTICES = ["MIT License", "The Nivalo authors", "DejaVu Sans", "Bitstream", "stb_truetype", "Niels Lohmann"]
WINDOWS_NOTICES = ["DejaVu Sans", "Bitstream", "DejaVu changes are in public domain", "stb_truetype",
                   "nlohmann-json", "Niels Lohmann", "MinGW-w64 runtime", "ZPL-2.1", "winpthreads",
                   "Permission is hereby granted"]


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def need(path, what):
    if not os.path.exists(path):
        raise Skip(f"{what} is missing at {path}; build it with `make dist`")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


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


NOTICES_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "notices.py")

# A piece of a GNU ld map: the archive members taken, as the notices read them.
LINK_MAP = """Archive member included to satisfy reference by file (symbol)

/usr/x86_64-w64-mingw32/lib/libmingw32.a(lib64_libmingw32_a-crt0_w.o)
                              /usr/x86_64-w64-mingw32/lib/crt2u.o (wmain)
/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(string-inst.o)
                              ../draw/libnivalo_draw.a(text.cpp.obj) (std::string)
/usr/x86_64-w64-mingw32/lib/libpthread.a(libwinpthread_la-thread.o)
                              /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(thread.o) (pthread_create)
"""


def case_notices(args):
    """The Windows notices refuse a link that takes code from an archive they do not cover."""
    with tempfile.TemporaryDirectory() as scratch:
        def notices(extra):
            link_map = os.path.join(scratch, "nivalo.map")
            with open(link_map, "w") as f:
                f.write(LINK_MAP + extra)
            out = os.path.join(scratch, "THIRD-PARTY-NOTICES")
            return run([sys.executable, NOTICES_SCRIPT, "--binary", "windows", "--version", args.version,
                        "--link-map", link_map, "--out", out]), out

        known, out = notices("")
        expect(known.returncode == 0 and os.path.exists(out), f"known archives refused: {known.stderr}")
        foreign, _ = notices("/usr/x86_64-w64-mingw32/lib/libpng.a(png.o)\n                   x.o (png_create)\n")
        expect(foreign.returncode != 0 and "libpng.a" in foreign.stderr,
               f"a foreign archive passed: status {foreign.returncode} {foreign.stderr!r}")


def case_zip_wine(args):
    """nivalo.exe unpacked from the zip (into a folder with a space) starts under Wine and quits
    from its Exit row with status 0."""
    need(args.zip, "the Windows zip")
    need(args.fixture, "the test fixture")
    need_tools(*desktop.TOOLS, "wine", "wineserver", "xcompmgr")
    desktop.ensure_prefix(args.prefix)
    unpacked = tempfile.mkdtemp(prefix="nivalo-zip-")
    try:
        folder = os.path.join(unpacked, "My Programs")
        with zipfile.ZipFile(args.zip) as z:
            z.extractall(folder)
        with Desktop(name="dist.zip_wine", artifacts=args.artifacts, wine_prefix=args.prefix, **WINE) as d:
            s = Session(d, os.path.join(folder, "nivalo.exe"), os.path.abspath(args.fixture))
            try:
                s.write_settings(None)
                nivalo = s.start_nivalo()
                s.wait_ready()
                s.click_row(ROW_EXIT)
                status = s.wait_for("nivalo.exe to end",
                                    lambda: nivalo.poll() is not None and (nivalo.returncode,), timeout=15)[0]
                expect(status == 0, f"exit status {status}")
            except Exception:
                d.report_failure("dist.zip_wine")
                raise
            finally:
                s.close()
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


ICON_SIZES = (32, 48, 64, 128, 256)
DEB_FILES = {"usr/bin/nivalo", "usr/share/applications/nivalo.desktop", "usr/share/man/man1/nivalo.1.gz",
             "usr/share/doc/nivalo/LICENSE", "usr/share/doc/nivalo/THIRD-PARTY-NOTICES",
             "usr/share/doc/nivalo/copyright", "usr/share/doc/nivalo/changelog.gz"} | {
                 f"usr/share/icons/hicolor/{n}x{n}/apps/nivalo.png" for n in ICON_SIZES}


class ScratchRoot:
    """The .deb unpacked with dpkg -x into a fresh folder (its name has a space), removed after."""

    def __init__(self, deb):
        self.deb = deb

    def __enter__(self):
        self.top = tempfile.mkdtemp(prefix="nivalo-deb-")
        self.root = os.path.join(self.top, "scratch root")
        subprocess.run(["dpkg-deb", "-x", self.deb, self.root], check=True, timeout=60)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.top, ignore_errors=True)
        return False

    def path(self, relative):
        return os.path.join(self.root, relative)

    def files(self):
        return {os.path.relpath(os.path.join(d, f), self.root) for d, _, names in os.walk(self.root) for f in names}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def case_deb(args):
    """The package's fields and files; its nivalo answers --version; its menu entry is valid."""
    need(args.deb, "the Debian package")
    need_tools("dpkg-deb", "desktop-file-validate")
    fields = run(["dpkg-deb", "-f", args.deb, "Package", "Version", "Architecture", "Depends"], check=True).stdout
    log(fields.strip())
    for want in ("Package: nivalo", f"Version: {args.version}", "Architecture: amd64"):
        expect(want in fields.splitlines(), f"control lacks {want!r}")
    depends = next((line for line in fields.splitlines() if line.startswith("Depends:")), "")
    for library in ("libc6", "libstdc++6", "libxcb1", "libsystemd0"):
        expect(library in depends, f"Depends lacks {library}: {depends!r}")
    # Debian 12 and 13 name sdbus-c++'s library differently: one package would not install on both.
    expect("sdbus" not in depends, f"Depends names sdbus-c++: {depends!r}")
    with ScratchRoot(args.deb) as root:
        files = root.files()
        expect(files == DEB_FILES, f"unexpected {sorted(files - DEB_FILES)}, missing {sorted(DEB_FILES - files)}")
        for n in ICON_SIZES:
            size = png_size(root.path(f"usr/share/icons/hicolor/{n}x{n}/apps/nivalo.png"))
            expect(size == (n, n), f"the {n}x{n} icon is {size}")
        with open(root.path("usr/share/doc/nivalo/copyright"), encoding="utf-8") as f:
            copyright_ = f.read()
        missing = [w for w in LINUX_NOTICES if w not in copyright_]
        expect(not missing and "MinGW" not in copyright_, f"copyright lacks {missing} or names MinGW")
        version = run([root.path("usr/bin/nivalo"), "--version"])
        expect(version.returncode == 0 and version.stdout == f"nivalo {args.version}\n",
               f"nivalo --version said {version.stdout!r} (status {version.returncode})")
        check = run(["desktop-file-validate", root.path("usr/share/applications/nivalo.desktop")])
        expect(check.returncode == 0 and not check.stdout.strip(), f"desktop-file-validate: {check.stdout}")


def case_deb_lintian(args):
    """lintian finds no error in the package."""
    need(args.deb, "the Debian package")
    need_tools("lintian")
    result = run(["lintian", "--tag-display-limit", "0", "-I", args.deb])
    print(result.stdout, end="", flush=True)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    expect(not errors and result.returncode == 0, f"lintian: status {result.returncode}, errors {errors}")


def case_deb_autostart(args):
    """The packaged nivalo's --autostart on writes a valid XDG autostart entry that starts this
    very binary (under XDG_CONFIG_HOME, else ~/.config); off removes it."""
    need(args.deb, "the Debian package")
    need_tools("dpkg-deb", "desktop-file-validate")
    with ScratchRoot(args.deb) as root:
        nivalo = root.path("usr/bin/nivalo")
        config, home = root.path("config"), root.path("home")
        env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=home)
        entry = os.path.join(config, "autostart", "nivalo.desktop")
        on = run([nivalo, "--autostart", "on"], env=env)
        expect(on.returncode == 0 and os.path.isfile(entry), f"--autostart on: status {on.returncode} {on.stderr}")
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        expect(f'\nExec="{nivalo}"\n' in text, f"the entry does not start {nivalo}:\n{text}")
        check = run(["desktop-file-validate", entry])
        expect(check.returncode == 0 and not check.stdout.strip(), f"desktop-file-validate: {check.stdout}")
        off = run([nivalo, "--autostart", "off"], env=env)
        expect(off.returncode == 0 and not os.path.exists(entry), f"--autostart off: status {off.returncode}")

        del env["XDG_CONFIG_HOME"]
        expect(run([nivalo, "--autostart=on"], env=env).returncode == 0, "--autostart=on failed")
        expect(os.path.isfile(os.path.join(home, ".config", "autostart", "nivalo.desktop")), "no entry under HOME")
        bad = run([nivalo, "--autostart", "maybe"], env=env)
        expect(bad.returncode == 2 and "on or off" in bad.stderr, f"a bad value: status {bad.returncode}")


# Cases that need no screen of the runner's; zip_wine makes its desktop itself, from the zip.
CASES = {name: Case(body, None) for name, body in (
    ("notices", case_notices), ("zip", case_zip), ("zip_wine", case_zip_wine), ("deb", case_deb),
    ("deb_lintian", case_deb_lintian), ("deb_autostart", case_deb_autostart))}


def add_arguments(parser):
    parser.add_argument("--version", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--deb", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--prefix", required=True)


if __name__ == "__main__":
    sys.exit(desktop.main("dist", CASES, add_arguments=add_arguments))
