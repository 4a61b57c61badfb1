# Nivalo: the two commands a newcomer needs are `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all deps test unit windows native portable release deb dist fuzz-build fuzz soak run run-windows \
	desktop-cost bench snapshot format format-check clean debian13-bed

all: native windows

deps:
	@scripts/install-deps

# The Debian 13 root that the end-to-end tests run the installed package in on today's desktops
# (made once per machine, outside the work tree; see scripts/debian13-bed).
debian13-bed: deps
	@scripts/install-deps --debian13-bed

native: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS)

windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

# The rasteriser's tests built without its x86 vector paths, as other processors and compilers
# build it: the plain forms must draw the same pixels.
portable: deps
	@cmake --preset portable >/dev/null
	@cmake --build --preset portable -j $(JOBS)

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# The Debian package of the release build, in build/release/packages/.
deb: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target deb -j $(JOBS) >/dev/null

# Release packages for users in dist/ (release builds; the version is CMake's project version).
dist: deps
	@JOBS=$(JOBS) scripts/dist

# The libFuzzer targets (clang, AddressSanitizer, UBSan); `make test` gives each a short run.
fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

# A long fuzzing run: FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	@tests/fuzz/run build/fuzz --seconds $(FUZZ_SECONDS)

# nivalo.exe under Wine for SOAK_MINUTES of clicks and window churn, watching its memory; not part
# of `make test`. The figures go to build/soak.txt. A Wine prefix of its own, so that it can run
# beside the end-to-end tests (ending a session ends every Wine program of its prefix).
SOAK_MINUTES ?= 15
soak: windows
	@python3 tests/e2e/soak.py --exe build/windows/nivalo.exe --fixture build/windows/fixture.exe \
		--prefix build/soak-prefix --minutes $(SOAK_MINUTES) --report build/soak.txt

# Installs what is missing (the Debian 13 root too, on first use), checks formatting, builds
# native, Windows, the Debian package, the fuzz targets and the portable rasteriser, runs unit,
# fuzz smoke, end-to-end (the package's on Debian 13 as well) and package tests.
test: format-check windows native deb fuzz-build portable debian13-bed
	@ctest --preset portable -j $(JOBS) --progress
	@ctest --preset test -j $(JOBS)

# Unit tests only, without the Windows build and Wine.
unit: native
	@ctest --preset test -j $(JOBS) -L unit

# The native program on Linux (X11); nivalo.exe under Wine with run-windows.
run: release
	@scripts/run

run-windows: windows
	@scripts/run-windows

# What the weather costs the desktop (program + X server + compositor): native nivalo, xsnow and
# nivalo.exe under Wine, taking turns three times on a private 1920x1080 Xvfb with openbox and
# xcompmgr (about 12 minutes). COST_ARGS="--rounds 1 --compositor picom" (or none), "--desktop
# xfce" (xfwm4 compositing) or "--desktop i3" and the like change that.
COST_ARGS ?= --rounds 3
desktop-cost: release windows
	@scripts/desktop-cost $(COST_ARGS)

bench: release
	@build/release/bench/nivalo_bench --benchmark_enable_random_interleaving=true

snapshot: release
	@scripts/snapshot

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails, naming the files, when clang-format would change a tracked source.
format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build out dist
