'use strict';
// Theme refresh: explicit dark or light markers of the site reach the host as
// "update_theme_mode", first 500 ms after DOMContentLoaded, then 200 ms after the
// last marker change.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines, sleep } = require('./lib/harness');

const SCRIPTS = ['theme_refresh.js'];
// Notes the page time of every bridge call next to the bridge's own record, and
// of DOMContentLoaded, so delays can be checked against the page's clock.
const CLOCK = {
  source: `(function () {
    window.__calls = [];
    var core = window.__VELD__ && window.__VELD__.core;
    if (core) {
      var invoke = core.invoke;
      core.invoke = function (command, args) {
        window.__calls.push({ command: command, args: args, at: performance.now() });
        return invoke.apply(this, arguments);
      };
    }
    document.addEventListener('DOMContentLoaded', function () { window.__loadedAt = performance.now(); });
  })();`
};

const doc = (htmlAttributes, bodyAttributes = '', body = '<p>page</p>') =>
  `<!doctype html><html ${htmlAttributes}><head><meta charset="utf-8"></head><body ${bodyAttributes}>${body}</body></html>`;

describeEngines('theme refresh', (h, engine) => {
  test('a dark class on the html element at load: one call about 500 ms after DOMContentLoaded', async () => {
    const page = await h.open({ scripts: SCRIPTS, extraScripts: [CLOCK], html: doc('class="site dark"') });
    await page.waitForInvoke('update_theme_mode', { timeout: 3000 });
    await sleep(700);
    const { calls, loadedAt } = await page.eval(() => ({ calls: window.__calls, loadedAt: window.__loadedAt }));
    assert.deepEqual(page.invokes('update_theme_mode').map((r) => r.args), [{ mode: 'dark' }]);
    assert.equal(calls.length, 1);
    assert.ok(calls[0].at - loadedAt >= 490, `called ${calls[0].at - loadedAt} ms after DOMContentLoaded`);
  });

  test('each marker, and the markers that are not', async () => {
    const page = await h.open({ scripts: SCRIPTS, extraScripts: [CLOCK], html: doc('', '', '<div id="inner">x</div>') });
    await sleep(700); // past the first check, which finds no marker
    assert.equal(page.invokes('update_theme_mode').length, 0);
    const cases = [
      // [what, apply, revert, expected mode or null]
      ['html class dark', 'document.documentElement.classList.add("dark")', 'document.documentElement.classList.remove("dark")', 'dark'],
      ['html class light', 'document.documentElement.classList.add("light")', 'document.documentElement.classList.remove("light")', 'light'],
      ['body class dark', 'document.body.classList.add("dark")', 'document.body.classList.remove("dark")', 'dark'],
      ['body class light', 'document.body.className = "x light"', 'document.body.className = ""', 'light'],
      ['html data-theme dark', 'document.documentElement.dataset.theme = "dark"', 'delete document.documentElement.dataset.theme', 'dark'],
      ['html data-theme light', 'document.documentElement.dataset.theme = "light"', 'delete document.documentElement.dataset.theme', 'light'],
      ['body data-theme dark', 'document.body.dataset.theme = "dark"', 'delete document.body.dataset.theme', 'dark'],
      ['body data-theme light', 'document.body.dataset.theme = "light"', 'delete document.body.dataset.theme', 'light'],
      ['html color-scheme dark', 'document.documentElement.style.colorScheme = "dark"', 'document.documentElement.style.colorScheme = ""', 'dark'],
      ['html color-scheme light', 'document.documentElement.style.colorScheme = "light"', 'document.documentElement.style.colorScheme = ""', 'light'],
      ['dark wins over light', 'document.documentElement.classList.add("light"); document.body.dataset.theme = "dark"',
        'document.documentElement.classList.remove("light"); delete document.body.dataset.theme', 'dark'],
      ['body color-scheme is no marker', 'document.body.style.colorScheme = "dark"', 'document.body.style.colorScheme = ""', null],
      ['data-theme of another value', 'document.documentElement.dataset.theme = "darkish"', 'delete document.documentElement.dataset.theme', null],
      ['a class of a deeper element', 'document.getElementById("inner").className = "dark"', 'document.getElementById("inner").className = ""', null]
    ];
    for (const [what, apply, revert, mode] of cases) {
      const before = page.invokes('update_theme_mode').length;
      await page.eval((code) => { new Function(code)(); }, apply);
      if (mode) {
        await page.until(() => page.invokes('update_theme_mode').length > before, { what, timeout: 3000 });
        await sleep(300);
        assert.deepEqual(page.invokes('update_theme_mode').slice(before).map((r) => r.args), [{ mode }], what);
      } else {
        await sleep(500);
        assert.equal(page.invokes('update_theme_mode').length, before, what);
      }
      await page.eval((code) => { new Function(code)(); }, revert);
      await sleep(400); // reverting leaves no marker: no call
      assert.equal(page.invokes('update_theme_mode').length, before + (mode ? 1 : 0), `${what}, reverted`);
    }
  });

  test('three quick toggles make one call 200 ms after the last, with the final mode', async () => {
    const page = await h.open({ scripts: SCRIPTS, extraScripts: [CLOCK], html: doc('', 'data-theme="light"') });
    await page.waitForInvoke('update_theme_mode', { timeout: 3000 });
    await sleep(300);
    assert.deepEqual(page.invokes('update_theme_mode').map((r) => r.args), [{ mode: 'light' }]);
    const lastToggle = await page.eval(() => new Promise((resolve) => {
      const body = document.body;
      const modes = ['dark', 'light', 'dark'];
      let i = 0;
      (function toggle() {
        body.dataset.theme = modes[i++];
        if (i < modes.length) setTimeout(toggle, 30);
        else resolve(performance.now());
      })();
    }));
    await page.until(() => page.invokes('update_theme_mode').length > 1, { timeout: 3000 });
    await sleep(500);
    assert.deepEqual(page.invokes('update_theme_mode').map((r) => r.args), [{ mode: 'light' }, { mode: 'dark' }]);
    const calls = await page.eval(() => window.__calls);
    assert.ok(calls[1].at - lastToggle >= 195, `called ${calls[1].at - lastToggle} ms after the last toggle`);
  });

  test('without the page bridge nothing is called and nothing fails', async () => {
    const page = await h.open({
      scripts: SCRIPTS, bridge: false,
      html: doc('class="dark"', '', '<script>window.errors = []; window.addEventListener("error", (e) => errors.push(String(e.message)));</script>')
    });
    await sleep(800);
    await page.eval(() => document.body.classList.add('light'));
    await sleep(400);
    assert.deepEqual(await page.eval(() => [typeof window.__VELD__, window.errors]), ['undefined', []]);
  });

  test('a change of the system colour scheme checks at once', { skip: engine !== 'chromium' && 'the system scheme can be emulated in Chromium only' }, async () => {
    const emulate = (page, value) => page.backend.cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value }] });
    const plain = await h.open({ scripts: SCRIPTS, extraScripts: [CLOCK], html: doc('') });
    await sleep(700);
    await emulate(plain, 'dark');
    await sleep(300);
    assert.equal(plain.invokes('update_theme_mode').length, 0);

    const marked = await h.open({ scripts: SCRIPTS, extraScripts: [CLOCK], html: doc('data-theme="light"') });
    await marked.waitForInvoke('update_theme_mode', { timeout: 3000 });
    await emulate(marked, 'dark');
    await marked.until(() => marked.invokes('update_theme_mode').length === 2, { timeout: 3000 });
    await emulate(marked, 'light');
    await marked.until(() => marked.invokes('update_theme_mode').length === 3, { timeout: 3000 });
    assert.deepEqual(marked.invokes('update_theme_mode').map((r) => r.args.mode), ['light', 'light', 'light']);
  });
});
