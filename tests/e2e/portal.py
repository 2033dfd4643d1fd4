"""Plays the desktop portal's GlobalShortcuts interface on the test's private session bus: owns
org.freedesktop.portal.Desktop, records CreateSession and BindShortcuts, answers each through a
Request object's Response signal as the real portal does, and lets the test press the bound shortcut
(Activated, then Deactivated). `refuse` answers every request with response 2 (failed)."""
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import bus_service  # noqa: E402

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.GlobalShortcuts"
INTERFACE_XML = """<node><interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession">
    <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
  </method>
  <method name="BindShortcuts">
    <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
    <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    <arg type="o" name="request_handle" direction="out"/>
  </method>
  <signal name="Activated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="Deactivated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""


def _sender_part(sender):
    return sender[1:].replace(".", "_")


class ShortcutPortal:
    def __init__(self, address, refuse=False):
        self.refuse = refuse
        self.calls = []  # {"method", "sender", ...the arguments}
        self.sessions = []  # (sender, session path)
        self._changed = threading.Condition()
        self._thread = bus_service.BusThread(address, self._setup, "the portal")
        self._thread.start()
        self._bus = self._thread.connection

    def _setup(self, connection):
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML)
        connection.register_object(PATH, node.interfaces[0], self._on_call, self._on_property, None)
        bus_service.own_name(connection, NAME)

    def stop(self):
        self._thread.stop()

    def _on_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if method == "CreateSession":
            (options,) = args
            session = f"{PATH}/session/{_sender_part(sender)}/{options.get('session_handle_token', 'none')}"
            self._record({"method": method, "sender": sender, "options": options})
            results = {"session_handle": GLib.Variant("s", session)}
            if not self.refuse:
                self.sessions.append((sender, session))
        elif method == "BindShortcuts":
            session, shortcuts, parent, options = args
            self._record({"method": method, "sender": sender, "session": session, "shortcuts": shortcuts,
                          "options": options})
            bound = [(shortcut_id, {"description": GLib.Variant("s", properties.get("description", "")),
                                    "trigger_description": GLib.Variant("s", properties.get("preferred_trigger", ""))})
                     for shortcut_id, properties in shortcuts]
            results = {"shortcuts": GLib.Variant("a(sa{sv})", bound)}
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        request = f"{PATH}/request/{_sender_part(sender)}/{args[-1].get('handle_token', 'none')}"
        invocation.return_value(GLib.Variant("(o)", (request,)))
        # The answer comes later, as a signal on the request object, to the caller alone.
        response = 2 if self.refuse else 0
        self._bus.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                              GLib.Variant("(ua{sv})", (response, {} if self.refuse else results)))

    def _record(self, entry):
        with self._changed:
            self.calls.append(entry)
            self._changed.notify_all()

    # --- for the test --------------------------------------------------------------------------------
    def wait_for_call(self, method, timeout=15):
        return bus_service.wait_for(self._changed, lambda: next((c for c in self.calls if c["method"] == method), None),
                                    lambda: f"no {method}; calls: {self.calls}", timeout)

    def press(self, shortcut_id, hold=0.05):
        """The user presses the bound shortcut and lets it go after `hold` seconds."""
        sender, session = self.sessions[-1]
        for signal in ("Activated", "Deactivated"):
            value = GLib.Variant("(osta{sv})", (session, shortcut_id, int(time.time() * 1000), {}))
            self._thread.invoke(lambda s=signal, v=value: self._bus.emit_signal(sender, PATH, INTERFACE, s, v))
            if signal == "Activated":
                time.sleep(hold)
