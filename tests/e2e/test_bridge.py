"""The page bridge in the real program: who may call, and what a page cannot break."""
import time

from bridge_helpers import CALL_SCRIPT, not_allowed, page
from tarn import site_config

ALLOWED = {"ok": True, "value": None}


def test_a_page_of_another_origin_the_user_went_to_is_refused(tarn, server, second_server):
    server.page("/", page("""
      report({where: 'configured', zoom: await call('set_zoom', {percent: 100})});
      setTimeout(() => { location.href = '%s/elsewhere'; }, 100);
    """ % second_server.origin))
    second_server.page("/elsewhere", page("""
      report({where: 'elsewhere', bridge: typeof window.__VELD__,
              zoom: await call('set_zoom', {percent: 150}),
              open: await call('plugin:shell|open', {path: 'https://example.invalid/'}),
              drag: await call('plugin:window|start_dragging', {})});
    """))
    tarn.pack(site_config(server.origin + "/", title="Origins"))
    tarn.start()
    assert server.wait_for_report(lambda r: r.get("where") == "configured", timeout=30)["zoom"] == ALLOWED
    elsewhere = second_server.wait_for_report(lambda r: r.get("where") == "elsewhere", timeout=30)
    assert elsewhere["bridge"] == "object"
    assert elsewhere["zoom"] == {"ok": False, "error": not_allowed("set_zoom")}
    assert elsewhere["open"] == {"ok": False, "error": not_allowed("plugin:shell|open")}
    assert elsewhere["drag"] == {"ok": False, "error": not_allowed("plugin:window|start_dragging")}


FRAME_CALL = """
  await report({frame: location.href, origin: self.origin, zoom: await call('set_zoom', {percent: 100})});
  parent.postMessage({reported: location.href}, '*');
"""

TOP_WITH_FRAMES = """
  const frames = {};
  const sameReported = new Promise((resolve) => addEventListener('message', (e) => {
    if (e.data && e.data.reported === location.origin + '/frame') resolve();
  }));
  for (const [name, source] of Object.entries({
      foreign: '%(second)s/frame', same: '/frame', sandboxed: '/frame?sandboxed'})) {
    const frame = document.createElement('iframe');
    if (name === 'sandboxed') frame.sandbox = 'allow-scripts';
    frame.src = source;
    document.body.appendChild(frame);
    frames[name] = frame;
  }
  // A document written into the page, which inherits the page's origin but is not a page of it.
  const written = document.createElement('iframe');
  written.srcdoc = '<script>parent.postMessage("srcdoc-ready", "*")<\\/script>';
  document.body.appendChild(written);
  await new Promise((resolve) => addEventListener('message', (e) => e.data === 'srcdoc-ready' && resolve()));
  const srcdoc = await written.contentWindow.__VELD__.core.invoke('set_zoom', {percent: 100})
      .then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));

  // A same-origin frame's invoke kept after that frame went to another document. The frame is
  // moved only once its own report is out, or the move would cancel that report's request.
  await sameReported;
  await waitFor(() => frames.same.contentWindow.__VELD__, 5000);
  const kept = frames.same.contentWindow.__VELD__.core.invoke;
  const keptBefore = await kept('set_zoom', {percent: 100}).then((v) => ({ok: true, value: v}),
                                                                 (e) => ({ok: false, error: String(e)}));
  await new Promise((resolve) => {
    frames.same.addEventListener('load', resolve, {once: true});
    frames.same.src = '%(second)s/frame?moved';
  });
  const keptAfter = await kept('set_zoom', {percent: 100}).then((v) => ({ok: true, value: v}),
                                                                (e) => ({ok: false, error: String(e)}));
  report({top: true, own: await call('set_zoom', {percent: 100}), srcdoc, keptBefore, keptAfter});
"""


def test_frames_are_judged_by_their_own_address_and_origin(tarn, server, second_server):
    server.page("/", page(TOP_WITH_FRAMES % {"second": second_server.origin}))
    server.page("/frame", page(FRAME_CALL))
    second_server.page("/frame", page(FRAME_CALL))
    tarn.pack(site_config(server.origin + "/", title="Frames"))
    tarn.start()

    top = server.wait_for_report(lambda r: r.get("top"), timeout=30)
    assert top["own"] == ALLOWED
    assert top["srcdoc"] == {"ok": False, "error": not_allowed("set_zoom")}
    assert top["keptBefore"] == ALLOWED
    assert top["keptAfter"] == {"ok": False, "error": "the document that made this call is no longer shown"}

    same = server.wait_for_report(lambda r: r.get("frame") == server.origin + "/frame")
    assert same["zoom"] == ALLOWED
    sandboxed = server.wait_for_report(lambda r: r.get("frame", "").endswith("?sandboxed"))
    assert sandboxed["origin"] == "null"
    assert sandboxed["zoom"] == {"ok": False, "error": not_allowed("set_zoom")}
    foreign = second_server.wait_for_report(lambda r: r.get("frame") == second_server.origin + "/frame")
    assert foreign["zoom"] == {"ok": False, "error": not_allowed("set_zoom")}


