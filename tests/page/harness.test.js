'use strict';
// Checks the harness itself: what the page-script tests rely on must hold in both engines.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

const orderProbe = (name) => ({
  source: `(window.__order = window.__order || []).push(${JSON.stringify(name)} + ":" + (window === window.top ? "top" : "sub"));`
});

describeEngines('harness', (h) => {
  test('configuration script, scope and order of injected scripts', async () => {
    const frame = h.page('<p>frame</p><script>parent.postMessage({ order: window.__order, cfg: typeof tarnConfig }, "*")</script>');
    const page = await h.open({
      html: `<script>window.firstPageScriptSaw = window.__order.slice();
        addEventListener("message", (e) => { window.frameSaw = e.data; });</script>
        <iframe src="${frame}"></iframe>`,
      scripts: [],
      config: { zoom: 120, internal_url_regex: '^x' },
      extraScripts: [{ ...orderProbe('all'), allFrames: true }, orderProbe('top')]
    });
    assert.deepEqual(await page.eval(() => window.firstPageScriptSaw), ['all:top', 'top:top']);
    const cfg = await page.eval(() => [Object.keys(tarnConfig).length, tarnConfig.zoom, tarnConfig.internal_url_regex,
      tarnConfig.title, tarnConfig.restore_last_url, tarnConfig.url, window.tarnNativeDownloads]);
    // The thirty configuration keys and the registrable domain the host adds.
    assert.deepEqual(cfg, [31, 120, '^x', null, true, h.origin + '/', true]);
    const saw = await page.waitFor(() => window.frameSaw);
    assert.deepEqual(saw, { order: ['all:sub'], cfg: 'object' });
  });

  test('bridge records calls and answers as configured', async () => {
    const page = await h.open({
      html: '<p>x</p>', scripts: [],
      replies: { download_file: { reject: 'Command download_file not allowed by ACL' }, get_value: { resolve: { n: 1 } } }
    });
    const results = await page.eval(async () => {
      const invoke = window.__VELD__.core.invoke;
      const out = [];
      out.push(await invoke('download_file', { params: { url: 'u' } }).then(() => 'resolved', (e) => e));
      out.push(await invoke('get_value'));
      out.push(await invoke('unconfigured'));
      const win = window.__VELD__.window.getCurrentWindow();
      out.push(await win.isFullscreen());
      await win.setFullscreen(true);
      out.push(await win.isFullscreen());
      console.warn('[Tarn] note', { a: 1 });
      return out;
    });
    assert.deepEqual(results, ['Command download_file not allowed by ACL', { n: 1 }, null, false, true]);
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args]), [
      ['download_file', { params: { url: 'u' } }], ['get_value', null], ['unconfigured', null],
      ['window.isFullscreen', null], ['window.setFullscreen', { flag: true }], ['window.isFullscreen', null]
    ]);
    assert.deepEqual(page.console('warn').map((r) => r.text), ['[Tarn] note {"a":1}']);
  });

  test('records survive a navigation and pending replies wait for the test', async () => {
    const page = await h.open({ html: '<a id="go" href="/next.html">next</a>', scripts: [], replies: { hold: { pending: true } } });
    await page.eval(() => { window.held = null; window.__VELD__.core.invoke('hold').then((v) => { window.held = v; }); });
    assert.equal(await page.eval(() => window.held), null);
    await page.eval(() => window.__tarnTestBridge.settle(0, { resolve: 'now' }));
    assert.equal(await page.waitFor(() => window.held), 'now');
    await page.eval(() => { window.__VELD__.core.invoke('before_leaving'); });
    await page.click('#go');
    await page.waitForUrl(h.origin + '/next.html');
    await page.eval(() => window.__VELD__.core.invoke('after_arriving'));
    assert.deepEqual(page.invokes().map((r) => r.cmd), ['hold', 'before_leaving', 'after_arriving']);
  });

  test('keyboard and mouse input arrives as trusted events', async () => {
    const page = await h.open({
      scripts: [],
      html: `<input id="field"><div id="box" style="width:120px;height:60px;background:#ccc"></div>
        <script>window.seen = [];
        for (const type of ["keydown", "keyup", "click", "dblclick", "contextmenu", "mousedown"])
          document.addEventListener(type, (e) => seen.push([type, e.key || e.button, e.isTrusted, e.ctrlKey, e.shiftKey, type === "keydown" ? e.repeat : e.detail]));
        </script>`
    });
    await page.click('#field');
    await page.press('Control+Shift+R');
    await page.down('v');
    await page.down('v');
    await page.up('v');
    await page.rightClick('#box');
    await page.click('#box', { clickCount: 2 });
    await page.settle();
    const seen = await page.eval(() => window.seen);
    assert.deepEqual(seen, [
      ['mousedown', 0, true, false, false, 1], ['click', 0, true, false, false, 1],
      ['keydown', 'Control', true, true, false, false], ['keydown', 'Shift', true, true, true, false],
      ['keydown', 'R', true, true, true, false], ['keyup', 'R', true, true, true, 0],
      ['keyup', 'Shift', true, true, false, 0], ['keyup', 'Control', true, false, false, 0],
      ['keydown', 'v', true, false, false, false], ['keydown', 'v', true, false, false, true], ['keyup', 'v', true, false, false, 0],
      ['mousedown', 2, true, false, false, 1], ['contextmenu', 2, true, false, false, 0],
      ['mousedown', 0, true, false, false, 1], ['click', 0, true, false, false, 1],
      ['mousedown', 0, true, false, false, 2], ['click', 0, true, false, false, 2], ['dblclick', 0, true, false, false, 2]
    ]);
  });

  test('browser downloads and second origin are observable', async () => {
    h.route('/files/report.pdf', 'pdf', { type: 'application/octet-stream', headers: { 'content-disposition': 'attachment' } });
    const page = await h.open({ html: `<a id="dl" href="/files/report.pdf" download="r.pdf">get</a>`, scripts: [] });
    await page.click('#dl');
    const download = await page.until(() => page.downloads[0], { what: 'download' });
    assert.equal(download.url, h.origin + '/files/report.pdf');
    assert.notEqual(h.origin, h.otherOrigin);
    assert.match(h.otherOrigin, /^http:\/\/127\.0\.0\.1:\d+$/);
  });

  test('each opened page starts with empty web storage that survives a reload', async () => {
    const first = await h.open({ html: '<p>a</p>', scripts: [] });
    await first.eval(() => localStorage.setItem('k', 'v'));
    await first.reload();
    assert.equal(await first.eval(() => localStorage.getItem('k')), 'v');
    const second = await h.open({ html: '<p>b</p>', scripts: [] });
    assert.equal(await second.eval(() => localStorage.getItem('k')), null);
  });
});
