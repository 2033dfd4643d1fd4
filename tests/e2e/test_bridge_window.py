"""The page's window handle: fullscreen and dragging a frameless window by its content."""
import time

import pytest

from bridge_helpers import page
from desktop import SESSIONS
from tarn import site_config

DRAG_PAGE = """
  document.body.style.margin = '0';
  const handle = document.createElement('div');
  handle.style.cssText = 'position:fixed;inset:0;background:#468';
  document.body.appendChild(handle);
  handle.addEventListener('mousedown', async (event) => {
    if (event.button !== 0) return;
    const result = await window.__VELD__.window.getCurrentWindow().startDragging()
        .then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));
    report({dragging: result});
  });
  report({ready: true});
"""


def wait_until(predicate, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


def test_start_dragging_moves_a_frameless_window(tarn, server):
    server.page("/", page(DRAG_PAGE))
    tarn.pack(site_config(server.origin + "/", title="Drag", width=400, height=300, hide_window_decorations=True))
    tarn.start()
    window = tarn.wait_for_window("Drag")
    server.wait_for_report(lambda r: r.get("ready"), timeout=30)
    before = tarn.geometry(window)
    start_x, start_y = before["x"] + 200, before["y"] + 150
    tarn.xdotool("mousemove", "--sync", str(start_x), str(start_y), check=True)
    tarn.xdotool("mousedown", "1", check=True)
    answer = server.wait_for_report(lambda r: "dragging" in r)
    assert answer["dragging"] == {"ok": True, "value": None}
    for step in range(1, 11):
        tarn.xdotool("mousemove", str(start_x + 15 * step), str(start_y + 10 * step))
        time.sleep(0.05)
    tarn.xdotool("mouseup", "1", check=True)
    after = wait_until(lambda: (g := tarn.geometry(window)) != before and g)
    assert after, "the window did not move"
    assert abs((after["x"] - before["x"]) - 150) <= 10, (before, after)
    assert abs((after["y"] - before["y"]) - 100) <= 10, (before, after)
    assert (after["width"], after["height"]) == (before["width"], before["height"])


FULLSCREEN_PAGE = """
  const handle = window.__VELD__.window.getCurrentWindow();
  const results = {initial: await call('plugin:window|is_fullscreen', {})};
  results.set = await handle.setFullscreen(true).then((v) => ({ok: true, value: v}), (e) => ({ok: false, error: String(e)}));
  await waitFor(() => screen.width === innerWidth, 5000);
  results.now = await handle.isFullscreen();
  results.width = innerWidth;
  results.unset = await handle.setFullscreen(false).then((v) => ({ok: true, value: v}), (e) => ({ok: false, error: String(e)}));
  await waitFor(() => innerWidth === 500, 5000);
  results.after = await handle.isFullscreen();
  report(results);
"""


@pytest.mark.parametrize("desktop", SESSIONS, indirect=True)
def test_fullscreen_is_set_and_reported_through_the_window_handle(tarn, server, desktop):
    server.page("/", page(FULLSCREEN_PAGE))
    tarn.pack(site_config(server.origin + "/", title="Full", width=500, height=400))
    tarn.start()
    r = server.wait_for_report(lambda r: "after" in r, timeout=30)
    assert r["initial"] == {"ok": True, "value": False}
    assert r["set"] == {"ok": True, "value": None}
    assert r["now"] is True
    assert r["width"] == 1600
    assert r["unset"] == {"ok": True, "value": None}
    assert r["after"] is False
