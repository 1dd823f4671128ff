#!/usr/bin/python3
"""The naive reference for the scan benchmark: a plain pyatspi walk of every
node (role, extents and states of each node and its children, one call at a
time), timed by hand. Run inside the headless desktop, next to
build/scan_bench:

    scripts/headless-desktop.sh run -- bench/pyatspi_walk.py [walks]
        starts gtk3-widget-factory and walks it; prints the node count and
        the median, first, fastest and slowest walk in ms.
    bench/pyatspi_walk.py --desktop [walks]
        walks every application on the accessibility bus one after the
        other, after one untimed walk; prints one line per walk:
        "desktop walk <total ms> <process>=<ms>/<nodes> ..."."""
import statistics
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    sys.exit("pyatspi is missing: apt-get install python3-pyatspi")


def find_application(pid, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.get_process_id() == pid:
                return application
        time.sleep(0.2)
    return None


def walk(root):
    nodes = 0
    work = [root]
    while work:
        element = work.pop()
        nodes += 1
        element.getRole()
        try:
            element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            pass
        element.getState()
        work.extend(child for child in element if child is not None)
    return nodes


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return str(pid)


def walk_desktop(walks):
    applications = [a for a in pyatspi.Registry.getDesktop(0) if a is not None]
    names = [process_name(a.get_process_id()) for a in applications]
    # The first walk makes this process known to every application, as the
    # program under test is before it is timed.
    for application in applications:
        walk(application)
    for _ in range(walks):
        parts = []
        total = 0.0
        for name, application in zip(names, applications):
            start = time.perf_counter()
            nodes = walk(application)
            elapsed = (time.perf_counter() - start) * 1000
            total += elapsed
            parts.append(f"{name}={elapsed:.1f}/{nodes}")
        print(f"desktop walk {total:.1f} " + " ".join(parts), flush=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--desktop":
        walk_desktop(int(sys.argv[2]) if len(sys.argv) > 2 else 3)
        return
    walks = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    factory = subprocess.Popen(["gtk3-widget-factory"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        application = find_application(factory.pid)
        if application is None:
            sys.exit("gtk3-widget-factory did not register with the accessibility bus")
        # Let it finish drawing and settle, as the scan benchmark does.
        time.sleep(1.5)
        times = []
        for _ in range(walks):
            start = time.perf_counter()
            nodes = walk(application)
            times.append((time.perf_counter() - start) * 1000)
        print(f"pyatspi walk: {nodes} nodes, median {statistics.median(times):.1f} ms, "
              f"first {times[0]:.1f} ms, fastest {min(times):.1f} ms, slowest {max(times):.1f} ms "
              f"over {walks} walks", flush=True)
    finally:
        factory.terminate()
        factory.wait()


if __name__ == "__main__":
    main()
