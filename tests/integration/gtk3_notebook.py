#!/usr/bin/python3
"""A GTK 3 window with a notebook of three pages, for the desktop tests.

Each page holds two buttons, a check box and an entry, named after the page
("Button 1 of page 2"). A click on a button prints "clicked <label>" on stdout;
switching pages prints "page <n>". Says "ready" once the window is shown.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="Notebook Test")
    window.set_default_size(520, 360)
    notebook = Gtk.Notebook()
    for page in range(1, 4):
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        for number in range(1, 3):
            button = Gtk.Button(label=f"Button {number} of page {page}")
            button.connect("clicked", lambda b: print("clicked", b.get_label(), flush=True))
            box.pack_start(button, False, False, 0)
        box.pack_start(Gtk.CheckButton(label=f"Check of page {page}"), False, False, 0)
        entry = Gtk.Entry()
        entry.set_text(f"Entry of page {page}")
        box.pack_start(entry, False, False, 0)
        notebook.append_page(box, Gtk.Label(label=f"Page {page}"))
    window.add(notebook)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    # Connected once shown: showing the notebook switches to its first page.
    notebook.connect("switch-page", lambda nb, child, number: print("page", number + 1, flush=True))
    # Ready once the toolkit has had a turn to register with the bus.
    GLib.timeout_add(300, lambda: print("ready", flush=True) and False)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
