#!/usr/bin/python3
"""Big GTK 3 windows for the desktop tests and the scale benchmark.

  gtk_big_window.py grid <buttons> [x y]   a grid of buttons, 10 a row, in a scrolled window
  gtk_big_window.py tree <rows> [x y]      a tree view of <rows> rows and two columns

Prints "shown <x> <y> <width> <height>" once the window is placed (root
coordinates), then "visible <n>": how many buttons or rows lie wholly or
partly inside the scrolled window's view (the reference of what is on
screen), and "pressed <name>" for each button clicked and "opened <row>"
for each row a click selects.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

WIDTH, HEIGHT = 900, 600
PER_ROW = 10


def say(line):
    print(line, flush=True)


def grid_window(count):
    grid = Gtk.Grid()
    buttons = []
    for i in range(count):
        button = Gtk.Button(label=f"B{i}")
        button.set_size_request(80, 30)
        button.connect("clicked", lambda b: say("pressed " + b.get_label()))
        grid.attach(button, i % PER_ROW, i // PER_ROW, 1, 1)
        buttons.append(button)
    scroll = Gtk.ScrolledWindow()
    scroll.add(grid)

    def visible():
        view = scroll.get_allocation()
        shown = 0
        for button in buttons:
            placed = button.translate_coordinates(scroll, 0, 0)
            if not placed or (len(placed) == 3 and not placed[0]):
                continue
            bx, by = placed[-2], placed[-1]
            a = button.get_allocation()
            if bx < view.width and by < view.height and bx + a.width > 0 and by + a.height > 0:
                shown += 1
        return shown

    return scroll, visible


def tree_window(count):
    store = Gtk.ListStore(str, str)
    for i in range(count):
        store.append([f"Row {i}", f"Value {i * 7}"])
    view = Gtk.TreeView(model=store)
    for column, title in enumerate(["Name", "Value"]):
        view.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=column))
    view.get_selection().connect(
        "changed", lambda s: (lambda m, i: i and say("opened " + m[i][0]))(*s.get_selected()))
    view.connect("row-activated", lambda _v, path, _c: say("opened " + store[path][0]))
    scroll = Gtk.ScrolledWindow()
    scroll.add(view)

    def visible():
        shown = view.get_visible_range()
        return 0 if not shown else shown[1].get_indices()[0] - shown[0].get_indices()[0] + 1

    return scroll, visible


def main():
    kind, count = sys.argv[1], int(sys.argv[2])
    x, y = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (0, 0)
    window = Gtk.Window(title=f"Big {kind} {count}")
    window.set_default_size(WIDTH, HEIGHT)
    window.move(x, y)
    content, visible = (grid_window if kind == "grid" else tree_window)(count)
    window.add(content)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def announce():
        ox, oy = window.get_window().get_origin()[1:]
        alloc = window.get_allocation()
        say(f"shown {ox} {oy} {alloc.width} {alloc.height}")
        say(f"visible {visible()}")
        return False

    GLib.timeout_add(500, announce)
    Gtk.main()


if __name__ == "__main__":
    main()
