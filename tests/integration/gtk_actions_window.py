#!/usr/bin/python3
"""A GTK 3 window of our own for the action tests, at (X, Y).

  gtk_actions_window.py X Y

Five buttons, top to bottom ("Copy me", with a tooltip; "Menu here", whose
right click opens a context menu; "Press me"; "Drag me", a drag source; "Drop
here", where it drops), a list of three rows that selects several (the first
selected from the start), an entry holding "typed words", and a text view full of the long word
"supercalifragilistic", so that a double click at its centre lands on a word. Prints "ready" once the window shows, then what happened to it:
"clicked <button>", "context-menu" when the menu opens, "activated <item>",
"tooltip <button>" when a tooltip is asked for, "selected <text>" when text
is selected, "rows <n>" when the list's selection changes, "dropped" when
"Drag me" is dropped on "Drop here", and "clipboard <text>" when another
program puts text on the clipboard.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def context_menu():
    menu = Gtk.Menu()
    for name in ("Cut", "Paste"):
        item = Gtk.MenuItem(label=name)
        item.connect("activate", lambda _, n=name: say("activated", n))
        menu.append(item)
    menu.connect("show", lambda *_: say("context-menu"))
    menu.show_all()
    return menu


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    window = Gtk.Window(title="Glintkey test actions")
    window.move(x, y)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)

    copy = Gtk.Button(label="Copy me")
    copy.set_tooltip_text("Copies nothing itself")
    copy.connect("query-tooltip", lambda *_: say("tooltip", "Copy me") or False)
    menu = context_menu()
    menu_button = Gtk.Button(label="Menu here")

    def pressed(widget, event):
        if event.button == 3:
            menu.popup_at_pointer(event)
            return True
        return False

    menu_button.connect("button-press-event", pressed)
    press = Gtk.Button(label="Press me")
    targets = [Gtk.TargetEntry.new("text/plain", Gtk.TargetFlags.SAME_APP, 0)]
    drag = Gtk.Button(label="Drag me")
    drag.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)
    drag.connect("drag-data-get", lambda _w, _c, data, *_: data.set_text("dragged", -1))
    drop = Gtk.Button(label="Drop here")
    drop.drag_dest_set(Gtk.DestDefaults.ALL, targets, Gdk.DragAction.COPY)
    drop.connect("drag-data-received", lambda *_: say("dropped"))
    for button in (copy, menu_button, press, drag, drop):
        button.connect("clicked", lambda b: say("clicked", b.get_label()))
        box.pack_start(button, False, False, 0)

    rows = Gtk.ListBox()
    rows.set_selection_mode(Gtk.SelectionMode.MULTIPLE)
    for name in ("One", "Two", "Three"):
        rows.add(Gtk.Label(label=name))
    rows.select_row(rows.get_row_at_index(0))
    rows.connect("selected-rows-changed", lambda r: say("rows", len(r.get_selected_rows())))
    box.pack_start(rows, False, False, 0)
    entry = Gtk.Entry()
    entry.set_text("typed words")
    box.pack_start(entry, False, False, 0)

    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD)
    text = view.get_buffer()
    text.set_text(" ".join(["supercalifragilistic"] * 200))

    def selection(buffer, *_):
        bounds = buffer.get_selection_bounds()
        if bounds:
            say("selected", buffer.get_text(bounds[0], bounds[1], False))

    text.connect("mark-set", selection)
    scroller = Gtk.ScrolledWindow()
    scroller.add(view)
    box.pack_start(scroller, True, True, 0)

    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def owner_changed(board, _event):
        board.request_text(lambda _, t: say("clipboard", t) if t is not None else None)

    clipboard.connect("owner-change", owner_changed)

    window.add(box)
    window.set_default_size(420, 600)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: say("ready") or False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
