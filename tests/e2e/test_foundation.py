"""The packaged program starts, shows its main window on the configured page, and stops as
configured when the configuration cannot work."""
import json
import subprocess

import pytest

from pages import report_script
from tarn import site_config


def test_window_appears_with_title_and_size_and_page_sees_config_first(tarn, server, second_server):
    frame_page = ("<html><head>" + report_script(
        "{frame: true, origin: location.origin, config: window.tarnConfig, native: window.tarnNativeDownloads,"
        " routing: typeof normalizePopupUrl}") + "</head><body>frame</body></html>")
    second_server.page("/frame.html", frame_page)
    server.page("/", "<html><head>" + report_script(
        "{top: true, config: window.tarnConfig, native: window.tarnNativeDownloads}")
        + "</head><body><h1>Hello</h1>"
        + f"<iframe src='{second_server.origin}/frame.html'></iframe></body></html>")
    tarn.pack(site_config(server.origin + "/", title="Test Site", width=900, height=640))
    tarn.start()

    window = tarn.wait_for_window("Test Site")
    geometry = tarn.geometry(window)
    assert (geometry["width"], geometry["height"]) == (900, 640)

    top = server.wait_for_report(lambda r: isinstance(r, dict) and r.get("top"))
    assert top["native"] is True
    config = top["config"]
    assert list(config)[:3] == ["url", "hide_title_bar", "transparent_title_bar"]
    # The thirty configuration keys, then the configured host's registrable domain (none for an address).
    assert len(config) == 31 and config["registrable_domain"] == ""
    assert config["url"] == server.origin + "/"
    assert config["title"] == "Test Site"
    assert config["restore_last_url"] is True
    assert config["zoom"] == 100

    frame = second_server.wait_for_report(lambda r: isinstance(r, dict) and r.get("frame"))
    assert frame["config"]["url"] == server.origin + "/"
    assert frame["native"] is True


def test_main_window_is_titled_by_product_name_without_title_and_carries_the_icon(tarn, server):
    server.page("/", "<html><body>plain</body></html>")
    tarn.pack(site_config(server.origin + "/"))
    tarn.start()
    window = tarn.wait_for_window("LUMETRA")
    # The default configuration's icon, whose largest picture is 256 pixels square.
    icon = subprocess.run(["xprop", "-id", str(window), "-len", "8", "_NET_WM_ICON"], env=tarn.desktop.full_env(),
                          capture_output=True, text=True).stdout
    assert "Icon (256 x 256)" in icon, icon[:200]


def test_main_window_shows_after_three_seconds_when_the_page_never_loads(tarn):
    # Nothing listens on this port: the load fails, the first-show timer still shows the window.
    tarn.pack(site_config("http://127.0.0.1:9/", title="Unreachable"))
    tarn.start()
    tarn.wait_for_window("Unreachable", timeout=12)


@pytest.mark.parametrize("config_change, expected, status", [
    (lambda c: c.update(windows=[]),
     "[Tarn] Fatal error while building Veld application: tarn.json must define at least one window configuration",
     1),
    (lambda c: c["windows"][0].update(url_type="ftp"),
     "[Tarn] Fatal error while building Veld application: url_type must be 'web' or 'local', got 'ftp'", 1),
    (lambda c: c["windows"][0].update(url="ftp://files.example/"),
     "[Tarn] Fatal error while building Veld application: Remote IPC requires a literal HTTP or HTTPS origin", 1),
])
def test_configurations_that_cannot_start_stop_with_their_message(tarn, config_change, expected, status):
    config = site_config("https://example.invalid/")
    config_change(config)
    tarn.pack(config)
    assert "will stop at start" in tarn.pack_warnings
    tarn.start()
    assert tarn.wait_exit() == status
    assert expected in tarn.stderr()
    assert not tarn.windows()


def test_unreadable_configuration_stops_before_any_window(tarn):
    tarn.pack(None, config_text='{"windows": [}')
    tarn.start()
    assert tarn.wait_exit() != 0
    assert tarn.stderr().startswith("Failed to parse tarn config")
    assert not tarn.windows()
