"""Notifications and the badge on the desktop: a page's notification reaches the desktop's
notification server with its texts and sound hints, a click on it comes back to the page and brings
the window forward, closing withdraws it, and the badge commands reach the launcher entry that docks
listen to."""
import collections
import json
import subprocess
import time

import pytest

from desktop import SESSIONS
from notification_server import DesktopBus
from tarn import DEFAULT_IDENTITY, site_config, wait_until

PAGE = """<html><head><title>Notify</title></head><body><h1>notify</h1>
<script>
function report(value) { return fetch('/report', {method: 'POST', body: JSON.stringify(value)}); }
async function call(command, args) {
  try { return {ok: await window.__VELD__.core.invoke(command, args)}; }
  catch (error) { return {error: String(error)}; }
}
window.__tarnNotificationClick = (id) => report({tag: 'click', id: id});
setInterval(async () => {
  const response = await fetch('/step');
  const code = await response.text();
  if (code) (0, eval)(code);
}, 100);
</script></body></html>"""


class Page:
    """The test page, driven one step at a time; each call's outcome comes back as a report."""

    def __init__(self, server):
        self.server = server
        self.steps = collections.deque()
        server.page("/", PAGE)
        server.routes["/step"] = self._next_step
        self.serial = 0

    def _next_step(self, handler):
        body = self.steps.popleft() if self.steps else ""
        handler._send(200, "text/javascript", body.encode())

    def call(self, command, args=None):
        self.serial += 1
        tag = f"call-{self.serial}"
        self.steps.append(f"(async () => report({{tag: {json.dumps(tag)}, "
                          f"result: await call({json.dumps(command)}, {json.dumps(args or {})})}}))()")
        return self.server.wait_for_report(lambda r: isinstance(r, dict) and r.get("tag") == tag)["result"]


def notification(id, title="Title", body="Body", icon="", **extra):
    return {"params": {"id": id, "title": title, "body": body, "icon": icon, **extra}}


@pytest.fixture
def desktop_bus(desktop):
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield bus
    bus.stop()


def start_app(tarn, server, title="Notify"):
    """The app on the test page, and its window where the session lets the test find it (X11)."""
    page = Page(server)
    tarn.pack(site_config(server.origin + "/", title=title))
    tarn.start()
    window = tarn.wait_for_window(title) if tarn.desktop.session == "x11" else None
    return page, window


def net_wm_state(tarn, window):
    return subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], env=tarn.desktop.full_env(),
                          capture_output=True, text=True).stdout


@pytest.mark.parametrize("desktop", SESSIONS, indirect=True)
def test_notification_reaches_the_server_with_its_texts_and_sound(tarn, server, desktop_bus):
    page, _ = start_app(tarn, server)

    loud = page.call("send_notification", notification("tarn-1-abc", title="New mail", body="From: Ann\nHi",
                                                       icon="https://127.0.0.1/icon.png"))
    assert loud == {"ok": {"nativeClick": True, "suppressed": False}}
    silent = page.call("send_notification", notification("tarn-2-def", title="", body="", silent=True))
    assert silent == {"ok": {"nativeClick": True, "suppressed": False}}

    first = desktop_bus.wait_for_call("Notify", lambda c: c["summary"] == "New mail")
    assert first["body"] == "From: Ann\nHi"
    assert first["app_icon"] == "https://127.0.0.1/icon.png"
    assert first["app_name"] == DEFAULT_IDENTITY["productName"]
    assert first["actions"][0] == "default"
    assert first["hints"]["desktop-entry"] == DEFAULT_IDENTITY["identifier"]
    assert first["hints"]["sound-name"]
    assert "suppress-sound" not in first["hints"]

    second = desktop_bus.wait_for_call("Notify", lambda c: c["id"] != first["id"])
    assert (second["summary"], second["body"], second["app_icon"]) == ("", "", "")
    assert second["hints"]["suppress-sound"] is True
    assert "sound-name" not in second["hints"]
    # The desktop was asked what it can do before anything was shown.
    assert desktop_bus.calls[0]["method"] == "GetCapabilities"


