"""Plays the desktop's tray host: owns org.kde.StatusNotifierWatcher on the private session bus,
records the items that register, reads their menus and clicks them as a panel would."""
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


class TrayHost:
    def __init__(self, bus_address):
        self.items = []
        self._lock = threading.Condition()
        self.context = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.context, False)
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(bus_address,), daemon=True)
        self.thread.start()
        if not self.ready.wait(10):
            raise RuntimeError("the tray host did not start")

    def _run(self, bus_address):
        self.context.push_thread_default()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", info.interfaces[0], self._call, self._get, None)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)
        self.ready.set()
        self.loop.run()

    def _call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            with self._lock:
                self.items.append(params.unpack()[0])
                self._lock.notify_all()
        invocation.return_value(None)

    def _get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def stop(self):
        # Closing the connection gives the watcher name back to the bus for the next test's host.
        self.bus.close_sync(None)
        self.loop.quit()
        self.thread.join(5)

    # --- the panel's side ---------------------------------------------------------------------------
    def _has_owner(self, name):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE,
                                   5000, None)
        return reply.unpack()[0]

    def live_items(self):
        with self._lock:
            items = list(self.items)
        return [item for item in items if self._has_owner(item)]

    def wait_for_item(self, timeout=15, with_menu=True):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for item in self.live_items():
                try:
                    if not with_menu or self.menu(item):
                        return item
                except GLib.Error:
                    pass  # an item going away while it is asked

            time.sleep(0.1)
        raise AssertionError(f"no tray item registered within {timeout}s (saw {self.items})")

    def call(self, name, path, interface, method, args, reply_type=None):
        return self.bus.call_sync(name, path, interface, method, args,
                                  GLib.VariantType.new(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def property(self, item, name):
        reply = self.call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")
        return reply.unpack()[0]

    def menu(self, item):
        """[(id, label)] of the item's menu, as a panel reads it."""
        reply = self.call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, (root_id, root_props, children) = reply.unpack()
        return [(child[0], child[1].get("label")) for child in children]

    def click_menu(self, item, label, group=False):
        for item_id, item_label in self.menu(item):
            if item_label == label:
                if group:
                    self.call(item, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                              GLib.Variant("(a(isvu))", ([(item_id, "clicked", GLib.Variant("s", ""), 0)],)))
                else:
                    self.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)))
                return
        raise AssertionError(f"no menu item {label!r} in {self.menu(item)}")

    def activate(self, item, token=None):
        """A left click; a host on Wayland hands the item an activation token first."""
        if token is not None:
            self.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
                      GLib.Variant("(s)", (token,)))
        self.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))
