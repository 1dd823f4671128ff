#!/usr/bin/python3
"""A GTK application that registers with the accessibility bus, shows a
window with a button, says "ready" on stdout and then never serves its main
loop again: every accessibility request to it goes unanswered. The test that
starts it also stops it."""
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def block():
    print("ready", flush=True)
    while True:
        time.sleep(3600)


window = Gtk.Window(title="Never answers")
window.add(Gtk.Button(label="Stuck"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
# Long enough for the toolkit's accessibility bridge to register the
# application and answer the registry before the loop stops.
GLib.timeout_add(400, block)
Gtk.main()
sys.exit(0)
