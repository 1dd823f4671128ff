#!/usr/bin/python3
"""Chord to labels on the headless sway, timed from outside the program, as
bench/latency.sh times it on X11. Run by hand inside the headless sway:

    scripts/headless-sway.sh run -- bench/sway_latency.py [--glintkey build/glintkey]
        [--sessions 20] [--settle 10] [factory] [six]

For each scenario the program is started first (with a settings folder of
its own and its trace, GLINTKEY_TRACE), then the applications, natively on
Wayland, tiled over both outputs; then one cold session (the first chord
after they settled) and N warm ones, each closed with Escape.

The chord is typed with wtype. The clock starts when sway runs the chord's
binding (its `binding` event, which the program follows too: the moment
the compositor has the key) and stops when the program's trace says the
labels are up: its "labels N" line, written once the overlay's surfaces
are committed with the labels painted. That is the "labels" column of
bench/latency.sh.

Scenarios: factory (gtk3-widget-factory alone); six (chromium on its
Wayland backend, firefox-esr, libreoffice-writer, thunar, mousepad,
xfce4-terminal, three on each output; both browsers show a local page of
40 links and 40 buttons, as bench/desktop_apps.sh has them on X11).
"""
import argparse
import json
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
MAGIC = b"i3-ipc"
SUBSCRIBE, GET_TREE = 2, 4