def test_refused_ids_and_arguments_never_reach_the_server(tarn, server, desktop_bus):
    page, _ = start_app(tarn, server)
    cases = [
        ("send_notification", notification("x" * 65), "Notification id must be 1-64 characters"),
        ("send_notification", notification(""), "Notification id must be 1-64 characters"),
        ("send_notification", notification("a.b"), "Notification id must be alphanumeric, '-' or '_'"),
        ("send_notification", notification("caf\u00e9"), "Notification id must be alphanumeric, '-' or '_'"),
        ("close_notification", {"id": "with space"}, "Notification id must be alphanumeric, '-' or '_'"),
    ]
    for command, args, expected in cases:
        assert page.call(command, args) == {"error": expected}, args
    missing_body = page.call("send_notification", {"params": {"id": "ok", "title": "t", "icon": ""}})
    assert missing_body["error"].startswith("invalid args `params` for command `send_notification`: ")
    # A well-formed id that was never shown closes without complaint.
    assert page.call("close_notification", {"id": "x" * 64}) == {"ok": None}
    assert page.call("send_notification", notification("x" * 64, title="last")) == {
        "ok": {"nativeClick": True, "suppressed": False}}
    desktop_bus.wait_for_call("Notify", lambda c: c["summary"] == "last")
    assert [c["summary"] for c in desktop_bus.calls if c["method"] == "Notify"] == ["last"]


def test_click_reaches_the_page_and_brings_the_window_forward(tarn, server, desktop_bus):
    page, window = start_app(tarn, server)
    assert page.call("send_notification", notification("tarn-1-click"))["ok"]["nativeClick"] is True
    shown = desktop_bus.wait_for_call("Notify")

    tarn.xdotool("windowminimize", str(window))
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(tarn, window), message="window minimised")

    desktop_bus.click(shown["id"])
    clicked = server.wait_for_report(lambda r: isinstance(r, dict) and r.get("tag") == "click")
    assert clicked["id"] == "tarn-1-click"
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in net_wm_state(tarn, window), message="window restored")
    wait_until(lambda: tarn.xdotool("getactivewindow").stdout.strip() == str(window), message="window focused")

    # Another action key than the click on the notification itself is not a click. The server's
    # signals arrive in order, so once the later click is reported the earlier action was handled.
    assert page.call("send_notification", notification("tarn-2-other"))["ok"]
    assert page.call("send_notification", notification("tarn-3-last"))["ok"]
    other = desktop_bus.wait_for_call("Notify", lambda c: c["id"] not in (shown["id"],))
    last = desktop_bus.wait_for_call("Notify", lambda c: c["id"] not in (shown["id"], other["id"]))
    desktop_bus.click(other["id"], action="reply")
    desktop_bus.click(last["id"])
    server.wait_for_report(lambda r: isinstance(r, dict) and r.get("tag") == "click" and r["id"] == "tarn-3-last")
    time.sleep(0.3)
    assert [r["id"] for r in server.reports if isinstance(r, dict) and r.get("tag") == "click"] == \
        ["tarn-1-click", "tarn-3-last"]


def test_close_withdraws_a_shown_notification(tarn, server, desktop_bus):
    page, _ = start_app(tarn, server)
    assert page.call("send_notification", notification("tarn-1-close", title="to close"))["ok"]
    shown = desktop_bus.wait_for_call("Notify", lambda c: c["summary"] == "to close")
    assert page.call("close_notification", {"id": "tarn-1-close"}) == {"ok": None}
    desktop_bus.wait_for_call("CloseNotification", lambda c: c["id"] == shown["id"])
    assert shown["id"] not in desktop_bus.notifications

    # Sent again under the same id after the close: a new notification, not a replacement.
    assert page.call("send_notification", notification("tarn-1-close", title="again"))["ok"]
    again = desktop_bus.wait_for_call("Notify", lambda c: c["summary"] == "again")
    assert again["replaces_id"] == 0


def test_server_without_actions_gets_no_actions_and_the_page_no_native_click(tarn, server, desktop):
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"], capabilities=("body",)).start()
    try:
        page, _ = start_app(tarn, server)
        assert page.call("send_notification", notification("tarn-1-plain")) == {
            "ok": {"nativeClick": False, "suppressed": False}}
        assert bus.wait_for_call("Notify")["actions"] == []
        # Withdrawing still works without actions.
        assert page.call("close_notification", {"id": "tarn-1-plain"}) == {"ok": None}
        bus.wait_for_call("CloseNotification")
    finally:
        bus.stop()


@pytest.mark.parametrize("capabilities, shown", [
    (("body", "body-markup"), "a&lt;b &amp; c &lt;i&gt;&gt; &apos;x&apos; &quot;y&quot;"),
    (("body",), "a<b & c <i>> 'x' \"y\""),
])
def test_the_body_is_text_whether_or_not_the_server_reads_markup(tarn, server, desktop, capabilities, shown):
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"], capabilities=capabilities).start()
    try:
        page, _ = start_app(tarn, server)
        body = "a<b & c <i>> 'x' \"y\""
        assert page.call("send_notification", notification("tarn-1-markup", body=body))["ok"]
        assert bus.wait_for_call("Notify")["body"] == shown
    finally:
        bus.stop()


