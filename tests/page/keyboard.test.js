'use strict';
// Window shortcuts, zoom and its memory, F11, the drag strip and the input-method guard.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

const TALL = '<input id="field"><div style="height:3000px">tall</div><p id="end">end</p>';
const MAC = {
  source: `Object.defineProperty(navigator, 'userAgentData', { get: () => undefined });
    Object.defineProperty(navigator, 'platform', { get: () => 'MacIntel' });`
};

describeEngines('keyboard shortcuts and zoom', (h) => {
  const zooms = (page) => page.invokes('set_zoom').map((r) => r.args.percent);
  const stored = (page) => page.eval(() => localStorage.getItem('htmlZoom'));

  test('zoom keys step by 10 within 30..200 and remember the level', async () => {
    const page = await h.open({ html: TALL });
    const cases = [
      // [stored before, key combo, stored after, set_zoom percents sent]
      [null, 'Control+=', '110%', [110]],
      ['200%', 'Control+=', '200%', [200]],
      ['195%', 'Control+=', '200%', [200]],
      ['30%', 'Control+-', '30%', [30]],
      ['35%', 'Control+-', '30%', [30]],
      ['25%', 'Control+-', '30%', [30]],
      ['110%', 'Control++', '120%', [120]],
      ['150%', 'Control+0', '100%', [100]],
      ['abc', 'Control+=', '110%', [110]],
      ['250%', 'Control+=', '200%', [200]],
      ['33.5%', 'Control+=', '43.5%', [43.5]],
      ['100%', 'Control+Shift+R', '100%', []],
      ['100%', '=', '100%', []],
      ['100%', 'Alt+=', '100%', []]
    ];
    const results = [];
    for (const [before, combo] of cases) {
      await page.eval((v) => (v === null ? localStorage.removeItem('htmlZoom') : localStorage.setItem('htmlZoom', v)), before);
      const count = page.invokes('set_zoom').length;
      await page.press(combo);
      await page.settle(50);
      results.push([before, combo, await stored(page), zooms(page).slice(count)]);
    }
    assert.deepEqual(results, cases);
    assert.deepEqual(page.invokes('webview_navigate'), []);
  });

  test('shortcuts act on key release, not on key press', async () => {
    const page = await h.open({ html: TALL });
    await page.down('Control');
    await page.down('=');
    await page.settle(50);
    const during = await stored(page);
    await page.up('=');
    await page.up('Control');
    await page.settle(50);
    assert.deepEqual([during, await stored(page)], [null, '110%']);
  });

  test('reload, back and forward go through the host, with the page fallback', async () => {
    const page = await h.open({ html: TALL + '<a id="next" href="/second.html" style="display:block">next</a>' });
    await page.eval(() => { window.marker = 1; });
    await page.press('Control+r');
    await page.waitFor(() => window.marker === undefined);
    assert.deepEqual(page.invokes('webview_navigate').map((r) => r.args), [{ action: 'reload' }]);

    const rejecting = await h.open({ html: TALL + '<a id="next" href="/second.html" style="display:block">next</a>',
      replies: { webview_navigate: { reject: 'no native navigation' } } });
    const first = await rejecting.url();
    await rejecting.click('#next');
    await rejecting.waitForUrl(h.origin + '/second.html');
    await rejecting.press('Control+[');
    await rejecting.waitForUrl(first);
    await rejecting.press('Control+]');
    await rejecting.waitForUrl(h.origin + '/second.html');
    assert.deepEqual(rejecting.invokes('webview_navigate').map((r) => r.args.action), ['back', 'forward']);
  });

  // A web mail's Ctrl+R (reply), an editor's Ctrl+[ and Ctrl+] (indent), Ctrl+F (its
  // own find) and Ctrl+C: a key press the page cancelled is the page's, as in a
  // browser. Stopping the event without cancelling it leaves the key to us.
  test('shortcuts whose key press the page cancelled are left to the page', async () => {
    const OURS = {
      'Control+r': (page) => page.invokes('webview_navigate').map((r) => r.args.action).join(),
      'Control+[': (page) => page.invokes('webview_navigate').map((r) => r.args.action).join(),
      'Control+]': (page) => page.invokes('webview_navigate').map((r) => r.args.action).join(),
      'Control+=': (page) => page.invokes('set_zoom').map((r) => r.args.percent).join(),
      'Control+f': (page) => page.eval(() => { const p = document.getElementById('tarn-find-panel'); return p ? p.getAttribute('data-visible') : ''; }),
      'Control+c': (page) => page.eval(() => String(window.copies))
    };
    const DONE = { 'Control+r': 'reload', 'Control+[': 'back', 'Control+]': 'forward', 'Control+=': '110', 'Control+f': 'true', 'Control+c': '1' };
    const NOT_DONE = { 'Control+r': '', 'Control+[': '', 'Control+]': '', 'Control+=': '', 'Control+f': '', 'Control+c': '0' };
    const MODES = [
      // [what the page's handler on the field does, whether our shortcut runs]
      ['nothing', true],
      ['stop', true],
      ['cancel', false],
      ['stop and cancel', false]
    ];
    for (const [mode, ours] of MODES) {
      const page = await h.open({
        config: { enable_find: true },
        replies: { webview_navigate: { resolve: null } },
        html: `<input id="field" value="some text">
          <script>
            window.seen = []; window.copies = 0;
            document.addEventListener('copy', () => { copies += 1; });
            document.getElementById('field').addEventListener('keydown', (e) => {
              if (!e.ctrlKey || e.key === 'Control') return;
              seen.push(e.key);
              if (${JSON.stringify(mode)}.includes('stop')) e.stopPropagation();
              if (${JSON.stringify(mode)}.includes('cancel')) e.preventDefault();
            });
          </script>`
      });
      for (const [combo, read] of Object.entries(OURS)) {
        await page.click('#field');
        await page.eval(() => { document.getElementById('field').select(); window.copies = 0; });
        const key = combo.split('+')[1];
        await page.press(combo);
        await page.settle(100);
        const outcome = await read(page);
        assert.deepEqual([mode, combo, outcome], [mode, combo, ours ? DONE[combo] : NOT_DONE[combo]]);
        assert.equal(await page.eval(() => window.seen.pop()), key, `${mode}: ${combo} reached the page`);
        await page.eval(() => { const p = document.getElementById('tarn-find-panel'); if (p) window.tarnFind.close(); });
        page.records.length = 0;
      }
      await page.close();
    }
  });

  test('Control with the arrow keys scrolls to the bottom and the top', async () => {
    const page = await h.open({ html: TALL });
    await page.press('Control+ArrowDown');
    const bottom = await page.waitFor(() => window.scrollY > 1000 && window.scrollY);
    await page.press('Control+ArrowUp');
    await page.waitFor(() => window.scrollY === 0);
    assert.ok(bottom > 1000);
  });

  test('zoom restore at load: stored value first, then a configured one other than 100', async () => {
    const cases = [
      // [stored before the page's setup, configured zoom, set_zoom sent at load, stored after]
      [null, 100, [], null],
      [null, 0, [], null],
      [null, 120, [120], '120%'],
      ['120%', 90, [120], '120%'],
      ['250%', 100, [250], '250%'],
      ['', 80, [80], '80%']
    ];
    for (const [before, zoom, sent, after] of cases) {
      const page = await h.open({
        html: '<p>z</p>', config: { zoom },
        extraScripts: before === null ? [] : [{ source: `localStorage.setItem('htmlZoom', ${JSON.stringify(before)});` }]
      });
      await page.settle(50);
      assert.deepEqual([zooms(page), await stored(page)], [sent, after], `stored ${before}, zoom ${zoom}`);
      await page.close();
    }
  });

  test('a stored 250% is applied, and the next zoom-in stores 200%', async () => {
    const page = await h.open({ html: TALL, extraScripts: [{ source: "localStorage.setItem('htmlZoom', '250%');" }] });
    await page.press('Control+=');
    await page.settle(50);
    assert.deepEqual([zooms(page), await stored(page)], [[250, 200], '200%']);
  });

  test('F11 toggles the window fullscreen through the window handle', async () => {
    const page = await h.open({ html: TALL });
    await page.press('F11');
    await page.until(() => page.invokes('window.setFullscreen').length === 1, { what: 'first toggle' });
    await page.press('F11');
    await page.until(() => page.invokes('window.setFullscreen').length === 2, { what: 'second toggle' });
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args]), [
      ['window.isFullscreen', null], ['window.setFullscreen', { flag: true }],
      ['window.isFullscreen', null], ['window.setFullscreen', { flag: false }]
    ]);

    const failing = await h.open({ html: TALL, replies: { 'window.isFullscreen': { reject: 'no window' } } });
    await failing.press('F11');
    await failing.until(() => failing.console('warn').length, { what: 'warning' });
    assert.deepEqual(failing.console('warn').map((r) => r.text), ['[Tarn] Failed to toggle native fullscreen: no window']);
    assert.deepEqual(failing.invokes('window.setFullscreen'), []);
  });

  test('F11 while an element is fullscreen leaves the element, not the window', async () => {
    const page = await h.open({
      html: `<button id="go" style="width:200px;height:40px">go</button><div id="video" style="width:50px;height:50px;background:red"></div>
        <script>document.getElementById('go').onclick = () => document.getElementById('video').requestFullscreen().then(() => { window.entered = true; }, (e) => { window.entered = String(e); });</script>`
    });
    await page.click('#go');
    assert.equal(await page.waitFor(() => window.entered), true);
    await page.press('F11');
    await page.waitFor(() => document.fullscreenElement === null);
    await page.settle(100);
    assert.deepEqual(page.invokes().map((r) => r.cmd), ['window.isFullscreen']);
  });

  test('disabled_web_shortcuts turns off the window shortcuts and F11 only', async () => {
    const page = await h.open({ config: { disabled_web_shortcuts: true }, html: TALL });
    await page.press('Control+=');
    await page.press('F11');
    await page.click('#field');
    await page.eval(() => { document.getElementById('field').value = 'abc'; });
    await page.press('Control+a');
    await page.settle(50);
    assert.equal(await stored(page), null);
    assert.deepEqual(page.invokes(), []);
    assert.deepEqual(await page.eval(() => { const f = document.getElementById('field'); return [f.selectionStart, f.selectionEnd]; }), [0, 3]);
  });

  test('on macOS only Command with the arrow keys is handled', async () => {
    const page = await h.open({ html: TALL, extraScripts: [MAC] });
    // Command cannot be synthesised through X for WebKitGTK; the shortcut handler does not
    // ask for trusted events, so the key releases are dispatched from script in both engines.
    const keyup = (key, mods) => page.eval((k, m) => document.body.dispatchEvent(
      new KeyboardEvent('keyup', { key: k, bubbles: true, cancelable: true, ...m })), key, mods);
    await keyup('ArrowDown', { metaKey: true });
    await page.waitFor(() => window.scrollY > 1000);
    await keyup('=', { metaKey: true });
    await keyup('=', { ctrlKey: true });
    await page.press('F11');
    await page.settle(50);
    assert.equal(await stored(page), null);
    assert.deepEqual(page.invokes(), []);
  });

  test('input-method keys do not reach the page; their default action stays', async () => {
    const page = await h.open({
      html: '<input id="field"><script>window.got = []; addEventListener("keydown", (e) => got.push(e.key + "/" + e.keyCode));</script>'
    });
    // A real input method cannot be driven here: the keys are dispatched from script.
    const result = await page.eval(() => {
      const field = document.getElementById('field');
      const send = (key, keyCode) => {
        const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
        Object.defineProperty(event, 'keyCode', { get: () => keyCode });
        field.dispatchEvent(event);
        return event.defaultPrevented;
      };
      return [send('Enter', 229), send('Process', 229), send('Enter', 13), send('a', 65), window.got];
    });
    assert.deepEqual(result, [false, false, false, false, ['Enter/13', 'a/65']]);
  });
});

