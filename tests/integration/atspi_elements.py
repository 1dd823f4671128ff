#!/usr/bin/python3
"""Lists the showing, enabled elements of a running application over AT-SPI, for the
desktop tests, which compare the labels a scan shows with what the
application itself reports.

  atspi_elements.py <pid> [<role name>...]

One line per element that is showing, enabled and sensitive (of the given
roles, when given), in tree order: its role name, its screen extents and its name, tab-separated:
  push button<TAB>40<TAB>60<TAB>120<TAB>40<TAB>Count
Exits 1 when the application is not on the bus.
"""
import sys

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    app = application(int(argv[1]))
    if app is None:
        return 1
    roles = set(argv[2:])
    stack = [app]
    while stack:
        node = stack.pop()
        try:
            states = node.getState()
            if node is not app and not states.contains(pyatspi.STATE_SHOWING):
                continue
            role = node.getRoleName()
            enabled = states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE)
            if node is not app and enabled and (not roles or role in roles):
                e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(f"{role}\t{e.x}\t{e.y}\t{e.width}\t{e.height}\t{node.name or ''}")
            stack.extend(reversed([child for child in node if child is not None]))
        except Exception:
            continue
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