def test_without_a_notification_server_the_page_gets_the_failure(tarn, server):
    page, _ = start_app(tarn, server)
    result = page.call("send_notification", notification("tarn-1-lost"))
    assert result["error"].startswith("Failed to show notification: ")
    assert "org.freedesktop.Notifications" in result["error"]


@pytest.mark.parametrize("desktop", SESSIONS, indirect=True)
def test_badge_commands_reach_the_launcher_entry(tarn, server, desktop_bus):
    page, _ = start_app(tarn, server)
    steps = [
        ("set_dock_badge", {"count": 5}, (5, True)),
        ("increment_dock_badge", {}, (6, True)),
        ("set_dock_badge_label", {"label": " 12 "}, (12, True)),
        ("set_dock_badge_label", {"label": "\u2022"}, (0, False)),
        ("increment_dock_badge", {}, (1, True)),  # the label did not enter the count
        ("set_dock_badge", {"count": 100000}, (0, False)),
        ("increment_dock_badge", {}, (1, True)),
        ("clear_dock_badge", {}, (0, False)),
        ("set_dock_badge", {}, (0, False)),
        ("set_dock_badge", {"count": 7}, (7, True)),
    ]
    for command, args, _ in steps:
        assert page.call(command, args) == {"ok": None}, (command, args)
    refused = page.call("set_dock_badge_label", {"label": "x" * 17})
    assert refused == {"error": "Badge label must be 16 characters or fewer"}
    fractional = page.call("set_dock_badge", {"count": 1.5})
    assert fractional["error"].startswith("invalid args `count` for command `set_dock_badge`: ")

    updates = desktop_bus.wait_for_launcher_updates(len(steps))
    app_uri = "application://" + DEFAULT_IDENTITY["identifier"] + ".desktop"
    assert {u["app_uri"] for u in updates} == {app_uri}
    assert [(u["properties"]["count"], u["properties"]["count-visible"]) for u in updates] == \
        [expected for _, _, expected in steps]
    # The refused label changed nothing on screen, and a dock that starts now learns the badge.
    time.sleep(0.5)
    assert len(desktop_bus.launcher_updates) == len(steps)
    uri, properties = desktop_bus.query_launcher(updates[-1]["sender"], updates[-1]["path"])
    assert uri == app_uri
    assert (properties["count"], properties["count-visible"]) == (7, True)


def test_badge_asks_for_attention_while_the_user_is_elsewhere(tarn, server, desktop_bus):
    page, window = start_app(tarn, server)
    tarn.xdotool("windowminimize", str(window))
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(tarn, window), message="window minimised")
    assert page.call("increment_dock_badge") == {"ok": None}
    wait_until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" in net_wm_state(tarn, window), message="attention")

    # Back at the window the badge stays, the call for attention goes.
    tarn.xdotool("windowactivate", str(window))
    wait_until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" not in net_wm_state(tarn, window), message="attention gone")
    assert desktop_bus.launcher_updates[-1]["properties"]["count-visible"] is True

    tarn.xdotool("windowminimize", str(window))
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(tarn, window), message="window minimised again")
    assert page.call("set_dock_badge", {"count": 4}) == {"ok": None}
    wait_until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" in net_wm_state(tarn, window), message="attention again")
    assert page.call("clear_dock_badge") == {"ok": None}
    wait_until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" not in net_wm_state(tarn, window),
               message="attention gone with the badge")


