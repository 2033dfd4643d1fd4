"""What the program shows, read as assistive technologies read it: an accessibility bus on the test
desktop's session bus, and the programs' accessible trees on it.

Run as a script (with AT_SPI_BUS_ADDRESS set) with a process id it prints the program's accessible
tree, one JSON object a line: role, name, whether the object is showing, and
its place in its window; with a role and a name after the id it presses that object.
"""
import json
import os
import subprocess
import sys
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class AccessibilityBus:
    """The accessibility bus of the test desktop, started once; programs started with `app_env`
    register their accessible trees on it."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.launcher = subprocess.Popen([LAUNCHER], env=desktop.full_env(), stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        self.address = self._wait_for_address()

    def _wait_for_address(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            reply = subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply=literal",
                                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.desktop.full_env(),
                                   capture_output=True, text=True)
            if reply.returncode == 0 and reply.stdout.strip():
                return reply.stdout.strip()
            time.sleep(0.2)
        raise AssertionError("the accessibility bus did not start")

    def app_env(self):
        """What a program's environment needs to publish its tree here (the desktop turns it off)."""
        return {"NO_AT_BRIDGE": None, "GTK_A11Y": None, "AT_SPI_BUS_ADDRESS": self.address}

    def tree(self, pid):
        """The accessible objects of the program with process id `pid`."""
        out = subprocess.run([sys.executable, __file__, str(pid)], capture_output=True, text=True, timeout=60,
                             env={**self.desktop.full_env(), "AT_SPI_BUS_ADDRESS": self.address})
        return [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]

    def press(self, pid, role, name):
        """Runs the default action (a click) of the program's showing object of that role and name."""
        out = subprocess.run([sys.executable, __file__, str(pid), role, name], capture_output=True, text=True,
                             timeout=60, env={**self.desktop.full_env(), "AT_SPI_BUS_ADDRESS": self.address})
        return "pressed" in out.stdout

    def stop(self):
        self.launcher.terminate()
        try:
            self.launcher.wait(5)
        except subprocess.TimeoutExpired:
            self.launcher.kill()


def _walk_program(pid, visit):
    """Calls `visit(node, states)` on each accessible object of the program with that process id."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def walk(node, depth):
        if node is None or depth > 60:
            return
        try:
            states = node.get_state_set()
            count = node.get_child_count()
        except Exception:  # an object that went away while it was read
            return
        visit(Atspi, node, states)
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
            except Exception:
                continue
            walk(child, depth + 1)

    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is not None and application.get_process_id() == pid:
                walk(application, 0)
        except Exception:
            continue


def _print_tree(pid):
    def visit(Atspi, node, states):
        entry = {"role": node.get_role_name(), "name": node.get_name() or "",
                 "showing": states.contains(Atspi.StateType.SHOWING)}
        # Not every object has a place on the screen; asking one that has none makes the
        # program's accessibility bridge complain.
        component = node.get_component_iface()
        if component is not None:
            extents = component.get_extents(Atspi.CoordType.WINDOW)
            entry.update(x=extents.x, y=extents.y, width=extents.width, height=extents.height)
        print(json.dumps(entry), flush=True)

    _walk_program(pid, visit)


def _press(pid, role, name):
    pressed = []

    def visit(Atspi, node, states):
        if pressed or node.get_role_name() != role or node.get_name() != name:
            return
        if states.contains(Atspi.StateType.SHOWING) and node.do_action(0):
            pressed.append(node)
            print("pressed", flush=True)

    _walk_program(pid, visit)


if __name__ == "__main__":
    if len(sys.argv) == 4:
        _press(int(sys.argv[1]), sys.argv[2], sys.argv[3])
    else:
        _print_tree(int(sys.argv[1]))
