#!/usr/bin/python3
"""A GTK 3 window with three buttons under a modal dialog with two, for the
desktop tests. Prints "ready" once the dialog shows."""
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Glintkey behind")
window.set_default_size(600, 400)
window.move(40, 40)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for name in ("Behind One", "Behind Two", "Behind Three"):
    box.pack_start(Gtk.Button(label=name), False, False, 4)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()


def show_dialog():
    dialog = Gtk.Dialog(title="Glintkey modal", transient_for=window, modal=True)
    dialog.add_button("Dialog OK", 1)
    dialog.add_button("Dialog Cancel", 0)
    dialog.set_default_size(300, 150)
    dialog.show_all()
    GLib.timeout_add(500, lambda: print("ready", flush=True) and False)
    return False


GLib.timeout_add(300, show_dialog)
Gtk.main()
