#!/usr/bin/python3
"""The naive reference for the scan benchmark: a plain pyatspi walk of every
node of gtk3-widget-factory (role, extents and states of each node and its
children, one call at a time), timed by hand. Run inside the headless
desktop, next to build/scan_bench:

    scripts/headless-desktop.sh run -- bench/pyatspi_walk.py [walks]

Prints the node count and the median, first and slowest walk in ms."""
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


def main():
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
              f"first {times[0]:.1f} ms, slowest {max(times):.1f} ms over {walks} walks")
    finally:
        factory.terminate()
        factory.wait()


if __name__ == "__main__":
    main()
