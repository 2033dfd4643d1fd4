"""The program's own requests take the configured proxy as the pages do: a download and a
notification icon from a host that only the proxy reaches arrive, through the proxy."""
import pytest

from notification_server import DesktopBus
from proxy_server import ForwardingProxy
from tarn import site_config
from test_notifications import Page, notification, picture


@pytest.fixture
def desktop_bus(desktop):
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield bus
    bus.stop()


@pytest.fixture
def proxy(server):
    forwarding = ForwardingProxy(server.port)
    yield forwarding
    forwarding.stop()


def test_downloads_and_notification_icons_go_through_the_configured_proxy(tarn, server, proxy, desktop_bus):
    hidden = f"http://only-through-the-proxy.test:{server.port}"
    server.page("/report.bin", b"through the proxy", content_type="application/octet-stream")
    server.page("/icon.png", picture("png"), content_type="image/png")
    page = Page(server)
    config = site_config(server.origin + "/", title="Proxied")
    config["proxy_url"] = proxy.url
    tarn.pack(config)
    tarn.start()

    download = {"params": {"url": hidden + "/report.bin", "filename": "report.bin"}}
    assert page.call("download_file", download) == {"ok": None}
    assert (tarn.home / "Downloads" / "report.bin").read_bytes() == b"through the proxy"

    result = page.call("send_notification", notification("tarn-proxied", title="proxied", icon=hidden + "/icon.png"))
    assert result == {"ok": {"nativeClick": True, "suppressed": False}}
    shown = desktop_bus.wait_for_call("Notify", lambda c: c["summary"] == "proxied")
    assert "image-data" in shown["hints"]
    assert [r["url"] for r in proxy.forwarded(hidden)] == [hidden + "/report.bin", hidden + "/icon.png"]
