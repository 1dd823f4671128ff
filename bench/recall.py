#!/usr/bin/python3
"""Recall of `glintkey --scan` on real applications: for each application,
the share of its visible, enabled, clickable elements that get a label, and
how long the scan took. Run by hand inside the headless desktop:

    scripts/headless-desktop.sh run -- bench/recall.py [--glintkey build/glintkey] [app ...]

Applications (all by default): gtk3-notebook, mousepad-prefs,
gtk4-widget-factory, gnome-calculator, chromium, firefox-esr,
libreoffice-writer, thunar. Each is started fresh and alone, its window in
front, left to settle, then scanned five times (each scan a new process);
the labels of the last scan are matched against the reference.

The reference is a naive walk over the accessibility bus of the application's windows that
knows nothing of the scan's rules: an element counts when its role is one a
user clicks (buttons, check and radio boxes, combo boxes, links, page tabs,
menu-bar items, text inputs, list and tree rows), it is shown (SHOWING; GTK 4
sets that on windows only) and inside no box of zero size, enabled
(SENSITIVE, and ENABLED where the toolkit sets it, and nothing around it
insensitive) and on screen. Elements
inside another counted element are left out (one click reaches them), unless
they lie outside it (GTK 3 puts a notebook page under its tab). A table's
cells count once per row. GTK 4 reports window-relative extents: they are
moved by the window's content origin, worked out from the X window.

A reference element is found when a label's frame and its on-screen
rectangle share most of their area, or each holds the other's centre.

With --sway it runs inside the headless sway instead
(scripts/headless-sway.sh run -- bench/recall.py --sway ...), the
applications native on Wayland (Chromium on its Wayland backend). There
every application's extents are relative to its window: a window is placed
by sway's window (its content rectangle) where its frame has the content's
size, and else by where its outermost elements below the wrappers that
cover its whole surface lie (the shadow GTK 3 and Chromium draw inside
their surface); a window that neither places is left out of the reference.
--floating floats each window before it is read.

Debian packages: python3-gi, xdotool, x11-utils, gtk-4-examples,
gnome-calculator, mousepad, chromium, firefox-esr, libreoffice-writer,
libreoffice-gtk3, thunar.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PAGE = "file://" + os.path.join(SOURCE, "tests", "integration", "pages", "form.html")
SCREEN = (0, 0, 1920, 1080)

# Role and state numbers of the accessibility bus.
PUSH_BUTTON, TOGGLE_BUTTON, CHECK_BOX, RADIO_BUTTON, COMBO_BOX = 43, 62, 7, 44, 11
LINK, PAGE_TAB, ENTRY, PASSWORD_TEXT, SPIN_BUTTON, TEXT = 88, 37, 79, 40, 52, 61
LIST_ITEM, TABLE_ROW, TREE_ITEM, TABLE_CELL, PUSH_BUTTON_MENU = 32, 90, 91, 56, 129
MENU, MENU_ITEM, MENU_BAR = 33, 35, 34
WINDOWS = {23, 69, 16, 2, 19}  # frame, window, dialog, alert, file chooser
CLICKABLE = {PUSH_BUTTON, TOGGLE_BUTTON, CHECK_BOX, RADIO_BUTTON, COMBO_BOX, LINK, PAGE_TAB, ENTRY, PASSWORD_TEXT,
             SPIN_BUTTON, LIST_ITEM, TABLE_ROW, TREE_ITEM, TABLE_CELL, PUSH_BUTTON_MENU}
EDITABLE, ENABLED, SENSITIVE, SHOWING = 7, 8, 24, 25

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"


class Bus:
    """The accessibility bus, spoken to plainly, one call at a time: the
    reference must not share the scan's code or a library's cache."""

    def __init__(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), 0, -1, None).unpack()[0]
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, ref, interface, method, args=None):
        return self.bus.call_sync(ref[0], ref[1], interface, method, args, None, 0, 5000, None).unpack()

    def prop(self, ref, interface, name):
        return self.call(ref, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, name)))[0]

    def role(self, ref):
        return self.call(ref, ACCESSIBLE, "GetRole")[0]

    def states(self, ref):
        words = self.call(ref, ACCESSIBLE, "GetState")[0]
        return words[0] | (words[1] << 32)

    def extents(self, ref):
        return tuple(self.call(ref, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)))[0])

    def children(self, ref):
        return [tuple(c) for c in self.call(ref, ACCESSIBLE, "GetChildren")[0]]

    def parent(self, ref):
        return tuple(self.prop(ref, ACCESSIBLE, "Parent"))

    def applications(self):
        return self.children(("org.a11y.atspi.Registry", ROOT))

    def pid(self, name):
        return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None, 0, 2000,
                                  None).unpack()[0]


def has(states, bit):
    return (states >> bit) & 1 == 1


def intersect(a, b):
    x, y = max(a[0], b[0]), max(a[1], b[1])
    r, t = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x, y, r - x, t - y) if r > x and t > y else None


def contains(rect, point):
    return rect[0] <= point[0] < rect[0] + rect[2] and rect[1] <= point[1] < rect[1] + rect[3]


def centre(rect):
    return (rect[0] + rect[2] / 2, rect[1] + rect[3] / 2)


def area(rect):
    return rect[2] * rect[3]


def matches(label, element):
    both = intersect(label, element)
    if both and area(both) >= 0.5 * min(area(label), area(element)):
        return True
    return contains(element, centre(label)) and contains(label, centre(element))


# -- the desktop ---------------------------------------------------------------

def x_windows(pid):
    """The viewable client windows of `pid`: (id, x, y, width, height)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                         text=True).stdout.split()
    windows = []
    for window in out:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        try:
            rect = (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]))
        except (KeyError, ValueError):
            continue
        if rect[2] > 1 and rect[3] > 1:
            windows.append((window, *rect))
    return windows


