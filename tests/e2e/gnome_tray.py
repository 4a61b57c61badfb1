#!/usr/bin/env python3
"""The tray item on GNOME's Wayland session as its users get it: the AppIndicator extension
(Debian's gnome-shell-extension-appindicator) on the headless GNOME Shell of gnome.py, with nivalo
on the shell's own Xwayland. One case per run:

    gnome_tray.py --exe /usr/bin/nivalo --artifacts DIR CASE

x11.py's gnome_menu drives the same menu on a nested shell with the program on an X server of its
own; here the icon, the menu and the control window's close button all take real clicks and keys
through Mutter's RemoteDesktop.
"""

import sys

import desktop
import gnome
from desktop import Case


# Leaf fall: the weather falls over the shell's menu too, and no leaf is as light as its captions.
LEAVES = '{"Mode":2,"Paused":false,"Density":2,"Scenes":false}'


def case_tray_menu(d):
    """The item shows in the top bar; with the control window closed (Alt+F4, as a hand closes it)
    it hides while the tray shows the item, and the menu's entries show it again, pause, resume
    and quit (desktop.tray_menu_entries)."""
    d.start_nivalo(LEAVES)
    d.wait_for("the item on the extension's watcher", lambda: d.item_registered(d.nivalo))
    choose = desktop.top_bar_menu(d, d.remote.click, gnome.W)

    def panel_shown():
        window = d.client(gnome.PANEL)
        return bool(window and d.mapped(window))

    def close_panel():
        d.wait_focus(gnome.PANEL, "the control window's focus before Alt+F4")
        d.remote.do("key Alt+F4")

    desktop.tray_menu_entries(d, choose, close_panel, panel_shown, lambda: d.mapped("Nivalo Overlay"), d.nivalo)


CASES = {"tray_menu": Case(case_tray_menu, dict(gnome.GNOME, tray=True))}

if __name__ == "__main__":
    sys.exit(desktop.main("gnome", CASES, add_arguments=gnome.arguments, tools=gnome.TOOLS, prepare=gnome.programs,
                          subject=gnome.Session))
