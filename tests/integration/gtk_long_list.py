#!/usr/bin/python3
"""A GTK 3 window of our own for the scroll tests, at (X, Y).

  gtk_long_list.py X Y

A scrolled window holding a list of 300 rows, nothing else. Prints "ready"
once the window shows, then "scrolled <n>" (the vertical position, whole
pixels) whenever the list scrolls.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    window = Gtk.Window(title="Glintkey test long list")
    window.move(x, y)
    window.set_default_size(360, 420)
    scrolled = Gtk.ScrolledWindow()
    rows = Gtk.ListBox()
    for i in range(300):
        rows.add(Gtk.Label(label="Row %d" % i))
    scrolled.add(rows)
    window.add(scrolled)
    adjustment = scrolled.get_vadjustment()
    adjustment.connect("value-changed", lambda a: print("scrolled", int(a.get_value()), flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.connect("map-event", lambda *_: print("ready", flush=True) or False)
    Gtk.main()


if __name__ == "__main__":
    main()
