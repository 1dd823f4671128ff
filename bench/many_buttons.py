#!/usr/bin/python3
"""A GTK 3 window of COUNT buttons in a grid, all on screen (default 500).

  many_buttons.py [COUNT]

Prints "ready" once the window shows.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    window = Gtk.Window(title="Glintkey many buttons")
    window.move(0, 0)
    grid = Gtk.Grid()
    columns = 40
    for i in range(count):
        button = Gtk.Button(label="%d" % i)
        button.set_size_request(46, 30)
        grid.attach(button, i % columns, i // columns, 1, 1)
    window.add(grid)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("ready", flush=True) or False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