class Sway:
    """A connection to sway's IPC socket."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(os.environ["SWAYSOCK"])
        self.buffer = b""

    def send(self, kind, payload=""):
        data = payload.encode()
        self.sock.sendall(MAGIC + struct.pack("=II", len(data), kind) + data)

    def frame(self, timeout):
        """The next (type, payload), or None when none came in time."""
        deadline = time.monotonic() + timeout
        while True:
            if len(self.buffer) >= 14:
                length, kind = struct.unpack("=II", self.buffer[6:14])
                if len(self.buffer) >= 14 + length:
                    payload = self.buffer[14:14 + length]
                    self.buffer = self.buffer[14 + length:]
                    return kind, json.loads(payload)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return None
                self.buffer += chunk

    def request(self, kind, payload=""):
        self.send(kind, payload)
        while True:
            got = self.frame(5)
            if got is None or not got[0] & 0x80000000:
                return got[1] if got else None


def windows(tree):
    out = []

    def walk(node):
        if node.get("pid") and node.get("type") in ("con", "floating_con"):
            out.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(tree)
    return out


def write_page(folder):
    path = os.path.join(folder, "page.html")
    with open(path, "w") as page:
        page.write("<!doctype html><html><head><title>Benchmark page</title></head><body>\n")
        for i in range(1, 41):
            page.write(f'<a href="#l{i}">Link {i}</a>\n')
        for i in range(1, 41):
            page.write(f"<button>Button {i}</button>\n")
        page.write("</body></html>\n")
    return "file://" + path


def launch(argv, env=None):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True,
                            env=dict(os.environ, **(env or {})))


def start_apps(scenario, folder, control):
    """Starts the scenario's applications, three to an output, and returns
    their processes once all their windows show."""
    started = []

    def on(output, argv, env=None):
        control.request(0, f"focus output {output}")
        before = len(windows(control.request(GET_TREE)))
        started.append(launch(argv, env))
        for _ in range(300):
            if len(windows(control.request(GET_TREE))) > before:
                return
            time.sleep(0.1)
        print(f"sway_latency: no window from {argv[0]}", file=sys.stderr)

    if scenario == "factory":
        on("HEADLESS-1", ["gtk3-widget-factory"])
        return started
    page = write_page(folder)
    sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
    data = {"XDG_CONFIG_HOME": f"{folder}/config", "XDG_CACHE_HOME": f"{folder}/cache",
            "XDG_DATA_HOME": f"{folder}/data"}
    on("HEADLESS-1", ["chromium", "--ozone-platform=wayland", f"--user-data-dir={folder}/chromium",
                      "--no-first-run", "--disable-background-networking", "--disable-component-update",
                      "--disable-sync", "--disable-gpu", *sandbox, page], data)
    os.makedirs(f"{folder}/firefox", exist_ok=True)
    on("HEADLESS-1", ["firefox-esr", "--no-remote", "--profile", f"{folder}/firefox", page],
       dict(data, HOME=f"{folder}/firefox-home", MOZ_ENABLE_WAYLAND="1"))
    on("HEADLESS-1", ["soffice", f"-env:UserInstallation=file://{folder}/libreoffice", "--writer",
                      "--norestore", "--nologo"], dict(data, SAL_USE_VCLPLUGIN="gtk3"))
    on("HEADLESS-2", ["thunar", folder], data)
    on("HEADLESS-2", ["mousepad"], data)
    on("HEADLESS-2", ["xfce4-terminal", "--disable-server"], data)
    return started


def stop_apps(started):
    for process in started:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for process in started:
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)


class Program:
    """The program with its trace on a pipe."""

    def __init__(self, path, folder):
        home = os.path.join(folder, "glintkey-config")
        os.makedirs(os.path.join(home, "glintkey"))
        with open(os.path.join(home, "glintkey", "defaults.json"), "w") as f:
            f.write('{"setupComplete": true}')
        self.process = subprocess.Popen([path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, XDG_CONFIG_HOME=home, GLINTKEY_TRACE="1"))
        os.set_blocking(self.process.stdout.fileno(), False)
        self.pending = b""

    def lines(self, timeout):
        """(arrival time, line) pairs that arrive within `timeout`."""
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            return []
        at = time.monotonic()
        chunk = self.process.stdout.read() or b""
        self.pending += chunk
        *complete, self.pending = self.pending.split(b"\n")
        return [(at, line.decode(errors="replace")) for line in complete]

    def wait_for(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for at, line in self.lines(deadline - time.monotonic()):
                if line.startswith(prefix):
                    return at, line
        return None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


def wtype(*arguments):
    subprocess.run(["wtype", "-s", "100", *arguments], check=False)


def session(program, events):
    """One chord: ms from sway's binding to the labels line, the scan's own
    ms, the label count; None where it did not show."""
    chord = subprocess.Popen(["wtype", "-s", "100", "-M", "logo", "-M", "shift", "-k", "space", "-m",
                              "shift", "-m", "logo"])
    bound = None
    deadline = time.monotonic() + 5
    while bound is None and time.monotonic() < deadline:
        got = events.frame(deadline - time.monotonic())
        if got and got[1].get("binding", {}).get("command") == "nop glintkey-show":
            bound = time.monotonic()
    chord.wait()
    result = {"labels ms": None, "scan ms": None, "labels": 0}
    deadline = time.monotonic() + 10
    while bound is not None and time.monotonic() < deadline:
        for at, line in program.lines(deadline - time.monotonic()):
            if line.startswith("log scan ") and result["scan ms"] is None:
                result["scan ms"] = float(line.rsplit(", ", 1)[1].split()[0])
            elif line.startswith("labels "):
                count = int(line.split()[1])
                if count > 0:
                    result["labels ms"] = (at - bound) * 1000
                    result["labels"] = count
                    deadline = 0
                    break
    wtype("-k", "Escape")
    program.wait_for("labels 0", 5)
    time.sleep(0.7)
    return result


def summary(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return "no values"
    return (f"median {statistics.median(values):7.1f} ms  range {values[0]:7.1f} – {values[-1]:7.1f} ms"
            f"  (n={len(values)})")


def run(scenario, options):
    folder = tempfile.mkdtemp(prefix="glintkey-sway-latency.")
    control = Sway()
    events = Sway()
    events.request(SUBSCRIBE, '["binding"]')
    program = Program(options.glintkey, folder)
    started = []
    try:
        if not program.wait_for("ready", 30):
            print("sway_latency: the program did not get ready", file=sys.stderr)
            return 1
        started = start_apps(scenario, folder, control)
        time.sleep(options.settle)
        print(f"sway latency: {scenario}, one cold session and {options.sessions} warm ones "
              "(ms from sway's binding to the labels trace line; the scan's own ms; labels)")
        results = []
        for i in range(options.sessions + 1):
            r = session(program, events)
            results.append(r)
            name = "cold" if i == 0 else str(i)
            cells = [f"{r[k]:9.1f}" if r[k] is not None else "        -" for k in ("labels ms", "scan ms")]
            print(f"{name:7}{cells[0]} {cells[1]}   {r['labels']:5d}", flush=True)
        warm = results[1:]
        print(f"{scenario}, {len(warm)} warm sessions:")
        print(f"  binding → labels       {summary(r['labels ms'] for r in warm)}")
        print(f"  scan (program's own)   {summary(r['scan ms'] for r in warm)}")
        return 0 if all(r["labels ms"] is not None for r in results) else 2
    finally:
        program.stop()
        stop_apps(started)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--glintkey", default=os.path.join(SOURCE, "build", "glintkey"))
    parser.add_argument("--sessions", type=int, default=20)
    parser.add_argument("--settle", type=float, default=10)
    parser.add_argument("scenarios", nargs="*", default=["factory", "six"])
    options = parser.parse_args()
    if "SWAYSOCK" not in os.environ:
        sys.exit("sway_latency: no SWAYSOCK: run inside scripts/headless-sway.sh")
    status = 0
    for scenario in options.scenarios:
        status = run(scenario, options) or status
        print()
    sys.exit(status)


if __name__ == "__main__":
    main()
