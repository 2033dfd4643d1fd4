"""A small but real desktop notification server for end-to-end tests, on the test's private session
bus: it owns org.freedesktop.Notifications, answers the interface's methods, records every call, and
lets the test click a notification the way a desktop does (ActionInvoked, then NotificationClosed).
The same bus thread also records the launcher entry's Update signals that docks listen to, and, when
asked, plays the file manager (org.freedesktop.FileManager1), recording what it is asked to show."""
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import bus_service  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""
LAUNCHER_INTERFACE = "com.canonical.Unity.LauncherEntry"
FILE_MANAGER_NAME = "org.freedesktop.FileManager1"
FILE_MANAGER_PATH = "/org/freedesktop/FileManager1"
FILE_MANAGER_XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


class DesktopBus:
    """The notification server and the launcher listener, run by one GLib loop on a thread."""

    def __init__(self, address, capabilities=("actions", "body", "sound"), file_manager=False):
        self.file_manager = file_manager
        self.file_manager_calls = []  # {"method", "uris", "startup_id"}
        self.capabilities = list(capabilities)
        self.calls = []            # {"method": ..., plus its arguments}
        self.notifications = {}    # id -> the Notify call, while shown
        self.launcher_updates = []  # {"sender", "path", "app_uri", "properties"}
        self._next_id = 1
        self._changed = threading.Condition()
        self._thread = bus_service.BusThread(address, self._setup, "the notification server")

    # --- lifecycle ---------------------------------------------------------------------------------
    def start(self):
        self._thread.start()
        self._connection = self._thread.connection
        return self

    def stop(self):
        self._thread.stop(lambda: self._connection.signal_unsubscribe(self._launcher_subscription))

    def _setup(self, connection):
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML)
        connection.register_object(PATH, node.interfaces[0], self._on_call)
        self._launcher_subscription = connection.signal_subscribe(
            None, LAUNCHER_INTERFACE, "Update", None, None, Gio.DBusSignalFlags.NONE, self._on_launcher_update)
        bus_service.own_name(connection, NAME)
        if self.file_manager:
            info = Gio.DBusNodeInfo.new_for_xml(FILE_MANAGER_XML).interfaces[0]
            connection.register_object(FILE_MANAGER_PATH, info, self._on_file_manager_call)
            bus_service.own_name(connection, FILE_MANAGER_NAME)

    # --- the server --------------------------------------------------------------------------------
    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if method == "GetCapabilities":
            self._record({"method": method})
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("tarn-test-server", "tarn", "1.0", "1.2")))
        elif method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = args
            if replaces_id and replaces_id in self.notifications:
                notification_id = replaces_id
            else:
                notification_id = self._next_id
                self._next_id += 1
            call = {"method": method, "id": notification_id, "sender": sender, "app_name": app_name,
                    "replaces_id": replaces_id, "app_icon": app_icon, "summary": summary, "body": body,
                    "actions": list(actions), "hints": dict(hints), "expire_timeout": expire}
            self.notifications[notification_id] = call
            self._record(call)
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            (notification_id,) = args
            # Forgotten before the call is recorded: a test that saw the call sees it gone.
            closed = self.notifications.pop(notification_id, None) is not None
            self._record({"method": method, "id": notification_id})
            invocation.return_value(None)
            if closed:
                self._emit("NotificationClosed", GLib.Variant("(uu)", (notification_id, 3)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _on_file_manager_call(self, connection, sender, path, interface, method, parameters, invocation):
        uris, startup_id = parameters.unpack()
        with self._changed:
            self.file_manager_calls.append({"method": method, "uris": list(uris), "startup_id": startup_id})
            self._changed.notify_all()
        invocation.return_value(None)

    def _emit(self, signal, value):
        self._connection.emit_signal(None, PATH, NAME, signal, value)

    def _record(self, entry):
        with self._changed:
            self.calls.append(entry)
            self._changed.notify_all()

    def _on_launcher_update(self, connection, sender, path, interface, signal, parameters):
        app_uri, properties = parameters.unpack()
        with self._changed:
            self.launcher_updates.append({"sender": sender, "path": path, "app_uri": app_uri,
                                          "properties": dict(properties)})
            self._changed.notify_all()

    # --- for the test --------------------------------------------------------------------------------
    def click(self, notification_id, action="default", token=None):
        """What a desktop does when the user clicks a notification: the activation token (when
        given), the action, then the close."""
        def emit():
            if token is not None:
                self._emit("ActivationToken", GLib.Variant("(us)", (notification_id, token)))
            self._emit("ActionInvoked", GLib.Variant("(us)", (notification_id, action)))
            if self.notifications.pop(notification_id, None) is not None:
                self._emit("NotificationClosed", GLib.Variant("(uu)", (notification_id, 2)))
        self._thread.invoke(emit)

    def wait_for(self, predicate, what="calls", timeout=15):
        """Waits until predicate(list of recorded calls or launcher updates) gives something truthy."""
        return bus_service.wait_for(self._changed, lambda: predicate(list(getattr(self, what))),
                                    lambda: f"{what}: {getattr(self, what)}", timeout)

    def wait_for_call(self, method, predicate=lambda call: True, timeout=15):
        return self.wait_for(
            lambda calls: next((c for c in calls if c["method"] == method and predicate(c)), None), timeout=timeout)

    def wait_for_launcher_updates(self, count, timeout=15):
        """The first `count` Update signals, once that many have arrived."""
        return self.wait_for(lambda updates: updates[:count] if len(updates) >= count else None,
                             what="launcher_updates", timeout=timeout)

    def query_launcher(self, sender, path):
        reply = self._connection.call_sync(sender, path, LAUNCHER_INTERFACE, "Query", None,
                                           GLib.VariantType("(sa{sv})"), Gio.DBusCallFlags.NONE, 5000, None)
        app_uri, properties = reply.unpack()
        return app_uri, dict(properties)
