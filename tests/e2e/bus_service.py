"""What the desktop services the tests play share: their own connection to the private session bus,
and a well-known name owned at once or not at all."""
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def own_name(connection, name):
    """Owns `name` now, without queueing; raises when another owns it."""
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] != 1:
        raise RuntimeError(f"could not own {name}: {reply.unpack()}")


class BusThread:
    """A connection of its own and a GLib loop on a thread of its own, where a played service's
    handlers run. `setup(connection)` runs on that thread first; what it raises, `start` raises."""

    def __init__(self, address, setup, what):
        self.address = address
        self._setup = setup
        self._what = what
        self._ready = threading.Event()
        self._failure = None
        self.connection = None
        self.loop = None
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        if not self._ready.wait(10) or self._failure:
            raise RuntimeError(f"{self._what} did not start: {self._failure}")

    def _run(self):
        self.context = GLib.MainContext.new()
        self.context.push_thread_default()
        try:
            self.connection = connect(self.address)
            self._setup(self.connection)
        except Exception as failure:  # reported to start()
            self._failure = failure
            self._ready.set()
            return
        self.loop = GLib.MainLoop.new(self.context, False)
        self._ready.set()
        self.loop.run()

    def invoke(self, work):
        """Runs work() on the service's thread."""
        def once():
            work()
            return False
        self.context.invoke_full(GLib.PRIORITY_DEFAULT, once)

    def stop(self, before_close=None):
        """Runs before_close() on the thread, closes the connection and ends the loop."""
        if not self.loop:
            return

        def shutdown():
            if before_close:
                before_close()
            self.connection.close_sync(None)
            self.loop.quit()
        self.invoke(shutdown)
        self._thread.join(5)


def wait_for(changed, answer, describe, timeout):
    """Waits under the condition `changed` until answer() gives something truthy, and gives it."""
    deadline = time.time() + timeout
    with changed:
        while True:
            found = answer()
            if found:
                return found
            remaining = deadline - time.time()
            if remaining <= 0:
                raise AssertionError(f"timed out waiting; {describe()}")
            changed.wait(remaining)