MALFORMED = """
  const results = {};
  const cyclic = {}; cyclic.self = cyclic;
  const cases = {
    number_command: () => window.__VELD__.core.invoke(123, {}),
    no_command: () => window.__VELD__.core.invoke(),
    long_command: () => window.__VELD__.core.invoke('x'.repeat(300), {}),
    nul_in_command: () => window.__VELD__.core.invoke('set_zoom\\0other', {percent: 100}),
    cyclic_args: () => window.__VELD__.core.invoke('set_zoom', cyclic),
    function_args: () => window.__VELD__.core.invoke('set_zoom', () => 1),
    bigint_args: () => window.__VELD__.core.invoke('set_zoom', {percent: 10n}),
    deep_args: () => { let a = 1; for (let i = 0; i < 1000; i++) a = [a]; return window.__VELD__.core.invoke('set_zoom', a); },
    huge_args: () => window.__VELD__.core.invoke('set_zoom', {percent: 'x'.repeat(70 * 1024 * 1024)}),
    null_args: () => window.__VELD__.core.invoke('set_zoom', null),
    array_args: () => window.__VELD__.core.invoke('set_zoom', [120]),
    unknown: () => window.__VELD__.core.invoke('no_such_command', {}),
    granted_but_unknown: () => window.__VELD__.core.invoke('plugin:window|close', {}),
    not_granted_service: () => window.__VELD__.core.invoke('plugin:opener|open_url', {url: 'https://a.test/'}),
    malformed_plugin: () => window.__VELD__.core.invoke('plugin:|', {}),
    fullscreen_bad_args: () => window.__VELD__.core.invoke('plugin:window|set_fullscreen', {fullscreen: 'yes'}),
  };
  for (const [name, run] of Object.entries(cases)) {
    results[name] = await run().then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));
  }
  // The bridge cannot be replaced or changed by the page.
  const original = window.__VELD__.core.invoke;
  try { window.__VELD__ = {core: {invoke: () => Promise.resolve('fake')}}; } catch (e) {}
  try { window.__VELD__.core.invoke = () => Promise.resolve('fake'); } catch (e) {}
  try { delete window.__VELD__; } catch (e) {}
  results.frozen = window.__VELD__.core.invoke === original && Object.isFrozen(window.__VELD__);
  results.after = await call('set_zoom', {percent: 100});
  report(results);
"""


def test_malformed_calls_are_answered_and_the_program_carries_on(tarn, server):
    server.page("/", page(MALFORMED))
    tarn.pack(site_config(server.origin + "/", title="Malformed"))
    tarn.start()
    r = server.wait_for_report(lambda r: "after" in r, timeout=60)
    expected_errors = {
        "number_command": "the command name must be a string",
        "no_command": "the command name must be a string",
        "long_command": "the command name is too long",
        "nul_in_command": "the command name is not valid",
        "function_args": "the arguments cannot be sent as JSON",
        "deep_args": "the arguments are nested too deeply",
        "huge_args": "the arguments are too large to send",
        "unknown": not_allowed("no_such_command"),
        "granted_but_unknown": "Command plugin:window|close not found",
        "not_granted_service": not_allowed("plugin:opener|open_url"),
        "malformed_plugin": not_allowed("plugin:|"),
        "fullscreen_bad_args": "invalid args `fullscreen` for command `set_fullscreen`: expected a boolean",
    }
    for name, error in expected_errors.items():
        assert r[name] == {"ok": False, "error": error}, name
    for name in ("cyclic_args", "bigint_args"):
        assert r[name]["ok"] is False and r[name]["error"].startswith("the arguments cannot be sent: "), name
    for name in ("null_args", "array_args"):
        assert r[name]["ok"] is False and r[name]["error"].startswith("invalid args `percent`"), name
    assert r["frozen"] is True
    assert r["after"] == ALLOWED
    assert tarn.process.poll() is None


RELOAD_WHILE_RUNNING = """
  const runs = Number(sessionStorage.getItem('runs') || '0') + 1;
  sessionStorage.setItem('runs', String(runs));
  if (runs <= 3) {
    // Leave while asynchronous and inline calls are still on their way.
    window.__VELD__.core.invoke('update_theme_mode', {mode: runs % 2 ? 'dark' : 'light'});
    window.__VELD__.core.invoke('webview_navigate', {action: 'reload'});
    window.__VELD__.core.invoke('set_zoom', {percent: 100});
    location.reload();
    return;
  }
  report({runs, theme: await call('update_theme_mode', {mode: 'light'}), zoom: await call('set_zoom', {percent: 100})});
"""


def test_reloads_while_calls_are_running_leave_the_host_working(tarn, server):
    server.page("/", page(RELOAD_WHILE_RUNNING))
    tarn.pack(site_config(server.origin + "/", title="Reloads"))
    tarn.start()
    r = server.wait_for_report(lambda r: "runs" in r, timeout=60)
    assert r["theme"] == ALLOWED and r["zoom"] == ALLOWED
    assert tarn.process.poll() is None
    assert "[Tarn] A page call failed" not in tarn.stderr()


