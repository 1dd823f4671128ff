#!/usr/bin/python3
"""Reads a widget of a running application over AT-SPI, for the end-to-end
tests, which must check what a press did without trusting the program that
pressed.

  atspi_probe.py checked <pid> <x> <y>  prints "checked" or "unchecked": the
                                        showing check box at that screen point
  atspi_probe.py text <pid> <x> <y>     prints the text of the showing entry
                                        at that screen point

Exits 1 when the application or the widget is not found.
"""
import sys

import pyatspi

ROLES = {
    "checked": {pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON},
    "text": {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON},
}


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def smallest_at(root, roles, x, y):
    """The smallest showing element of one of `roles` whose extents hold (x, y)."""
    best, best_area = None, None
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            states = node.getState()
            if not states.contains(pyatspi.STATE_SHOWING) and node is not root:
                continue
            if node.getRole() in roles:
                e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if e.x <= x < e.x + e.width and e.y <= y < e.y + e.height:
                    area = e.width * e.height
                    if best is None or area < best_area:
                        best, best_area = node, area
            stack.extend(child for child in node if child is not None)
        except Exception:
            continue
    return best


def main(argv):
    if len(argv) != 5 or argv[1] not in ROLES:
        print(__doc__, file=sys.stderr)
        return 2
    what, pid, x, y = argv[1], int(argv[2]), float(argv[3]), float(argv[4])
    app = application(pid)
    if app is None:
        return 1
    node = smallest_at(app, ROLES[what], x, y)
    if node is None:
        return 1
    if what == "checked":
        print("checked" if node.getState().contains(pyatspi.STATE_CHECKED) else "unchecked")
    else:
        text = node.queryText()
        print(text.getText(0, text.characterCount))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