# -- sway ------------------------------------------------------------------------

SWAY = False
# With --floating, each window floats (at the layout's corner) before it is read.
FLOATING = False


def sway_tree():
    return json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True).stdout)


def sway_windows(pid):
    """The shown native windows of `pid`: (con id, content x, y, width, height)."""
    out = []

    def walk(node, visible):
        if node.get("type") in ("con", "floating_con") and node.get("pid") == pid and node.get("visible") \
                and node.get("shell") == "xdg_shell":
            r, w = node["rect"], node["window_rect"]
            out.append((str(node["id"]), r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"],
                        node["type"] == "floating_con"))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child, visible)

    walk(sway_tree(), True)
    return out


def sway_screen():
    outputs = json.loads(subprocess.run(["swaymsg", "-t", "get_outputs"], capture_output=True,
                                        text=True).stdout)
    rects = [o["rect"] for o in outputs if o.get("active")]
    x, y = min(r["x"] for r in rects), min(r["y"] for r in rects)
    return (x, y, max(r["x"] + r["width"] for r in rects) - x, max(r["y"] + r["height"] for r in rects) - y)


def content_in_surface(bus, window, frame):
    """Where the content lies in a window's surface: the union of its
    outermost shown elements that do not cover the whole surface."""
    union = None
    level = [window]
    for _ in range(4):
        below = []
        for node in level:
            for child in bus.children(node):
                rect = bus.extents(child)
                if rect[0] == -2 ** 31 or rect[2] <= 0 or rect[3] <= 0:
                    continue
                if rect[0] <= frame[0] and rect[1] <= frame[1] and rect[0] + rect[2] >= frame[0] + frame[2] \
                        and rect[1] + rect[3] >= frame[1] + frame[3]:
                    below.append(child)
                    continue
                union = rect if union is None else (
                    min(union[0], rect[0]), min(union[1], rect[1]),
                    max(union[0] + union[2], rect[0] + rect[2]) - min(union[0], rect[0]),
                    max(union[1] + union[3], rect[1] + rect[3]) - min(union[1], rect[1]))
        level = below
    return union


def sway_offset(bus, window, extents, rects):
    """(offset, bounds) of a window-relative accessible window, or None. A
    tiled window's surface may be larger than its tile along one axis, cut
    off at the right or bottom."""
    def fits(size, w, h, floating):
        if size == (w, h):
            return True
        return not floating and size[0] >= w and size[1] >= h and (size[0] == w or size[1] == h)

    for _, x, y, w, h, floating in rects:
        if fits((extents[2], extents[3]), w, h, floating):
            return (x - extents[0], y - extents[1]), (x, y, w, h)
    content = content_in_surface(bus, window, extents)
    for _, x, y, w, h, floating in rects:
        if content and fits((content[2], content[3]), w, h, floating):
            return (x - content[0], y - content[1]), (x, y, w, h)
    return None


def windows_of(pid):
    return sway_windows(pid) if SWAY else x_windows(pid)


def application(bus, pid):
    for app in bus.applications():
        try:
            if bus.pid(app[0]) == pid:
                return app
        except GLib.Error:
            continue
    return None


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


# -- the reference walk --------------------------------------------------------

def is_gtk4(bus, app):
    try:
        name = bus.prop(app, "org.a11y.atspi.Application", "ToolkitName")
        version = bus.prop(app, "org.a11y.atspi.Application", "Version")
        return name.lower() == "gtk" and int(version.split(".")[0]) >= 4
    except (GLib.Error, ValueError):
        return False


