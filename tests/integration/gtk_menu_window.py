#!/usr/bin/python3
"""A GTK 3 window of our own for the desktop tests, placed where asked.

  gtk_menu_window.py X Y menu      a menu bar whose File menu holds Alpha, Beta
                                   and Gamma
  gtk_menu_window.py X Y toolbar   two toolbars of icon-sized buttons packed
                                   without gaps, each narrower than its badge

Prints "ready" once the window shows, "activated <item>" when a menu item is
chosen, and "menu-key <keycode>" for every key press the open menu receives.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def menu_bar():
    bar = Gtk.MenuBar()
    file_item = Gtk.MenuItem(label="File")
    menu = Gtk.Menu()
    for name in ("Alpha", "Beta", "Gamma"):
        item = Gtk.MenuItem(label=name)
        item.connect("activate", lambda _, n=name: say("activated", n))
        menu.append(item)
    menu.connect("key-press-event", lambda _, event: say("menu-key", event.hardware_keycode) or False)
    file_item.set_submenu(menu)
    bar.append(file_item)
    return bar


def toolbar_rows(rows=2, columns=40):
    css = Gtk.CssProvider()
    css.load_from_data(b"button { min-width: 0; min-height: 0; padding: 0; margin: 0; border-width: 1px; }")
    Gtk.StyleContext.add_provider_for_screen(
        Gtk.Window().get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    grid = Gtk.Grid(row_spacing=0, column_spacing=0)
    for row in range(rows):
        for column in range(columns):
            button = Gtk.Button()
            button.set_size_request(24, 24)
            grid.attach(button, column, row, 1, 1)
    return grid


def main():
    x, y, kind = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    window = Gtk.Window(title="Glintkey test " + kind)
    window.move(x, y)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(menu_bar() if kind == "menu" else toolbar_rows(), False, False, 0)
    box.pack_start(Gtk.Label(label=kind), True, True, 0)
    window.add(box)
    window.set_default_size(400, 200)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: say("ready") or False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