describeEngines('drag strip', (h) => {
  const STRIP_STYLE = '<style>#tarn-top-dom{position:fixed;top:0;left:0;right:0;height:20px;z-index:10}</style>';

  test('frameless windows get a strip that drags and toggles fullscreen', async () => {
    const page = await h.open({ config: { hide_window_decorations: true }, html: STRIP_STYLE + '<p style="margin-top:40px">x</p>' });
    assert.equal(await page.eval(() => document.querySelectorAll('#tarn-top-dom').length), 1);
    await page.mouseDown('#tarn-top-dom');
    await page.mouseUp('#tarn-top-dom');
    await page.until(() => page.invokes('window.startDragging').length === 1, { what: 'drag' });
    await page.click('#tarn-top-dom', { button: 'right' });
    await page.settle(100);
    assert.equal(page.invokes('window.startDragging').length, 1);
    await page.click('#tarn-top-dom', { clickCount: 2 });
    await page.until(() => page.invokes('window.setFullscreen').length === 1, { what: 'fullscreen' });
    await page.settle(100);
    // The double click's first press drags, its second does not.
    assert.deepEqual(page.invokes().map((r) => r.cmd), [
      'window.startDragging', 'window.startDragging', 'window.isFullscreen', 'window.setFullscreen'
    ]);
  });

  test('a strip supplied by the page is wired; without decorations hidden none is added', async () => {
    const own = await h.open({ html: STRIP_STYLE + '<div id="tarn-top-dom"></div>' });
    await own.click('#tarn-top-dom');
    await own.until(() => own.invokes('window.startDragging').length === 1, { what: 'drag' });
    const plain = await h.open({ html: '<p>x</p>' });
    assert.equal(await plain.eval(() => document.getElementById('tarn-top-dom')), null);
    const mac = await h.open({ config: { hide_window_decorations: true }, html: '<p>x</p>', extraScripts: [MAC] });
    assert.equal(await mac.eval(() => document.getElementById('tarn-top-dom')), null);
  });
});
