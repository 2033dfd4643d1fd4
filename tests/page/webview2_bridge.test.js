'use strict';
// The page bridge as the Windows backend installs it: its channel script handed the bridge every
// engine installs, run against a stand-in of the engine's web-message channel
// (chrome.webview: postMessage out, "message" events in).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describeEngines } = require('./lib/harness');

const SCRIPTS = path.join(__dirname, '..', '..', 'veld', 'scripts');
const read = (name) => fs.readFileSync(path.join(SCRIPTS, name), 'utf8');
// Composed as veld/win32/webview.cpp composes it.
const BRIDGE = read('bridge_webview2.js') + '\n(' + read('bridge.js') + '\n);';
const CHANNEL = `(function () {
  var target = new EventTarget();
  window.__posted = [];
  window.__answer = function (data) {
    var event = new Event('message');
    event.data = data;
    target.dispatchEvent(event);
  };
  window.chrome = { webview: {
    postMessage: function (message) { window.__posted.push(JSON.parse(JSON.stringify(message))); },
    addEventListener: target.addEventListener.bind(target)
  } };
})();`;

describeEngines('page bridge on the web-message channel', (h) => {
  const open = (channel = true) => h.open({
    html: '<p>page</p>', scripts: [], bridge: false,
    extraScripts: [...(channel ? [{ source: CHANNEL }] : []), { source: BRIDGE }]
  });

  test('calls go out with an id of this document and settle only with their own answer', async () => {
    const page = await open();
    const seen = await page.eval(async () => {
      const invoke = window.__VELD__.core.invoke;
      const outcomes = [];
      const first = invoke('plugin:window|is_fullscreen').then((v) => outcomes.push(['first', v]));
      const second = invoke('custom', { n: 1 }).catch((e) => outcomes.push(['second', e]));
      const posted = window.__posted.slice();
      const [a, b] = posted.map((m) => m.id);
      // Unknown ids, other documents' tokens and messages that are no answers change nothing.
      window.__answer({ veld: 'reply', id: 'other-document:1', ok: true, value: 'stray' });
      window.__answer({ veld: 'invoke', id: a, ok: true, value: 'not an answer' });
      window.__answer({ veld: 'reply', id: 1, ok: true, value: 'no text id' });
      window.__answer(null);
      await new Promise((resolve) => setTimeout(resolve, 50));
      const beforeAnswers = outcomes.length;
      window.__answer({ veld: 'reply', id: a, ok: true, value: true });
      window.__answer({ veld: 'reply', id: b, ok: false, value: 'refused' });
      // A second answer to a settled call is ignored.
      window.__answer({ veld: 'reply', id: a, ok: true, value: 'again' });
      await Promise.all([first, second]);
      const viaWindow = window.__VELD__.window.getCurrentWindow().setFullscreen(true);
      return { posted, beforeAnswers, outcomes, last: window.__posted[2], pending: typeof viaWindow.then };
    });
    assert.deepEqual(seen.posted.map((m) => [m.veld, m.command, m.args]),
      [['invoke', 'plugin:window|is_fullscreen', {}], ['invoke', 'custom', { n: 1 }]]);
    const [tokenA, countA] = seen.posted[0].id.split(':');
    const [tokenB, countB] = seen.posted[1].id.split(':');
    assert.ok(tokenA.length >= 16 && tokenA === tokenB, seen.posted[0].id);
    assert.deepEqual([countA, countB], ['1', '2']);
    assert.equal(seen.beforeAnswers, 0);
    assert.deepEqual(seen.outcomes, [['first', true], ['second', 'refused']]);
    assert.deepEqual([seen.last.command, seen.last.args], ['plugin:window|set_fullscreen', { fullscreen: true }]);
    assert.equal(seen.pending, 'function');
  });

  test('the bridge cannot be replaced, and each document has its own token', async () => {
    const page = await open();
    const first = await page.eval(() => {
      const original = window.__VELD__;
      try { window.__VELD__ = { core: { invoke: () => 'mine' } }; } catch (e) { /* strict pages throw */ }
      try { original.core.invoke = () => 'mine'; } catch (e) { /* frozen */ }
      window.__VELD__.core.invoke('x');
      return { same: window.__VELD__ === original, frozen: Object.isFrozen(original.core),
        token: window.__posted[0].id.split(':')[0] };
    });
    assert.deepEqual([first.same, first.frozen], [true, true]);
    const again = await open();
    const token = await again.eval(() => { window.__VELD__.core.invoke('x'); return window.__posted[0].id.split(':')[0]; });
    assert.notEqual(token, first.token);
  });

  test('without the engine channel no bridge is installed', async () => {
    const page = await open(false);
    assert.equal(await page.eval(() => typeof window.__VELD__), 'undefined');
  });
});