def test_pages_the_program_serves_itself_are_local_pages(tarn, server, tmp_path):
    assets = tmp_path / "assets"
    assets.mkdir()
    # Reports go to the test server; the local page and its frame from that server answer there.
    (assets / "index.html").write_text(
        "<!doctype html><html><head>" + CALL_SCRIPT.replace("fetch('/report'", f"fetch('{server.origin}/report'")
        + "</head><body><script>window.addEventListener('load', async () => {"
        + "report({local: location.href, origin: self.origin, zoom: await call('set_zoom', {percent: 100}),"
        + " color: await call('set_title_bar_color', {red: 1, green: 2, blue: 3})});"
        + f"}});</script><iframe src='{server.origin}/frame'></iframe></body></html>")
    server.page("/frame", page(FRAME_CALL))
    tarn.pack(site_config("index.html", url_type="local", title="Local"), assets=assets)
    tarn.start()
    local = server.wait_for_report(lambda r: "local" in r, timeout=30)
    assert local["local"].startswith("veld://localhost/")
    assert local["zoom"] == ALLOWED and local["color"] == ALLOWED
    # With only local windows configured, no remote page is covered by any set.
    frame = server.wait_for_report(lambda r: "frame" in r, timeout=30)
    assert frame["zoom"] == {"ok": False, "error": not_allowed("set_zoom")}


def test_a_popup_window_calls_and_closing_it_mid_call_leaves_the_host_working(tarn, server):
    server.page("/", page("""
      if (!sessionStorage.getItem('opened')) {
        sessionStorage.setItem('opened', '1');
        window.open('/popup', 'popup', 'width=300,height=200');
      }
      for (let n = 1; ; n++) {
        await new Promise((resolve) => setTimeout(resolve, 300));
        report({main: await call('set_zoom', {percent: 100}), n});
      }
    """))
    server.page("/popup", page("""
      report({popup: await call('set_zoom', {percent: 100})});
      // Keep calls in flight (some of them on the task runtime) until the window is closed.
      for (;;) {
        const batch = [];
        for (let i = 0; i < 20; i++) {
          batch.push(window.__VELD__.core.invoke('plugin:shell|open', {path: 'https://example.invalid/'}));
          batch.push(window.__VELD__.core.invoke('update_theme_mode', {mode: 'light'}));
        }
        await Promise.allSettled(batch);
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    """))
    tarn.pack(site_config(server.origin + "/", title="Main", new_window=True))
    tarn.start()
    # The pop-up's document first replaces the about:blank one it was opened with, keeping its
    # window object; its bridge is still its own.
    assert server.wait_for_report(lambda r: "popup" in r, timeout=30)["popup"] == ALLOWED
    main = tarn.wait_for_window("Main")
    popups = [w for w in tarn.windows() if w != main]
    assert len(popups) == 1
    time.sleep(1)
    tarn.xdotool("windowactivate", "--sync", str(popups[0]))
    tarn.xdotool("key", "alt+F4", check=True)
    deadline = time.time() + 10
    while time.time() < deadline and len(tarn.windows()) > 1:
        time.sleep(0.1)
    assert tarn.windows() == [main]
    # The main window's page goes on calling and being answered.
    seen = max(r["n"] for r in server.reports if "n" in r)
    later = server.wait_for_report(lambda r: r.get("n", 0) > seen + 3, timeout=20)
    assert later["main"] == ALLOWED
    assert tarn.process.poll() is None


FLOOD = """
  const calls = [];
  for (let i = 0; i < 2000; i++) calls.push(window.__VELD__.core.invoke('set_zoom', {percent: 100}));
  const settled = await Promise.allSettled(calls);
  const refusals = [...new Set(settled.filter((s) => s.status === 'rejected').map((s) => String(s.reason)))];
  const answered = settled.filter((s) => s.status === 'fulfilled').length;

  // A page switching the theme in a tight loop: the windows restyle for the last request, not for
  // every one of them.
  const scheme = matchMedia('(prefers-color-scheme: dark)');
  let changes = 0;
  scheme.addEventListener('change', () => changes++);
  const themes = [];
  for (let i = 0; i < 200; i++) {
    themes.push(window.__VELD__.core.invoke('update_theme_mode', {mode: i % 2 ? 'dark' : 'light'}));
  }
  const themed = (await Promise.allSettled(themes)).filter((s) => s.status === 'fulfilled').length;
  await waitFor(() => scheme.matches, 5000);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  report({answered, refusals, themed, changes, dark: scheme.matches, after: await call('set_zoom', {percent: 100})});
"""


def test_a_page_flooding_the_bridge_is_held_to_a_bound_and_its_theme_changes_are_folded(tarn, server):
    server.page("/", page(FLOOD))
    tarn.pack(site_config(server.origin + "/", title="Flood"))
    tarn.start()
    r = server.wait_for_report(lambda r: "answered" in r, timeout=90)
    # The calls of one turn of the page's script all leave before any answer comes back.
    assert r["answered"] == 256
    assert r["refusals"] == ["too many calls of this page are waiting for an answer (256); wait for some to finish"]
    assert r["after"] == ALLOWED
    assert r["themed"] == 200 and r["dark"] is True
    assert r["changes"] <= 3
    assert tarn.process.poll() is None
