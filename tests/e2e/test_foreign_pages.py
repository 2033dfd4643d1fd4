"""The host's part in keeping the site in its window: a link the user follows to another site goes to
the system browser even when no page script routed it, while a server's redirect still loads in place;
a page of another site in the window shows a bar with its origin and a way back, and is never kept as
the last address."""
from bridge_helpers import CALL_SCRIPT
from tarn import site_config
from test_desktop_life import wmctrl
from test_downloads_progress import ACCESSIBLE, accessible, click, named, wait_for_strip  # noqa: F401 (a fixture)
from test_shell_open import recorder, wait_for_lines  # noqa: F401 (a fixture)

# The page's own click handler on the window, in the capture phase, comes before the page scripts'
# handler on the document and keeps the click from it (and from the shell's link handlers); the
# engine still follows the link. A second before the page would report again, if it is still there.
BYPASS = """<script>
window.addEventListener('click', (event) => {
  event.stopImmediatePropagation();
  setTimeout(() => report({after: location.href}), 1000);
}, true);
</script>"""


def site_page(href, head=""):
    """A page that is one link over the whole window and reports where it is and how tall, once loaded
    and at each change of its height."""
    return (f"<!doctype html><html><head>{CALL_SCRIPT}{head}</head><body style='margin:0'>"
            f"<a href='{href}' style='position:fixed;inset:0;display:block'>go</a>"
            "<script>const tell = () => innerHeight && report({shown: location.href, height: innerHeight});"
            "addEventListener('load', tell); addEventListener('resize', tell);</script>"
            "</body></html>")


def click_window_centre(tarn, window):
    geometry = tarn.geometry(window)
    x, y = geometry["x"] + geometry["width"] // 2, geometry["y"] + geometry["height"] // 2
    tarn.xdotool("mousemove", "--sync", str(x), str(y), check=True)
    tarn.xdotool("click", "1", check=True)


def other_site(server):
    """The same server under another host name: another site to the program."""
    return server.origin.replace("127.0.0.1", "localhost")


def test_a_link_no_script_routed_to_another_site_opens_in_the_system_browser(tarn, server, recorder):
    elsewhere = other_site(server) + "/elsewhere"
    server.page("/", site_page(elsewhere, head=BYPASS))
    tarn.pack(site_config(server.origin + "/", title="Backstop"))
    tarn.start()
    window = tarn.wait_for_window("Backstop")
    server.wait_for_report(lambda r: "shown" in r, timeout=30)
    click_window_centre(tarn, window)
    assert wait_for_lines(recorder, 1) == [elsewhere]
    # The window keeps its page, and the other site was never asked for.
    assert server.wait_for_report(lambda r: "after" in r)["after"] == server.origin + "/"
    assert not any(r["path"] == "/elsewhere" for r in server.requests)


def test_a_page_of_another_site_shows_its_origin_and_a_way_back_and_is_not_remembered(
        tarn, server, recorder, accessible):
    other = other_site(server)
    server.page("/", site_page("/bounce"))
    # A sign-in flow's kind of detour: a link of the site whose server sends the window elsewhere.
    server.routes["/bounce"] = lambda handler: handler._send(302, "text/plain", b"", {"Location": other + "/landing"})
    server.page("/landing", site_page("/landing"))
    tarn.pack(site_config(server.origin + "/", title="Detour"))
    # An earlier version kept a foreign page as the last address: it does not come back.
    last_url = tarn.config_home / "com.tarn.a3c985c" / "last-url.txt"
    last_url.parent.mkdir(parents=True)
    last_url.write_text(other + "/stale")
    tarn.start(ACCESSIBLE)
    window = tarn.wait_for_window("Detour")
    home = server.wait_for_report(lambda r: r.get("shown") == server.origin + "/", timeout=30)
    assert not any(r["path"] == "/stale" for r in server.requests)
    click_window_centre(tarn, window)

    # The redirect loaded in place, and the bar takes its room above the page.
    server.wait_for_report(lambda r: r.get("shown") == other + "/landing" and r["height"] < home["height"])
    assert recorder() == []
    widgets = wait_for_strip(tarn, lambda found: named(found, "push button", "Back to LUMETRA"), message="the site bar")
    assert named(widgets, "label", other)

    server.reports.clear()
    click(tarn, named(widgets, "push button", "Back to LUMETRA"))
    server.wait_for_report(lambda r: r == home)  # the site again, with the whole window
    server.reports.clear()
    click_window_centre(tarn, window)
    server.wait_for_report(lambda r: r.get("shown") == other + "/landing")
    # Closing the window on the foreign page writes no last address.
    wmctrl(tarn, "-i", "-c", hex(window))
    assert tarn.wait_exit() == 0
    assert last_url.read_text() == other + "/stale"
