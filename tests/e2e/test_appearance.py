"""The appearance and navigation commands called by a page of the configured origin in the real
program: zoom, history steps, reload, theme, title bar colour and their rejections."""
from bridge_helpers import page
from tarn import site_config

ZOOM_AND_ARGUMENTS = """
  // The window is shown once its first page has loaded.
  await waitFor(() => innerWidth > 0, 5000);
  const before = innerWidth;
  const results = {before};
  for (const [name, percent] of [['p200', 200], ['p10', 10], ['p125', 125], ['p100', 100]]) {
    results[name] = await call('set_zoom', {percent});
    await waitFor(() => Math.abs(innerWidth - before / Math.min(2, Math.max(0.3, percent / 100))) <= 2);
    results[name + '_width'] = innerWidth;
  }
  results.empty = await call('set_zoom', {});
  results.extra = await call('set_zoom', {percent: 120, extra: 'ignored'});
  results.text = await call('set_zoom', {percent: '120'});
  await call('set_zoom', {percent: 100});
  results.bad_action = await call('webview_navigate', {action: 'Reload'});
  results.color = await call('set_title_bar_color', {red: 0, green: 0, blue: 0});
  results.color_256 = await call('set_title_bar_color', {red: 256, green: 0, blue: 0});
  report(results);
"""


def test_zoom_is_bounded_and_arguments_are_checked(tarn, server):
    server.page("/", page(ZOOM_AND_ARGUMENTS))
    tarn.pack(site_config(server.origin + "/", title="Zoom", width=900, height=600))
    tarn.start()
    r = server.wait_for_report(lambda r: "before" in r, timeout=30)
    assert r["before"] == 900
    for name in ("p200", "p10", "p125", "p100", "extra", "color"):
        assert r[name] == {"ok": True, "value": None}, name
    # 200 % halves the CSS width, 10 % is held at 30 %, 125 % is 1.25.
    assert r["p200_width"] == 450
    assert r["p10_width"] == 3000
    assert r["p125_width"] == 720
    assert r["p100_width"] == 900
    assert r["empty"] == {"ok": False, "error": "invalid args `percent` for command `set_zoom`: "
                                                "command set_zoom missing required key percent"}
    assert r["text"]["ok"] is False and r["text"]["error"].startswith("invalid args `percent` for command `set_zoom`: ")
    assert r["bad_action"] == {"ok": False,
                               "error": "Unknown webview_navigate action 'Reload' (expected reload|back|forward)"}
    assert r["color_256"]["ok"] is False
    assert r["color_256"]["error"].startswith("invalid args `red` for command `set_title_bar_color`: ")


HISTORY = """
  const visits = JSON.parse(sessionStorage.getItem('visits') || '[]');
  visits.push(location.pathname);
  sessionStorage.setItem('visits', JSON.stringify(visits));
  const plan = {
    '/one': ['navigate', '/two'],
    '/one,/two': ['command', 'back'],
    '/one,/two,/one': ['command', 'forward'],
    '/one,/two,/one,/two': ['command', 'reload'],
  }[visits.join(',')];
  if (!plan) { report({visits}); return; }
  // A script navigation before the load event has finished replaces the history entry.
  if (plan[0] === 'navigate') { setTimeout(() => { location.href = plan[1]; }, 100); return; }
  const answer = await call('webview_navigate', {action: plan[1]});
  // A beacon outlives the document that the step is taking away.
  navigator.sendBeacon('/report', JSON.stringify({visits, action: plan[1], answer}));
"""


def test_history_steps_and_reload_move_the_calling_web_view(tarn, server):
    server.page("/one", page(HISTORY))
    server.page("/two", page(HISTORY))
    tarn.pack(site_config(server.origin + "/one", title="History"))
    tarn.start()
    final = server.wait_for_report(lambda r: "action" not in r, timeout=30)
    assert final["visits"] == ["/one", "/two", "/one", "/two", "/two"]
    # The visits show each step happened: back to /one, forward to /two, and the reload's fifth
    # visit (the reloading document is gone before its answer could be reported).
    # A report sent just before the page moves on can be cut off by the navigation, so the answers
    # that did arrive are checked, not their number or order.
    answers = [(r["action"], r["answer"]) for r in server.reports if "action" in r and r["action"] != "reload"]
    assert answers and all(answer == {"ok": True, "value": None} for _, answer in answers)
    assert {action for action, _ in answers} <= {"back", "forward"}


THEME = """
  const dark = () => matchMedia('(prefers-color-scheme: dark)').matches;
  const results = {initial: dark()};
  results.to_dark = await call('update_theme_mode', {mode: 'dark'});
  results.dark = await waitFor(() => dark(), 5000);
  results.to_light = await call('update_theme_mode', {mode: 'light'});
  results.light = await waitFor(() => !dark(), 5000);
  results.to_other = await call('update_theme_mode', {mode: 'DARK'});
  await new Promise((resolve) => setTimeout(resolve, 500));
  results.other_is_light = !dark();
  results.missing = await call('update_theme_mode', {});
  report(results);
"""


def test_theme_mode_switches_the_windows_between_dark_and_light(tarn, server):
    server.page("/", page(THEME))
    tarn.pack(site_config(server.origin + "/", title="Theme"))
    tarn.start()
    r = server.wait_for_report(lambda r: "initial" in r, timeout=30)
    assert r["initial"] is False
    assert r["to_dark"] == {"ok": True, "value": None}
    assert r["dark"] is True
    assert r["to_light"] == {"ok": True, "value": None}
    assert r["light"] is True
    assert r["to_other"] == {"ok": True, "value": None}
    assert r["other_is_light"] is True
    assert r["missing"]["ok"] is False
    assert r["missing"]["error"].startswith("invalid args `mode` for command `update_theme_mode`: ")


THEME_THEN_POPUP = """
  const dark = () => matchMedia('(prefers-color-scheme: dark)').matches;
  if (location.pathname === '/popup') { report({popup: true}); return; }
  const results = {initial: dark()};
  results.to_light = await call('update_theme_mode', {mode: 'light'});
  results.light = await waitFor(() => !dark(), 5000);
  window.open('/popup', 'popup', 'width=300,height=200');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  results.light_after_popup = !dark();
  report(results);
"""


def test_a_window_built_later_keeps_the_theme_the_page_chose(tarn, server):
    server.page("/", page(THEME_THEN_POPUP))
    server.page("/popup", page(THEME_THEN_POPUP))
    tarn.pack(site_config(server.origin + "/", title="Theme", dark_mode=True, new_window=True))
    tarn.start()
    r = server.wait_for_report(lambda r: "initial" in r, timeout=30)
    assert server.wait_for_report(lambda r: r.get("popup"))
    assert r["initial"] is True
    assert r["to_light"] == {"ok": True, "value": None}
    assert r["light"] is True
    assert r["light_after_popup"] is True
