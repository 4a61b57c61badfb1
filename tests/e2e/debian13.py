#!/usr/bin/env python3
"""Runs one end-to-end case inside the Debian 13 root (scripts/debian13-bed) against the
Debian package installed there with apt, as a user installs it.

    debian13.py --deb nivalo_V_amd64.deb --suite e2e.deb13.sway [--bind PATH]... -- COMMAND... CASE

The root itself is never written: an overlay over it takes the installation and whatever the
case writes, and goes with the run. Everything is mounted in a private mount namespace, so that
nothing stays mounted when the case ends, fails or is killed. /proc, /sys, /dev, a /dev/pts of
its own, /dev/shm and the host's /tmp are bound in, so that the runtime folders and bus sockets
the suites make under /tmp have the same path inside and outside; each --bind PATH (the source
and build trees) appears at the same path inside. COMMAND runs as root in the root with a plain
environment; its status is the case's.

Exit status: COMMAND's; 77 (skipped, saying why) when the root is not made or is being made, or
the package is not built; 1 when the package does not install.
"""

import argparse
import fcntl
import importlib.machinery
import importlib.util
import os
import signal
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
BED_SCRIPT = os.path.join(HERE, "..", "..", "scripts", "debian13-bed")

# In the private mount namespace: the overlay over the root, the binds, the package installed
# with apt, then COMMAND in place of this shell (so a signal to the namespace's first process
# reaches the case itself).
ENTER = r"""
set -euo pipefail
root=$1 run=$2 deb=$3
shift 3
m=$run/merged
mkdir -p "$run/upper" "$run/work" "$m"
mount -t overlay overlay -o "lowerdir=$root,upperdir=$run/upper,workdir=$run/work" "$m"
mount -t proc proc "$m/proc"
mount --rbind /sys "$m/sys"
mount --bind /dev "$m/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$m/dev/pts"
mount --bind "$m/dev/pts/ptmx" "$m/dev/ptmx"
mount --bind /dev/shm "$m/dev/shm"
mount --bind /tmp "$m/tmp"
while [[ $1 != -- ]]; do
    mkdir -p "$m$1"
    mount --bind "$1" "$m$1"
    shift
done
shift
package=/var/cache/$(basename "$deb")
cp "$deb" "$m$package"
if ! chroot "$m" env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        apt-get install -y -q --no-install-recommends -o APT::Sandbox::User=root "$package" \
        > "$run/apt.log" 2>&1; then
    cat "$run/apt.log"
    echo "FAIL: $(basename "$deb") does not install on Debian 13"
    exit 1
fi
echo "[debian13] $(chroot "$m" dpkg-query -W -f '${Package} ${Version}' nivalo) installed with apt" \
     "on Debian $(cat "$m/etc/debian_version")"
exec chroot "$m" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 "$@"
"""


def load_bed():
    """scripts/debian13-bed as a module: where the root is and whether it is whole."""
    loader = importlib.machinery.SourceFileLoader("debian13_bed", BED_SCRIPT)
    found = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


def remove_stale_runs(bed, runs):
    """Overlays of runners that were killed before they could remove them."""
    for name in os.listdir(runs):
        try:
            pid = int(name.rsplit("-", 1)[1])
            os.kill(pid, 0)
        except (IndexError, ValueError):
            continue
        except ProcessLookupError:
            bed.remove(os.path.join(runs, name))
        except PermissionError:
            continue


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--suite", required=True, help="the tests' prefix; a skip names SUITE.CASE")
    parser.add_argument("--bind", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    def skip(reason):
        print(f"SKIPPED {args.suite}.{command[-1]}: {reason}", flush=True)
        return SKIP

    if os.geteuid() != 0:
        return skip("entering the Debian 13 root takes root (mounts and chroot)")
    bed = load_bed()
    p = bed.paths(bed.bed_folder())
    if not os.path.isdir(bed.bed_folder()):
        return skip(bed.why_not_ready(p))
    # Held shared for the whole run: the root is not remade under the case.
    lock = open(p["lock"], "a")
    try:
        fcntl.flock(lock, fcntl.LOCK_SH | fcntl.LOCK_NB)
    except BlockingIOError:
        return skip("the Debian 13 root is being made (scripts/debian13-bed)")
    if not bed.ready(p):
        return skip(bed.why_not_ready(p))
    if not os.path.exists(args.deb):
        return skip(f"{args.deb} is missing; build it with `make deb`")

    runs = os.path.join(bed.bed_folder(), "runs")
    os.makedirs(runs, exist_ok=True)
    remove_stale_runs(bed, runs)
    run = os.path.join(runs, f"run-{os.getpid()}")  # a run of this pid before us has ended
    bed.remove(run)
    binds = [os.path.abspath(b) for b in args.bind]
    proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "--fork", "--kill-child=SIGTERM",
                             "bash", "-c", ENTER, "enter", p["root"], run, os.path.abspath(args.deb), *binds, "--",
                             *command],
                            preexec_fn=bed.ending_with_parent(signal.SIGKILL), start_new_session=True)
    # Killed with this runner, unshare ends the case with SIGTERM (--kill-child), which stops its
    # desktop as a failing case does. unshare ignores SIGTERM and SIGINT itself: a signal to this
    # runner goes to its process group, the case.
    forward = lambda signum, _frame: os.killpg(proc.pid, signum)  # noqa: E731
    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    try:
        return proc.wait()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        bed.remove(run)


if __name__ == "__main__":
    sys.exit(main())
