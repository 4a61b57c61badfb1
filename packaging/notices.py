#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES for one of Nivalo's binaries.

    notices.py --binary windows|linux --version V --out FILE [--link-map MAP] [--licence LICENSE]

The notices are taken, when the build runs, from the Debian packages' copyright files (machine
readable, DEP-5) of what the binary contains, so nothing here can drift from the installed
sources. For each work the table below names the upstream files compiled into the binary; every
paragraph of the copyright file whose Files patterns match one of them is copied with the full
text of its licences.

With --link-map (the linker's map of nivalo.exe), every archive the linker took code from must be
one the table accounts for: a new runtime library linked in stops the build until its notice is
looked at. With --licence, Nivalo's own licence comes first (a Debian package's copyright file).
"""

import argparse
import fnmatch
import os
import re
import sys

MINGW_COPYRIGHT = "/usr/share/doc/mingw-w64-x86-64-dev/copyright"

# A work inside a binary: its heading, what it is in Nivalo, the Debian copyright file, the
# upstream paths compiled in, and (for works offered under a choice of licences) the one used.
WORKS = {
    "dejavu": dict(
        title="DejaVu Sans",
        role="the font of the control panel, embedded in the program",
        copyright="/usr/share/doc/fonts-dejavu-core/copyright",
        files=["ttf/DejaVuSans.ttf"]),
    "stb": dict(
        title="stb_truetype",
        role="the TrueType parser and glyph rasteriser that draws the control panel's text",
        copyright="/usr/share/doc/libstb-dev/copyright",
        files=["stb_truetype.h"],
        chosen="Expat"),
    "json": dict(
        title="JSON for Modern C++ (nlohmann-json)",
        role="reads and writes the settings file",
        copyright="/usr/share/doc/nlohmann-json3-dev/copyright",
        # json.hpp is the single-header form; it carries these two files' code as well.
        files=["single_include/nlohmann/json.hpp", "include/nlohmann/detail/conversions/to_chars.hpp",
               "include/nlohmann/detail/output/serializer.hpp"]),
    "wayland-protocols": dict(
        title="wayland-protocols (xdg-shell, xdg-output, xdg-decoration)",
        role="the protocols' interface tables, generated into the program by wayland-scanner",
        copyright="/usr/share/doc/wayland-protocols/copyright",
        files=["stable/xdg-shell/xdg-shell.xml", "unstable/xdg-output/xdg-output-unstable-v1.xml",
               "unstable/xdg-decoration/xdg-decoration-unstable-v1.xml"]),
    "layer-shell": dict(
        title="wlr-layer-shell-unstable-v1",
        role="the layer-shell protocol's interface tables, generated into the program by wayland-scanner",
        copyright=os.path.join(os.path.dirname(os.path.abspath(__file__)), "linux", "wlr-layer-shell.copyright"),
        files=["wlr-layer-shell-unstable-v1.xml"]),
    # What nivalo.exe's link map showed the linker taking: the start-up code and the thread-local
    # support (crt), mathematics and wide-character helpers (libmingwex, under the default
    # licence), the floating-point conversions (gdtoa) and printf formatting used by the C++
    # library, the import stubs of Windows' DLLs, and winpthreads, which the posix flavour of
    # libstdc++ needs.
    "mingw": dict(
        title="MinGW-w64 runtime",
        role="start-up code, C runtime helpers and winpthreads, linked statically into nivalo.exe",
        copyright=MINGW_COPYRIGHT,
        files=["mingw-w64-crt/crt/crtexe.c", "mingw-w64-crt/crt/tlssup.c", "mingw-w64-crt/math/fmod.c",
               "mingw-w64-crt/lib64/kernel32.def", "mingw-w64-crt/gdtoa/gdtoa.c", "mingw-w64-crt/gdtoa/strtodnrp.c",
               "mingw-w64-crt/stdio/mingw_pformat.c", "mingw-w64-crt/stdio/mingw_vsnprintf.c",
               "mingw-w64-libraries/winpthreads/src/thread.c", "mingw-w64-libraries/winpthreads/include/pthread.h",
               "mingw-w64-libraries/winpthreads/src/clock.c", "mingw-w64-libraries/winpthreads/src/nanosleep.c"]),
}

BINARIES = {
    "windows": dict(name="nivalo.exe", works=["dejavu", "stb", "json", "mingw"]),
    "linux": dict(name="nivalo", works=["dejavu", "stb", "json", "wayland-protocols", "layer-shell"]),
}

# Archives and objects nivalo.exe may take code from. The GCC runtime (libgcc, libstdc++) is under
# the GCC Runtime Library Exception, which asks for no notice in a program built with it.
KNOWN_ARCHIVES = {
    "crt2u.o": "mingw", "crt2.o": "mingw", "libmingw32.a": "mingw", "libmingwex.a": "mingw",
    "libmsvcrt.a": "mingw", "libmoldname.a": "mingw", "libpthread.a": "mingw", "libwinpthread.a": "mingw",
    "libkernel32.a": "mingw", "libuser32.a": "mingw", "libgdi32.a": "mingw", "libshell32.a": "mingw",
    "libdwmapi.a": "mingw", "libadvapi32.a": "mingw", "libole32.a": "mingw", "libuuid.a": "mingw",
    "libgcc.a": "gcc", "libgcc_eh.a": "gcc", "libstdc++.a": "gcc", "crtbegin.o": "gcc", "crtend.o": "gcc",
}

GCC_NOTE = ("nivalo.exe also contains parts of the GCC runtime libraries (libstdc++, libgcc), which\n"
            "GCC's Runtime Library Exception lets a compiled program carry without conditions.\n")


def paragraphs(path):
    """The DEP-5 paragraphs of a copyright file as lists of (field, first line, continuation lines)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    result = []
    for block in re.split(r"\n[ \t]*\n", text):
        fields = []
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and fields:
                fields[-1][2].append(line)
            elif ":" in line:
                name, _, value = line.partition(":")
                fields.append((name.strip().lower(), value.strip(), []))
        if fields:
            result.append(fields)
    return result


