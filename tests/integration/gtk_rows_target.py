#!/usr/bin/python3
"""A GTK 3 list whose rows open on a single click and ignore activation, as
the places in a file manager's side pane do. For the desktop tests: the
accessibility bus offers such a row only "expand or contract", "edit" and
"activate", none of which opens it.

  gtk_rows_target.py <x> <y>

Prints "shown <x> <y> <width> <height>" once the window is placed (root
coordinates), then "opened <row>" for each row a click opens and
"activated <row>" for each row activation (Return, a double click, or the
accessibility action "activate").
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

ROWS = ["Home", "Desktop", "Documents", "Trash"]


def say(line):
    print(line, flush=True)


def main():
    x, y = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) > 2 else (1000, 40)
    window = Gtk.Window(title="Places")
    window.set_default_size(260, 220)
    window.move(x, y)
    store = Gtk.ListStore(str)
    for row in ROWS:
        store.append([row])
    view = Gtk.TreeView(model=store)
    view.append_column(Gtk.TreeViewColumn("Place", Gtk.CellRendererText(), text=0))
    view.set_headers_visible(False)

    def row_at(event):
        hit = view.get_path_at_pos(int(event.x), int(event.y))
        return store[hit[0]][0] if hit else None

    def released(_view, event):
        if event.button == 1 and (row := row_at(event)):
            say("opened " + row)
        return False

    view.connect("button-release-event", released)
    view.connect("row-activated", lambda _v, path, _c: say("activated " + store[path][0]))
    window.add(view)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def announce():
        ox, oy = window.get_window().get_origin()[1:]
        alloc = window.get_allocation()
        say(f"shown {ox} {oy} {alloc.width} {alloc.height}")
        return False

    GLib.timeout_add(700, announce)
    Gtk.main()


if __name__ == "__main__":
    main()