def picture(kind):
    """A 16x8 picture, red on the left half and blue on the right, in the given format."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pixels = bytearray()
    for y in range(8):
        for x in range(16):
            pixels += bytes([255, 0, 0, 255] if x < 8 else [0, 0, 255, 255])
    pixbuf = GdkPixbuf.Pixbuf.new_from_data(bytes(pixels), GdkPixbuf.Colorspace.RGB, True, 8, 16, 8, 64)
    ok, data = pixbuf.save_to_bufferv(kind, [], [])
    assert ok
    return bytes(data)


ICON_CASES = {
    "png": ("image/png", lambda: picture("png")),
    "jpeg": ("image/jpeg", lambda: picture("jpeg")),
    "webp": ("image/webp", lambda: picture("webp")),
    "ico": ("image/x-icon", lambda: picture("ico")),
}


def test_web_icons_are_fetched_with_the_pages_cookies_and_sent_as_image_data(tarn, server, desktop_bus):
    page, _ = start_app(tarn, server)
    for name, (content_type, make) in ICON_CASES.items():
        server.page(f"/icon-{name}", make(), content_type=content_type)
    page.steps.append("document.cookie = 'icon_session=abc; path=/';")
    for name in ICON_CASES:
        result = page.call("send_notification", notification(f"tarn-{name}", title=name,
                                                             icon=server.origin + f"/icon-{name}"))
        assert result == {"ok": {"nativeClick": True, "suppressed": False}}, name
        shown = desktop_bus.wait_for_call("Notify", lambda c, name=name: c["summary"] == name)
        width, height, stride, alpha, bits, channels, data = shown["hints"]["image-data"]
        assert (width, height, stride, alpha, bits, channels) == (16, 8, 64, True, 8, 4), name
        assert len(data) == 16 * 8 * 4, name
        left, right = data[0:3], data[-4:-1]
        assert left[0] > 200 and left[1] < 60 and left[2] < 60, (name, left)
        assert right[0] < 60 and right[1] < 60 and right[2] > 200, (name, right)
        request = next(r for r in server.requests if r["path"] == f"/icon-{name}")
        assert "icon_session=abc" in request["headers"].get("Cookie", ""), name


def test_an_icon_that_cannot_be_had_leaves_the_notification_without_it(tarn, server, desktop_bus):
    page, _ = start_app(tarn, server)
    server.page("/too-big", b"\x89PNG" + b"\0" * (1024 * 1024 + 16), content_type="image/png")
    server.page("/not-a-picture", "<html>no</html>")

    def slow(handler):
        time.sleep(10)
        handler._send(200, "image/png", picture("png"))
    server.routes["/slow"] = slow
    # Missing, too big and undecodable icons are known at once; a slow one at the 3 s limit.
    for path, limit in [("/missing", 2.5), ("/too-big", 2.5), ("/not-a-picture", 2.5), ("/slow", 8)]:
        began = time.monotonic()
        result = page.call("send_notification", notification("tarn-" + path[1:], title=path,
                                                             icon=server.origin + path))
        took = time.monotonic() - began
        assert result == {"ok": {"nativeClick": True, "suppressed": False}}, path
        shown = desktop_bus.wait_for_call("Notify", lambda c, path=path: c["summary"] == path)
        assert "image-data" not in shown["hints"], path
        assert shown["app_icon"] == server.origin + path
        assert took < limit, (path, took)


def test_an_icon_of_another_origin_is_fetched_without_the_pages_cookies(tarn, server, second_server, desktop_bus):
    page, _ = start_app(tarn, server)
    for origin_server in (server, second_server):
        origin_server.page("/icon", picture("png"), content_type="image/png")
    # A cookie of the page's host goes to every port of it, so the other origin is asked for it too.
    page.steps.append("document.cookie = 'icon_session=abc; path=/';")
    for name, origin in [("own", server.origin), ("other", second_server.origin)]:
        result = page.call("send_notification", notification(f"tarn-{name}", title=name, icon=origin + "/icon"))
        assert result == {"ok": {"nativeClick": True, "suppressed": False}}, name
        shown = desktop_bus.wait_for_call("Notify", lambda c, name=name: c["summary"] == name)
        assert "image-data" in shown["hints"], name
    assert "icon_session=abc" in server.wait_for_request("/icon")["headers"].get("Cookie", "")
    assert "Cookie" not in second_server.wait_for_request("/icon")["headers"]


def test_the_page_can_neither_replace_nor_withdraw_the_programs_own_notifications(tarn, server, desktop_bus):
    page, window = start_app(tarn, server)
    server.page("/report.bin", b"x" * 1000, content_type="application/octet-stream")
    # A download that ends while the window is minimised is announced by the program itself.
    tarn.xdotool("windowminimize", str(window))
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(tarn, window), message="window minimised")
    download = {"params": {"url": server.origin + "/report.bin", "filename": "report.bin"}}
    assert page.call("download_file", download) == {"ok": None}
    announced = desktop_bus.wait_for_call("Notify", lambda c: c["summary"] == "report.bin downloaded")

    # The page's ids may be the very ones the program gives its own notifications.
    assert page.call("send_notification", notification("download-1", title="the page's"))["ok"]
    pages_own = desktop_bus.wait_for_call("Notify", lambda c: c["summary"] == "the page's")
    assert pages_own["replaces_id"] == 0
    assert page.call("close_notification", {"id": "download-1"}) == {"ok": None}
    desktop_bus.wait_for_call("CloseNotification", lambda c: c["id"] == pages_own["id"])
    assert announced["id"] != pages_own["id"]
    assert announced["id"] in desktop_bus.notifications
