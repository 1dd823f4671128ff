// Glintkey's part inside GNOME Shell. A Wayland client sees no other
// client's windows; the Shell does. This extension tells Glintkey, over the
// session bus, what is shown: every window's pid, title, frame, buffer and
// client rectangles front to back, the focused window and the monitors (the
// same report Glintkey reads from its KWin script), and raises a window
// when asked. Glintkey keeps all the logic.
/* exported init */
const {Gio} = imports.gi;

const kName = 'com.orvello.Glintkey.Shell';
const kPath = '/com/orvello/Glintkey/Shell';
const kInterface = `<node>
  <interface name="${kName}">
    <method name="Windows"><arg name="report" type="s" direction="out"/></method>
    <method name="Raise">
      <arg name="id" type="s" direction="in"/>
      <arg name="raised" type="b" direction="out"/>
    </method>
  </interface>
</node>`;

function rect(r) {
    return [r.x, r.y, r.width, r.height];
}

class GlintkeyWindows {
    Windows() {
        const workspace = global.workspace_manager.get_active_workspace();
        const actors = global.get_window_actors();
        const windows = [];
        // Bottom to top: reported front to back.
        for (let i = actors.length - 1; i >= 0; --i) {
            const w = actors[i].get_meta_window();
            if (!w || w.minimized || !w.showing_on_its_workspace())
                continue;
            if (!w.is_on_all_workspaces() && w.get_workspace() !== workspace)
                continue;
            const frame = w.get_frame_rect();
            const x11 = w.get_client_type() === imports.gi.Meta.WindowClientType.X11;
            windows.push({
                id: String(w.get_id()),
                pid: w.get_pid(),
                caption: w.get_title() || '',
                frame: rect(frame),
                buffer: rect(w.get_buffer_rect()),
                // A Wayland window draws its own decorations: its window
                // geometry is the frame (Mutter's client rectangle is the
                // whole surface there).
                client: rect(x11 ? w.frame_rect_to_client_rect(frame) : frame),
                dock: w.get_window_type() === imports.gi.Meta.WindowType.DOCK,
                x11,
            });
        }
        const screens = [];
        for (let m = 0; m < global.display.get_n_monitors(); ++m)
            screens.push(rect(global.display.get_monitor_geometry(m)));
        const focus = global.display.focus_window;
        return JSON.stringify({windows, screens, active: focus ? String(focus.get_id()) : ''});
    }

    Raise(id) {
        const actor = global.get_window_actors().find(a => String(a.get_meta_window().get_id()) === id);
        if (!actor)
            return false;
        imports.ui.main.activateWindow(actor.get_meta_window());
        return true;
    }
}

class Extension {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(kInterface, new GlintkeyWindows());
        this._object.export(Gio.DBus.session, kPath);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, kName, Gio.BusNameOwnerFlags.NONE,
            null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
    }
}

function init() {
    return new Extension();
}
