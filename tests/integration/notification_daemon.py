#!/usr/bin/python3
"""A desktop notification daemon for the tests: owns
org.freedesktop.Notifications on the session bus, prints "ready" once it
does, then one line per notification: "notify <app> | <summary> | <body>"."""
from gi.repository import Gio, GLib

INTERFACE = """<node><interface name='org.freedesktop.Notifications'>
<method name='Notify'>
  <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
  <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
  <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
</method></interface></node>"""
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)


def called(connection, sender, path, interface, method, parameters, invocation):
    app, _, _, summary, body, _, _, _ = parameters.unpack()
    print(f"notify {app} | {summary} | {body}", flush=True)
    invocation.return_value(GLib.Variant("(u)", (1,)))


def bus_acquired(connection, name):
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], called, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 bus_acquired, lambda *_: print("ready", flush=True), None)
GLib.MainLoop().run()
