#pragma once
// The Wayland host's entry and the question the launcher asks before choosing it.

namespace nivalo {

// True when $WAYLAND_DISPLAY names a compositor that offers what the Wayland host needs: the
// layer shell, xdg-output, wl_shm and a wl_compositor of version 4 or later.
bool waylandHostCanRun();

// Runs the program on the Wayland compositor until it ends. The exit status: 0 when it ended as
// asked, 1 when it could not start or lost the compositor (the reason is printed).
int runWaylandHost();

} // namespace nivalo
