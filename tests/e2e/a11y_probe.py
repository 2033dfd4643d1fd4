"""Reads what a program shows in its native widgets through the accessibility bus, as a screen
reader does: `python3 a11y_probe.py PID` prints one JSON list of the labels and buttons of that
process's windows that are showing, with their texts and screen rectangles. Run it with the
desktop's DISPLAY and session bus in its environment; the page inside a web view is left out."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

WANTED = {"label", "push button", "progress bar"}
MAX_NODES = 2000


def walk(node, found, seen):
    if node is None or seen[0] > MAX_NODES:
        return
    seen[0] += 1
    role = node.get_role_name()
    if "document" in role or role == "internal frame":
        return
    if role != "application" and not node.get_state_set().contains(Atspi.StateType.SHOWING):
        return
    if role in WANTED:
        extents = node.get_extents(Atspi.CoordType.SCREEN)
        entry = {"role": role, "name": node.get_name() or "", "x": extents.x, "y": extents.y,
                 "width": extents.width, "height": extents.height}
        if role == "progress bar":
            entry["value"] = node.get_current_value()
        found.append(entry)
    for index in range(node.get_child_count()):
        walk(node.get_child_at_index(index), found, seen)


def main(pid):
    Atspi.set_timeout(5000, 10000)
    desktop = Atspi.get_desktop(0)
    found = []
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is None or app.get_process_id() != pid:
                continue
            walk(app, found, [0])
        except gi.repository.GLib.Error:
            continue
    print(json.dumps(found))


if __name__ == "__main__":
    main(int(sys.argv[1]))
