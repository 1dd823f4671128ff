#!/usr/bin/python3
"""A GTK 4 list, grid or column view of 200 items for the desktop tests.

  gtk4_item_views.py list|grid|column

Prints "ready" once the window shows and "selected <position>" each time
an item is selected. The grid has six columns.
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def view(kind, selection, factory):
    if kind == "grid":
        grid = Gtk.GridView(model=selection, factory=factory)
        grid.set_min_columns(6)
        grid.set_max_columns(6)
        return grid
    if kind == "column":
        columns = Gtk.ColumnView(model=selection)
        for title in ("Name", "Other"):
            columns.append_column(Gtk.ColumnViewColumn(title=title, factory=factory))
        return columns
    return Gtk.ListView(model=selection, factory=factory)


def activate(application, kind):
    window = Gtk.ApplicationWindow(application=application, title="Glintkey GTK 4 " + kind)
    window.set_default_size(600, 500)
    items = Gtk.StringList()
    for i in range(200):
        items.append("Item %d" % i)
    factory = Gtk.SignalListItemFactory()
    factory.connect("setup", lambda _f, item: item.set_child(Gtk.Label()))
    factory.connect("bind", lambda _f, item: item.get_child().set_label(item.get_item().get_string()))
    selection = Gtk.SingleSelection(model=items, autoselect=False, can_unselect=True)
    selection.set_selected(Gtk.INVALID_LIST_POSITION)
    selection.connect("notify::selected", lambda s, _p: say("selected", s.get_selected()))
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_child(view(kind, selection, factory))
    window.set_child(scrolled)
    window.present()
    GLib.timeout_add(500, lambda: say("ready") and False)


def main(argv):
    kind = argv[1] if len(argv) > 1 else "list"
    application = Gtk.Application()
    application.connect("activate", lambda a: activate(a, kind))
    return application.run([argv[0]])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