def field(paragraph, name):
    for key, first, rest in paragraph:
        if key == name:
            return first, rest
    return None


def body(lines):
    """Continuation lines as plain text: one leading blank dropped, '.' lines made empty."""
    out = []
    for line in lines:
        line = line[1:] if line[:1] in (" ", "\t") else line
        out.append("" if line.strip() == "." else line.rstrip())
    return "\n".join(out)


def matches(paragraph, paths):
    found = field(paragraph, "files")
    if found is None:
        return False
    patterns = (found[0] + " " + " ".join(found[1])).split()
    return any(fnmatch.fnmatchcase(p, pattern) for p in paths for pattern in patterns)


def licence_names(short, chosen):
    names = [n.strip() for n in re.split(r"\s+or\s+|\s+and\s+", short) if n.strip()]
    if chosen:
        if chosen not in names:
            raise SystemExit(f"notices: licence {chosen!r} is not among {names}")
        return [chosen]
    return names


def notice(work):
    path = work["copyright"]
    if not os.path.exists(path):
        raise SystemExit(f"notices: {path} is missing (make deps installs the package)")
    paras = paragraphs(path)
    standalone = {}
    for p in paras:
        lic = field(p, "license")
        if lic and field(p, "files") is None and lic[1]:
            standalone[lic[0]] = body(lic[1])
    chosen = work.get("chosen")
    out, texts = [], []
    for p in paras:
        if not matches(p, work["files"]):
            continue
        copyright_ = field(p, "copyright")
        lic = field(p, "license")
        entry = []
        if copyright_:
            holders = [copyright_[0]] + [c.strip() for c in copyright_[1]]
            entry.append("Copyright: " + "\n           ".join(h for h in holders if h))
        if not lic:
            continue
        names = licence_names(lic[0], chosen)
        if chosen:
            entry.append(f"License: {chosen} (offered as {lic[0]}; Nivalo uses it under {chosen})")
        else:
            entry.append("License: " + lic[0])
        entry = "\n".join(entry)
        if entry in out:
            continue
        out.append(entry)
        if lic[1] and not chosen:
            texts.append((lic[0], body(lic[1])))
        for name in names:
            if name in standalone:
                texts.append((name, standalone[name]))
    if not out:
        raise SystemExit(f"notices: nothing in {path} matches {work['files']}")
    seen, unique = set(), []
    for name, text in texts:
        if name not in seen:
            seen.add(name)
            unique.append(f"{name}:\n\n{text}\n")
    rule = "=" * 78
    # A notice kept in this repository is named by its place there, not the build machine's.
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    shown = os.path.relpath(path, repo) if path.startswith(repo + os.sep) else path
    head = f"{rule}\n{work['title']}\n{work['role']}\n(notice from {shown})\n{rule}\n\n"
    return head + "\n\n".join(out) + "\n\n" + "\n".join(unique)


def linked_archives(map_path):
    """Basenames of the archives and objects a GNU ld map says code was taken from."""
    names = set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("LOAD "):
                continue
            for m in re.finditer(r"([^\s()]+\.(?:a|o))\(", line):
                names.add(os.path.basename(m.group(1)))
            m = re.match(r"^\s*(\S+\.o)\s*$", line)
            if m and os.path.isabs(m.group(1)):
                names.add(os.path.basename(m.group(1)))
    return names


def check_link_map(map_path):
    project_archives = {n for n in linked_archives(map_path) if n.startswith("libnivalo") or n == "objects.a"}
    unknown = sorted(linked_archives(map_path) - set(KNOWN_ARCHIVES) - project_archives)
    if unknown:
        raise SystemExit("notices: nivalo.exe now takes code from " + ", ".join(unknown) +
                         "; add their notices to packaging/notices.py")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", choices=sorted(BINARIES), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--link-map")
    parser.add_argument("--licence")
    args = parser.parse_args()
    binary = BINARIES[args.binary]
    if args.link_map:
        check_link_map(args.link_map)
    intro = (f"Third-party notices for {binary['name']} {args.version}\n\n"
             "Nivalo itself is under the MIT licence (see LICENSE). The program also contains the\n"
             "following works of others, whose notices follow in full.\n\n")
    intro += "".join(f"  - {WORKS[w]['title']}: {WORKS[w]['role']}\n" for w in binary["works"])
    if args.binary == "windows":
        intro += "\n" + GCC_NOTE
    text = intro + "\n" + "\n".join(notice(WORKS[w]) for w in binary["works"])
    if args.licence:
        with open(args.licence, encoding="utf-8") as f:
            text = f"Nivalo {args.version}\n\n" + f.read() + "\n" + text
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