def reference(bus, app, pid):
    gtk4 = SWAY or is_gtk4(bus, app)
    x_rects = [w[1:5] for w in windows_of(pid)]
    found = []
    rows = {}
    for window in bus.children(app):
        try:
            if bus.role(window) not in WINDOWS or not has(bus.states(window), SHOWING):
                continue
            extents = bus.extents(window)
        except GLib.Error:
            continue
        offset = (0, 0)
        bounds = None
        if SWAY:
            placed = sway_offset(bus, window, extents, windows_of(pid))
            if placed is None:
                print(f"recall: a window of {pid} {extents} is not placed", file=sys.stderr)
                continue
            offset, bounds = placed
        elif gtk4:
            for x, y, w, h in x_rects:
                mw, mh = w - extents[2], h - extents[3]
                if mw == mh and mw >= 0 and mw % 2 == 0:
                    offset, bounds = (x + mw // 2, y + mh // 2), (x, y, w, h)
        else:
            bounds = extents
        if bounds is None:
            continue
        walk(bus, window, offset, intersect(bounds, SCREEN), is_gtk4(bus, app), [], found, rows)
    for cells in rows.values():
        x = min(c[0] for c in cells)
        y = min(c[1] for c in cells)
        found.append(("table row", (x, y, max(c[0] + c[2] for c in cells) - x, max(c[1] + c[3] for c in cells) - y)))
    return found


def walk(bus, node, offset, clip, gtk4, claimed, found, rows, parent_role=None, insensitive=False):
    """`claimed`: the rectangles of the counted elements above this one;
    `insensitive`: whether one of them is insensitive, which greys out
    everything inside it (GTK 4 reports the children's own flag)."""
    try:
        role = bus.role(node)
        states = bus.states(node)
        rect = bus.extents(node)
        rect = (rect[0] + offset[0], rect[1] + offset[1], rect[2], rect[3])
    except GLib.Error:
        return
    # Nothing inside a box of no size is seen (LibreOffice's duplicate menu
    # bar of height 0 holds menus that report SHOWING).
    if rect[2] == 0 or rect[3] == 0:
        return
    if not gtk4 and not has(states, SHOWING):
        return
    enabled = not insensitive and has(states, SENSITIVE) and (gtk4 or has(states, ENABLED))
    clickable = role in CLICKABLE
    if role == TEXT:
        clickable = has(states, EDITABLE)
    if role in (MENU, MENU_ITEM):
        clickable = parent_role == MENU_BAR
    on_screen = intersect(rect, clip) if clip else None
    inside_counted = any(contains(c, centre(rect)) for c in claimed)
    counted = False
    if clickable and enabled and on_screen and not inside_counted:
        if role == TABLE_CELL:
            rows.setdefault((node[0], parent_key(bus, node), rect[1], rect[3]), []).append(on_screen)
        else:
            found.append((role, on_screen))
        counted = True
    try:
        children = bus.children(node)
    except GLib.Error:
        return
    below = claimed + [rect] if counted else claimed
    for child in children:
        walk(bus, child, offset, clip, gtk4, below, found, rows, role, insensitive or not has(states, SENSITIVE))


def parent_key(bus, node):
    try:
        return bus.parent(node)[1]
    except GLib.Error:
        return ""


# -- the applications ----------------------------------------------------------

class App:
    def __init__(self, name, argv, env=None, settle=2.0, window=None):
        self.name, self.argv, self.env, self.settle, self.window = name, argv, env or {}, settle, window


def apps(scratch):
    chromium_profile = os.path.join(scratch, "chromium")
    firefox_profile = os.path.join(scratch, "firefox")
    os.makedirs(firefox_profile, exist_ok=True)
    with open(os.path.join(firefox_profile, "user.js"), "w") as prefs:
        prefs.write('user_pref("browser.aboutwelcome.enabled", false);\n'
                    'user_pref("browser.startup.homepage_override.mstone", "ignore");\n'
                    'user_pref("datareporting.policy.firstRunURL", "");\n'
                    'user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);\n'
                    'user_pref("browser.shell.checkDefaultBrowser", false);\n')
    cairo = {"GSK_RENDERER": "cairo"}
    native = ["--ozone-platform=wayland"] if SWAY else []
    return [
        App("gtk3-notebook", ["/usr/bin/python3", os.path.join(SOURCE, "tests", "integration", "gtk3_notebook.py")]),
        App("mousepad-prefs", ["mousepad", "--preferences"]),
        App("gtk4-widget-factory", ["gtk4-widget-factory"], cairo),
        App("gnome-calculator", ["gnome-calculator"], cairo),
        App("chromium", ["chromium", *native, "--no-sandbox", "--user-data-dir=" + chromium_profile, "--no-first-run",
                         "--no-default-browser-check", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--disable-gpu", "--password-store=basic",
                         "--window-position=0,0", "--window-size=1200,1000", PAGE], settle=3.0),
        App("firefox-esr", ["firefox-esr", "--no-remote", "--new-instance", "--profile", firefox_profile,
                            "--width", "1200", "--height", "1000", PAGE], {"MOZ_CRASHREPORTER_DISABLE": "1", **({"MOZ_ENABLE_WAYLAND": "1"} if SWAY else {})},
            settle=4.0),
        App("libreoffice-writer", ["libreoffice", "--writer", "--norestore", "--nologo"],
            {"SAL_USE_VCLPLUGIN": "gtk3"}, settle=10.0),
        App("thunar", ["thunar", "/usr/share"]),
    ]


def scan(glintkey, pid):
    out = subprocess.run([glintkey, "--scan"], capture_output=True, text=True)
    report = json.loads(out.stdout)
    labels = [c["frame"] for c in report["candidates"] if c["pid"] == pid]
    labels = [(f["x"], f["y"], f["width"], f["height"]) for f in labels]
    stats = next((a for a in report["stats"]["apps"] if a["pid"] == pid), {})
    return labels, report["stats"]["durationMs"], stats.get("durationMs", 0.0), stats.get("nodesRead", 0)


def own_pid(app_process, name):
    """The pid that owns the windows: a launcher script may start another process."""
    if windows_of(app_process.pid):
        return app_process.pid
    names = {"libreoffice-writer": "soffice.bin"}
    wanted = names.get(name)
    if not wanted:
        return None
    out = subprocess.run(["pgrep", "-n", "-x", wanted], capture_output=True, text=True).stdout.split()
    for pid in out:
        if windows_of(int(pid)):
            return int(pid)
    return None


def measure(app, glintkey, runs):
    env = dict(os.environ, **app.env)
    process = subprocess.Popen(app.argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    extra = None
    try:
        pid = wait_for(lambda: own_pid(process, app.name), 60)
        if pid is None:
            return {"app": app.name, "error": "no window"}
        extra = pid if pid != process.pid else None
        bus = Bus()
        accessible = wait_for(lambda: application(bus, pid), 30)
        if accessible is None:
            return {"app": app.name, "error": "not on the accessibility bus"}
        window = windows_of(pid)[0][0]
        if SWAY:
            subprocess.run(["swaymsg", f"[con_id={window}] focus"
                            + (", floating enable, move absolute position 0 0" if FLOATING else "")],
                           capture_output=True)
        else:
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        time.sleep(app.settle)
        scans = [scan(glintkey, pid) for _ in range(runs)]
        labels = scans[-1][0]
        ref = reference(bus, accessible, pid)
        hit = 0
        missed = []
        used = set()
        for role, rect in ref:
            match = next((i for i, label in enumerate(labels) if i not in used and matches(label, rect)), None)
            if match is None:
                missed.append((role, rect))
            else:
                used.add(match)
                hit += 1
        return {
            "app": app.name,
            "reference": len(ref),
            "labelled": hit,
            "recall": hit / len(ref) if ref else 1.0,
            "labels": len(labels),
            "labels not in the reference": len(labels) - len(used),
            "scan ms first": round(scans[0][1], 1),
            "scan ms median": round(statistics.median(s[1] for s in scans[1:]), 1) if runs > 1 else None,
            "app ms median": round(statistics.median(s[2] for s in scans[1:]), 1) if runs > 1 else None,
            "nodes read": scans[-1][3],
            "missed": missed[:12],
        }
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        if extra:
            try:
                os.kill(extra, 15)
            except ProcessLookupError:
                pass
        time.sleep(1.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--glintkey", default=os.path.join(SOURCE, "build", "glintkey"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sway", action="store_true", help="inside scripts/headless-sway.sh")
    parser.add_argument("--floating", action="store_true", help="with --sway: the windows float")
    parser.add_argument("apps", nargs="*")
    args = parser.parse_args()
    global SWAY, SCREEN, FLOATING
    SWAY = args.sway
    FLOATING = args.sway and args.floating
    if SWAY:
        SCREEN = sway_screen()
    for tool in ("swaymsg",) if SWAY else ("xdotool", "xwininfo"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing")
    scratch = tempfile.mkdtemp(prefix="glintkey-recall-")
    try:
        chosen = [a for a in apps(scratch) if not args.apps or a.name in args.apps]
        results = []
        for app in chosen:
            if not shutil.which(app.argv[0]):
                results.append({"app": app.name, "error": f"{app.argv[0]} is not installed"})
                continue
            result = measure(app, args.glintkey, args.runs)
            results.append(result)
            print(json.dumps(result), flush=True)
        print()
        print(f"{'application':22} {'recall':>8} {'found':>7} {'labels':>7} {'scan ms':>9} {'first ms':>9}")
        for r in results:
            if "error" in r:
                print(f"{r['app']:22} {r['error']}")
                continue
            print(f"{r['app']:22} {r['recall'] * 100:7.1f}% {r['labelled']:>3}/{r['reference']:<3} {r['labels']:>7} "
                  f"{r['scan ms median']:>9} {r['scan ms first']:>9}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
