#!/usr/bin/python3
"""WebKitGTK 4.1 driver for the page-script tests.

Reads one JSON command per line on stdin, writes one JSON line per reply or
event on stdout. Each view is a real WebKitWebView in its own GtkWindow on the
X display given by $DISPLAY (the harness starts a private Xvfb). The injected
scripts are WebKitUserScripts with the frame scope the caller asks for, the
recording bridge reports through a script message handler, and keyboard and
mouse input is synthesised as X events sent to the view's window, so the page
sees trusted events that went through GTK and WebKit's own input path.

Commands (all carry "id"; replies are {"id", "ok": true, "value"} or
{"id", "ok": false, "error"}):
  open   {url, scripts: [{source, allFrames}], width, height, settings}
  eval   {view, body, args}   body is an async function body; its awaited
                              return value is sent back as JSON
  key    {view, key, mods, phase}   key: a DOM key name or one character;
                                   mods: a GdkModifierType mask;
                                   phase: "down", "up" or "press"
  load   {view, url}  reload {view}   reply when the load has finished
  mouse  {view, x, y, button, phase, mods}  phase: "down", "up" or "click"
  focus  {view}
  close  {view}
Events (no "id"): {"event": "record"|"download"|"newWindow"|"contextMenu"|
  "loadFinished", "view", ...}.
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, GLib, Gtk, WebKit2  # noqa: E402

OUT = sys.stdout
views = {}
next_view = [1]


def send(obj):
    OUT.write(json.dumps(obj) + "\n")
    OUT.flush()


def reply(cid, value=None, error=None):
    if error is None:
        send({"id": cid, "ok": True, "value": value})
    else:
        send({"id": cid, "ok": False, "error": str(error)})


class View:
    def __init__(self, vid, opts, related=None):
        self.vid = vid
        self.pending_load = []
        self.popups = []
        self.input_sent = 0
        self.input_seen = 0
        self.input_waiters = []
        manager = WebKit2.UserContentManager()
        manager.register_script_message_handler("tarnTest")
        manager.connect("script-message-received::tarnTest", self.on_message)
        for script in opts.get("scripts", []):
            frames = (WebKit2.UserContentInjectedFrames.ALL_FRAMES if script.get("allFrames")
                      else WebKit2.UserContentInjectedFrames.TOP_FRAME)
            manager.add_script(WebKit2.UserScript.new(
                script["source"], frames, WebKit2.UserScriptInjectionTime.START, None, None))
        if related is not None:
            self.view = WebKit2.WebView(related_view=related, user_content_manager=manager)
        else:
            self.view = WebKit2.WebView(user_content_manager=manager, is_ephemeral=True)
        settings = self.view.get_settings()
        settings.set_javascript_can_open_windows_automatically(True)
        settings.set_enable_developer_extras(False)
        settings.set_enable_write_console_messages_to_stdout(False)
        for name, value in (opts.get("settings") or {}).items():
            settings.set_property(name, value)
        self.view.connect("load-changed", self.on_load_changed)
        self.view.connect("create", self.on_create)
        self.view.connect("context-menu", self.on_context_menu)
        self.view.connect("decide-policy", self.on_decide_policy)
        self.window = Gtk.Window()
        self.window.set_default_size(opts.get("width", 1000), opts.get("height", 700))
        self.window.move(0, 0)
        self.window.add(self.view)
        self.window.show_all()
        self.window.present()
        self.view.grab_focus()

    def on_message(self, _manager, result):
        try:
            data = json.loads(result.get_js_value().to_json(0))
        except Exception as error:  # a malformed record still shows up
            data = {"kind": "bad-record", "error": str(error)}
        if data.get("kind") == "input":
            self.input_seen += 1
            waiting, self.input_waiters = self.input_waiters, []
            for waiter in waiting:
                waiter()
            return
        send({"event": "record", "view": self.vid, "data": data})

    def on_load_changed(self, view, load_event):
        if load_event == WebKit2.LoadEvent.FINISHED:
            send({"event": "loadFinished", "view": self.vid, "url": view.get_uri()})
            waiting, self.pending_load = self.pending_load, []
            for cid in waiting:
                reply(cid, {"view": self.vid, "url": view.get_uri()})

    def on_create(self, view, action):
        request = action.get_request()
        url = request.get_uri() if request else ""
        send({"event": "newWindow", "view": self.vid, "url": url})
        vid = "popup-%d" % next_view[0]
        next_view[0] += 1
        popup = View(vid, {"scripts": []}, related=view)
        views[vid] = popup
        self.popups.append(vid)
        return popup.view

    def on_context_menu(self, _view, menu, _event, _hit):
        # The engine's own menu would grab the pointer under Xvfb; report it and let the
        # engine go on with an empty menu, which it does not show.
        # An empty menu is not shown, so only a menu with items counts as the engine's own.
        if menu.get_n_items() > 0:
            send({"event": "contextMenu", "view": self.vid, "items": menu.get_n_items()})
            menu.remove_all()
        return False

    def on_decide_policy(self, _view, decision, kind):
        if kind == WebKit2.PolicyDecisionType.RESPONSE and not decision.is_mime_type_supported():
            decision.download()
            return True
        return False

    def close(self):
        for vid in self.popups:
            popup = views.pop(vid, None)
            if popup is not None:
                popup.close()
        self.window.destroy()


def on_download_started(_context, download):
    view = download.get_web_view()
    vid = next((k for k, v in views.items() if v.view == view), None)
    request = download.get_request()
    url = request.get_uri() if request else ""

    def decide(dl, suggested):
        send({"event": "download", "view": vid, "url": url, "suggestedFilename": suggested})
        dl.cancel()
        return True

    download.connect("decide-destination", decide)


def gdk_window_of(view):
    return view.view.get_window()


KEY_NAMES = {
    "Control": "Control_L", "Shift": "Shift_L", "Alt": "Alt_L", "Meta": "Meta_L",
    "Enter": "Return", "ArrowUp": "Up", "ArrowDown": "Down", "ArrowLeft": "Left",
    "ArrowRight": "Right", " ": "space",
}


def keyval_of(name):
    if name in KEY_NAMES:
        return Gdk.keyval_from_name(KEY_NAMES[name])
    if len(name) == 1:
        return Gdk.unicode_to_keyval(ord(name))
    keyval = Gdk.keyval_from_name(name)
    if keyval in (0, 0xFFFFFF):
        raise ValueError("unknown key " + name)
    return keyval


def do_key(view, cmd):
    window = view.window.get_window()
    keyval = keyval_of(cmd["key"])
    mods = Gdk.ModifierType(cmd.get("mods", 0))
    phase = cmd.get("phase", "press")
    ok = True
    if phase in ("down", "press"):
        ok &= Gdk.test_simulate_key(window, -1, -1, keyval, mods, Gdk.EventType.KEY_PRESS)
        view.input_sent += 1
    if phase in ("up", "press"):
        ok &= Gdk.test_simulate_key(window, -1, -1, keyval, mods, Gdk.EventType.KEY_RELEASE)
        view.input_sent += 1
    return ok


def do_mouse(view, cmd):
    window = view.view.get_window()
    x, y = int(cmd["x"]), int(cmd["y"])
    button = cmd.get("button", 1)
    mods = Gdk.ModifierType(cmd.get("mods", 0))
    phase = cmd.get("phase", "click")
    # Synthesised events carry time 0, so GDK and WebKit would count every press at the
    # same spot as a further click of a multi-click; the double-click time decides instead.
    double_click_time = 400 if cmd.get("repeatClick") else 0
    Gtk.Settings.get_default().set_property("gtk-double-click-time", double_click_time)
    Gdk.Display.get_default().set_double_click_time(double_click_time)
    ok = True
    if phase in ("down", "click"):
        ok &= Gdk.test_simulate_button(window, x, y, button, mods, Gdk.EventType.BUTTON_PRESS)
        view.input_sent += 1
    if phase in ("up", "click"):
        release_mods = mods | {1: Gdk.ModifierType.BUTTON1_MASK, 2: Gdk.ModifierType.BUTTON2_MASK,
                               3: Gdk.ModifierType.BUTTON3_MASK}.get(button, 0)
        ok &= Gdk.test_simulate_button(window, x, y, button, release_mods, Gdk.EventType.BUTTON_RELEASE)
        view.input_sent += 1
    return ok


def settle_input(view, done, delay=0):
    """Calls done once the page has seen the input sent so far.

    Every key or button event sent yields one trusted keydown, keyup, mousedown or
    mouseup in some frame of the page, which the harness's prelude reports. WebKit keeps
    key and mouse events in separate queues to the web process, so without this wait a
    test's mixed input could reach the page out of order. Input that produces no DOM
    event (a press outside any document) is given up on after a second.
    """
    target = view.input_sent
    state = {"done": False}

    def finish():
        if state["done"]:
            return False
        state["done"] = True
        if delay:
            GLib.timeout_add(delay, lambda: done() and False)
        else:
            done()
        return False

    def check():
        if view.input_seen >= target:
            finish()
        elif not state["done"]:
            view.input_waiters.append(check)

    GLib.timeout_add(1000, finish)
    check()


def handle(cmd):
    cid = cmd.get("id")
    op = cmd.get("op")
    try:
        if op == "open":
            vid = cmd["view"]
            view = View(vid, cmd)
            views[vid] = view
            view.pending_load.append(cid)
            view.view.load_uri(cmd["url"])
            return
        view = views.get(cmd.get("view"))
        if view is None and op != "quit":
            raise ValueError("no such view")
        if op == "eval":
            def done(source, result):
                try:
                    value = source.call_async_javascript_function_finish(result)
                    text = value.to_json(0) if value is not None else None
                    reply(cid, None if text in (None, "undefined") else json.loads(text))
                except GLib.Error as error:
                    reply(cid, error=error.message)
                except Exception as error:
                    reply(cid, error=error)
            body = "const args = " + json.dumps(cmd.get("args") or []) + ";\n" + cmd["body"]
            view.view.call_async_javascript_function(body, -1, None, None, None, None, done)
            return
        if op in ("load", "reload"):
            view.pending_load.append(cid)
            if op == "load":
                view.view.load_uri(cmd["url"])
            else:
                view.view.reload()
        elif op == "key":
            ok = do_key(view, cmd)
            settle_input(view, lambda: reply(cid, ok))
        elif op == "mouse":
            # WebKit drops input that arrives while it is still handling a context-menu
            # request: a secondary click gets a moment more.
            delay = 150 if cmd.get("button") == 3 else 0
            if cmd.get("phase", "click") == "click":
                ok = do_mouse(view, dict(cmd, phase="down"))
                settle_input(view, lambda: (do_mouse(view, dict(cmd, phase="up")),
                                            settle_input(view, lambda: reply(cid, ok), delay)))
            else:
                ok = do_mouse(view, cmd)
                settle_input(view, lambda: reply(cid, ok), delay)
        elif op == "focus":
            view.window.present()
            view.view.grab_focus()
            reply(cid, True)
        elif op == "close":
            view.close()
            del views[cmd["view"]]
            reply(cid, True)
        elif op == "quit":
            reply(cid, True)
            Gtk.main_quit()
        else:
            raise ValueError("unknown op " + str(op))
    except Exception as error:
        reply(cid, error=error)


buffer = [b""]


def on_stdin(channel, condition):
    if condition & (GLib.IOCondition.HUP | GLib.IOCondition.ERR):
        data = os.read(channel.unix_get_fd(), 65536)
        if not data:
            Gtk.main_quit()
            return False
    else:
        data = os.read(channel.unix_get_fd(), 65536)
        if not data:
            Gtk.main_quit()
            return False
    buffer[0] += data
    while b"\n" in buffer[0]:
        line, buffer[0] = buffer[0].split(b"\n", 1)
        if line.strip():
            handle(json.loads(line))
    return True


def main():
    Gtk.init(None)
    WebKit2.WebContext.get_default().connect("download-started", on_download_started)
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR, on_stdin)
    send({"event": "ready"})
    Gtk.main()


if __name__ == "__main__":
    main()
