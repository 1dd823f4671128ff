#!/usr/bin/python3
"""How the scan scales with the size of a window. Run by hand inside the
headless desktop:

    scripts/headless-desktop.sh run -- bench/scale.py [--glintkey build/glintkey] [--rounds 5] [case ...]

Cases (all by default): page-500, page-2000, page-10000 (chromium, a page of
that many links), grid-1000, grid-10000 (GTK 3 buttons in a scrolled
window), tree-1000, tree-100000 (a GTK 3 tree view), calc (LibreOffice Calc
with an empty sheet). Each case starts its application alone, lets it
settle, then runs `glintkey --scan` <rounds> times (a new process each) and
prints the candidates of that application, the visible targets (the GTK
windows count them themselves; for pages, the links the document reports
showing inside its own extents), the scan's median and range, and the
application's answer time to one trivial call (GetRole of its root) right
after each scan. For Calc also its memory and whether its CPU is idle 1 s
after the scans.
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
ROOT = "/org/a11y/atspi/accessible/root"
LINK, DOCUMENT_WEB, SHOWING = 88, 95, 25
CASES = ["page-500", "page-2000", "page-10000", "grid-1000", "grid-10000", "tree-1000", "tree-100000", "calc"]


class Bus:
    def __init__(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), 0, -1, None).unpack()[0]
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, ref, interface, method, args=None, timeout=5000):
        return self.bus.call_sync(ref[0], ref[1], interface, method, args, None, 0, timeout, None).unpack()

    def applications(self):
        children = self.call(("org.a11y.atspi.Registry", ROOT), "org.a11y.atspi.Accessible", "GetChildren")[0]
        return [tuple(c) for c in children]

    def pid(self, name):
        return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None, 0, 2000,
                                  None).unpack()[0]

    def answer_ms(self, name):
        start = time.monotonic()
        try:
            self.call((name, ROOT), "org.a11y.atspi.Accessible", "GetRole", timeout=20000)
        except GLib.Error:
            return float("nan")
        return (time.monotonic() - start) * 1000

    def matches(self, ref, roles, states):
        def bits(values):
            words = [0, 0]
            for v in values:
                words[v // 32] |= 1 << (v % 32)
            return words
        args = GLib.Variant("((aiia{ss}iaiiasib)uib)",
                            ((bits(states), 1, {}, 0, roles, 2, [], 0, False), 0, 0, True))
        return [tuple(m) for m in self.call(ref, "org.a11y.atspi.Collection", "GetMatches", args, timeout=20000)[0]]

    def extents(self, ref):
        return self.call(ref, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)))[0]


def descendants_pids(pid):
    found, todo = {pid}, [pid]
    while todo:
        parent = todo.pop()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == parent and int(entry) not in found:
                found.add(int(entry))
                todo.append(int(entry))
    return found


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def rss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def wait_for_app(bus, root_pid, timeout=90):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pids = descendants_pids(root_pid)
        for name, _ in bus.applications():
            try:
                if bus.pid(name) in pids:
                    return name
            except GLib.Error:
                pass
        time.sleep(0.2)
    return None


def page_reference(bus, name):
    """The links the document reports showing, clipped to its extents."""
    documents, level = [], [(name, ROOT)]
    for _ in range(12):
        below = []
        for ref in level:
            try:
                if bus.call(ref, "org.a11y.atspi.Accessible", "GetRole")[0] == DOCUMENT_WEB:
                    documents.append(ref)
                    continue
                below += [tuple(c) for c in bus.call(ref, "org.a11y.atspi.Accessible", "GetChildren")[0]]
            except GLib.Error:
                pass
        level = below
    if not documents:
        return None
    count = 0
    for document in documents:
        dx, dy, dw, dh = bus.extents(document)
        if dw <= 0 or dh <= 0:
            continue
        for link in bus.matches(document, [LINK], [SHOWING]):
            x, y, w, h = bus.extents(link)
            if x < dx + dw and y < dy + dh and x + w > dx and y + h > dy and w > 0 and h > 0:
                count += 1
    return count


def start_case(case, folder):
    kind, _, size = case.partition("-")
    if kind in ("grid", "tree"):
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tests", "integration", "gtk_big_window.py"), kind, size],
                                   stdout=subprocess.PIPE, text=True)
        visible = None
        end = time.monotonic() + 120
        while time.monotonic() < end:
            line = process.stdout.readline()
            if not line:
                break
            if line.startswith("visible "):
                visible = int(line.split()[1])
                break
        return process, visible
    if kind == "page":
        page = os.path.join(folder, f"page-{size}.html")
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "windows", "big_page.py"), size, page], check=True)
        sandbox = ["--no-sandbox"] if os.getuid() == 0 else []
        process = subprocess.Popen(["chromium", *sandbox, f"--user-data-dir={folder}/chromium-{size}", "--no-first-run",
                                    "--disable-background-networking", "--disable-component-update",
                                    "--disable-sync", "--disable-gpu", "--window-position=0,0",
                                    "--window-size=1200,900", "file://" + page],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        return process, None
    env = dict(os.environ, SAL_USE_VCLPLUGIN="gtk3")
    process = subprocess.Popen(["soffice", f"-env:UserInstallation=file://{folder}/lo", "--calc", "--norestore",
                                "--nologo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    return process, None


def stop(process):
    try:
        os.killpg(process.pid, 15)
    except (ProcessLookupError, PermissionError):
        process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()


def run_case(case, args, bus, folder):
    process, visible = start_case(case, folder)
    try:
        name = wait_for_app(bus, process.pid)
        time.sleep(args.settle)
        pids = descendants_pids(process.pid) | {process.pid}
        if name is None:
            print(f"{case}: the application never registered")
            return
        if case.startswith("page"):
            subprocess.run([args.glintkey, "--scan"], capture_output=True, timeout=30)  # wakes the page up
            time.sleep(2)
            visible = page_reference(bus, name)
        rss_before = rss_mb(pids)
        scans, answers, counts, nodes = [], [], [], []
        for _ in range(args.rounds):
            start = time.monotonic()
            out = subprocess.run([args.glintkey, "--scan"], capture_output=True, text=True, timeout=60)
            wall = (time.monotonic() - start) * 1000
            answers.append(bus.answer_ms(name))
            try:
                report = json.loads(out.stdout)
            except json.JSONDecodeError:
                report = {"candidates": [], "stats": {}}
            stats = report.get("stats", {})
            scans.append(stats.get("durationMs", wall))
            counts.append(sum(1 for c in report["candidates"] if c["pid"] in pids))
            nodes.append(stats.get("nodesRead", 0))
        ticks = cpu_ticks(pids)
        time.sleep(1)
        idle_ticks = cpu_ticks(pids) - ticks
        time.sleep(0.2)
        ticks = cpu_ticks(pids)
        time.sleep(1)
        busy_after = cpu_ticks(pids) - ticks
        rss_after = rss_mb(pids)

        def spread(values):
            return f"{statistics.median(values):7.1f} [{min(values):.1f}–{max(values):.1f}]"
        line = (f"{case:12} candidates {statistics.median(counts):5.0f}  visible {visible if visible is not None else '?':>5}"
                f"  nodes {statistics.median(nodes):6.0f}  scan ms {spread(scans)}  answer ms {spread(answers)}")
        if case == "calc":
            line += f"  rss {rss_before:.0f}→{rss_after:.0f} MB  cpu ticks 1–2 s after {busy_after} (0–1 s {idle_ticks})"
        print(line, flush=True)
    finally:
        stop(process)
        time.sleep(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--glintkey", default=os.path.join(SOURCE, "build", "glintkey"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3)
    parser.add_argument("cases", nargs="*", default=CASES)
    args = parser.parse_args()
    bus = Bus()
    folder = tempfile.mkdtemp(prefix="glintkey-scale-")
    try:
        for case in args.cases:
            run_case(case, args, bus, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
