'use strict';
// Link routing, download interception and the window.open override of the event script.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

const STAMP_NAME = /^image-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.png$/;

// A page script below the document: records what reaches the body and then stops the
// navigation itself (anchors with class "free" excepted), so one page serves many clicks.
// Like a well-behaved router it leaves anchors without an id alone.
const WATCHER = `<script>
  window.seen = [];
  document.addEventListener('DOMContentLoaded', () => document.body.addEventListener('click', (e) => {
    const a = e.target.closest('a');
    if (!a || !a.id) return; // the script's own hidden download anchors
    seen.push([a.id, e.defaultPrevented]);
    if (a && !a.classList.contains('free')) e.preventDefault();
  }));
</script>`;

function anchors(list) {
  return list.map(([id, attrs]) => `<a id="${id}" ${attrs} style="display:block;height:18px">${id}</a>`).join('\n');
}

describeEngines('link routing', (h) => {
  const ext = () => h.origin.replace('127.0.0.1', 'localhost'); // another site on our own server

  // Clicks each anchor in turn and reports what the click led to.
  async function clickEach(page, ids) {
    const out = {};
    for (const id of ids) {
      const before = { invokes: page.invokes().length, downloads: page.downloads.length, console: page.console().length };
      await page.eval(() => { window.seen = []; });
      await page.click('#' + id);
      await page.settle(150);
      out[id] = {
        invokes: page.invokes().slice(before.invokes).map((r) => [r.cmd, r.args]),
        downloads: page.downloads.slice(before.downloads).map((d) => d.url),
        console: page.console().slice(before.console).map((r) => `${r.level}: ${r.text}`),
        seen: await page.eval(() => window.seen)
      };
    }
    return out;
  }

  test('clicks on ordinary, download and special links', async () => {
    const E = ext();
    const page = await h.open({
      html: WATCHER + anchors([
        ['pdf-same', 'href="/files/report.pdf"'],
        ['zip-other', `href="${E}/files/archive.zip"`],
        ['query-download', `href="${E}/export?download"`],
        ['query-attachment', `href="${E}/export?attachment=1&x=2"`],
        ['jpg-download', `href="${E}/img/photo.jpg" download`],
        ['jpg-named', `href="${E}/img/photo.jpg" download="mine.jpg"`],
        ['jpg-plain', `href="${E}/img/photo.jpg"`],
        ['blank-external', `href="${E}/page" target="_blank"`],
        ['blank-internal', 'href="/inner" target="_blank"'],
        ['new-internal', 'href="/inner" target="_new"'],
        ['hash', 'href="#section"'],
        ['js', 'href="javascript:void(0)"'],
        ['plain-external', `href="${E}/page"`],
        ['plain-internal', 'href="/inner"'],
        ['named-target', `href="${E}/page" target="side"`],
        ['top-target', `href="${E}/page" target="_top"`],
        ['data-image', 'href="data:image/png;base64,iVBORw0KGgo="'],
        ['download-path', `href="${E}/download/latest"`],
        ['json-file', 'href="/api/data.json"'],
        ['dotted-dir', 'href="/v1.2/notes"'],
        ['mailto', 'class="free" href="mailto:someone@example.test"'],
        ['tel', 'class="free" href="tel:+15550100"']
      ]) + '<span id="text">text</span>'
    });
    const r = await clickEach(page, ['pdf-same', 'zip-other', 'query-download', 'query-attachment', 'jpg-download',
      'jpg-named', 'jpg-plain', 'blank-external', 'blank-internal', 'new-internal', 'hash', 'js', 'plain-external',
      'plain-internal', 'named-target', 'top-target', 'data-image', 'download-path', 'json-file', 'dotted-dir',
      'mailto', 'tel']);

    const download = (url, filename) => ['download_file', { params: {
      url, filename, language: r.language, user_agent: r.ua, page_url: r.page } }];
    const ctx = await page.eval(() => ({ language: navigator.language, ua: navigator.userAgent, page: location.href }));
    Object.assign(r, ctx);

    // Same-origin file with native downloads on: the engine downloads it, no host command.
    assert.deepEqual(r['pdf-same'], { invokes: [], downloads: [h.origin + '/files/report.pdf'], console: [], seen: [] });
    assert.deepEqual(r['zip-other'].invokes, [download(E + '/files/archive.zip', 'archive.zip')]);
    assert.deepEqual(r['zip-other'].seen, []);
    for (const id of ['query-download', 'query-attachment']) {
      assert.equal(r[id].invokes.length, 1, id);
      assert.match(r[id].invokes[0][1].params.filename, STAMP_NAME, id);
    }
    assert.deepEqual(r['download-path'].invokes.map(([cmd, a]) => [cmd, a.params.url]), [['download_file', E + '/download/latest']]);
    assert.match(r['download-path'].invokes[0][1].params.filename, STAMP_NAME);
    // Previewable media, web formats and pages: left alone, the page sees the click.
    // The download attribute of another site's link means nothing, as in browsers.
    for (const id of ['jpg-plain', 'jpg-download', 'jpg-named', 'hash', 'js', 'plain-internal', 'named-target', 'json-file', 'dotted-dir']) {
      assert.deepEqual(r[id], { invokes: [], downloads: [], console: [], seen: [[id, false]] }, id);
    }
    // External pages go to the system browser and the page never sees the click.
    assert.deepEqual(r['blank-external'], { invokes: [['plugin:shell|open', { path: E + '/page' }]], downloads: [], console: [], seen: [] });
    assert.deepEqual(r['plain-external'], { invokes: [['plugin:shell|open', { path: E + '/page' }]], downloads: [], console: [], seen: [] });
    // In the top document _top is this window.
    assert.deepEqual(r['top-target'], { invokes: [['plugin:shell|open', { path: E + '/page' }]], downloads: [], console: [], seen: [] });
    // An internal _blank link stays in the window: retargeted and passed on.
    assert.deepEqual(r['blank-internal'].seen, [['blank-internal', false]]);
    assert.equal(await page.eval(() => document.getElementById('blank-internal').getAttribute('target')), '_self');
    // _new always goes out, but only the default action is cancelled.
    assert.deepEqual(r['new-internal'].invokes, [['plugin:shell|open', { path: h.origin + '/inner' }]]);
    assert.deepEqual(r['new-internal'].seen, [['new-internal', true]]);
    // A data: address is never handed to the system browser.
    assert.deepEqual(r['data-image'], { invokes: [], downloads: [], seen: [],
      console: ['warn: Cannot open special URL with shell: data:image/png;base64,iVBORw0KGgo='] });
    // Mail and telephone links go out through the window-level handler.
    assert.deepEqual(r.mailto.invokes, [['plugin:shell|open', { path: 'mailto:someone@example.test' }]]);
    assert.deepEqual(r.tel.invokes, [['plugin:shell|open', { path: 'tel:+15550100' }]]);
    assert.deepEqual(r.mailto.seen, [['mailto', false]]);
  });

  test('a download attribute names the file only on the page\'s own site', async () => {
    const E = ext();
    const evil = '../../.config/autostart/evil&#10;x.desktop';
    for (const nativeDownloads of [true, false]) {
      const page = await h.open({
        nativeDownloads,
        html: WATCHER + anchors([
          ['own-named', 'href="/img/photo.jpg" download="mine.jpg"'],
          ['own-bare', 'href="/img/photo.jpg" download'],
          ['other-zip', `href="${E}/files/archive.zip" download="${evil}"`]
        ])
      });
      const r = await clickEach(page, ['own-named', 'own-bare', 'other-zip']);
      const named = (id) => nativeDownloads
        ? r[id].downloads.length === 1 && r[id].invokes.length === 0 && page.downloads.find((d) => d.url === h.origin + '/img/photo.jpg')
        : r[id].invokes.map(([cmd, a]) => [cmd, a.params.url, a.params.filename]);
      if (nativeDownloads) {
        assert.ok(named('own-named'), JSON.stringify(r['own-named']));
        assert.ok(named('own-bare'), JSON.stringify(r['own-bare']));
      } else {
        assert.deepEqual(named('own-named'), [['download_file', h.origin + '/img/photo.jpg', 'mine.jpg']]);
        assert.deepEqual(named('own-bare'), [['download_file', h.origin + '/img/photo.jpg', 'photo.jpg']]);
      }
      // Another site's file: still a download by its address, named by its address.
      assert.deepEqual(r['other-zip'].invokes.map(([cmd, a]) => [cmd, a.params.url, a.params.filename]),
        [['download_file', E + '/files/archive.zip', 'archive.zip']]);
      await page.close();
    }
  });

  // Links the routing must see however the page builds them: inside a shadow root, in
  // inline SVG, aimed at the top window, and on a page that has its own URL global.
  test('links in a shadow root, in SVG, with target _top, under a site URL global', async () => {
    const E = ext();
    const ROW = 20;
    const rows = ['shadow', 'svg', 'top', 'parent', 'top-internal'];
    const page = await h.open({
      html: `<style>body{margin:0} .row{display:block;height:${ROW}px;margin:0}</style>` + WATCHER +
        `<div class="row" id="host"></div>
        <svg class="row" width="300" height="${ROW}"><a id="svg" href="${E}/svg"><rect width="300" height="${ROW}"/></a></svg>
        <a class="row" id="top" href="${E}/top" target="_top">top</a>
        <a class="row" id="parent" href="${E}/parent" target="_parent">parent</a>
        <a class="row free" id="top-internal" href="/inner-top" target="_top">top internal</a>
        <script>
          const root = document.getElementById('host').attachShadow({ mode: 'open' });
          root.innerHTML = '<a id="inner" href="${E}/shadow" style="display:block;height:${ROW}px">shadow</a>';
          window.URL = function () { throw new Error('the site\\'s own URL'); };
        </script>`
    });
    const start = await page.url();
    const out = {};
    for (let i = 0; i < rows.length - 1; i++) {
      const before = page.invokes().length;
      await page.clickAt(40, i * ROW + ROW / 2);
      await page.settle(200);
      out[rows[i]] = page.invokes().slice(before).map((r) => [r.cmd, r.args.path]);
    }
    assert.deepEqual(out, {
      shadow: [['plugin:shell|open', E + '/shadow']],
      svg: [['plugin:shell|open', E + '/svg']],
      top: [['plugin:shell|open', E + '/top']],
      parent: [['plugin:shell|open', E + '/parent']]
    });
    assert.equal(await page.url(), start);
    // An internal _top link stays in the window.
    await page.clickAt(40, 4 * ROW + ROW / 2);
    await page.waitForUrl(h.origin + '/inner-top');
    assert.deepEqual(page.invokes().length, 4);
  });

  test('window.open taken by a deferred or module script is already the routed one', async () => {
    const E = ext();
    h.route('/deferred.js', 'window.deferredOpen = window.open;', { type: 'text/javascript' });
    const page = await h.open({
      html: `<style>body{margin:0} button{display:block;height:30px;width:200px}</style>
        <button id="a" onclick="deferredOpen('${E}/deferred')">a</button>
        <button id="b" onclick="moduleOpen('${E}/module')">b</button>
        <script defer src="/deferred.js"></script>
        <script type="module">window.moduleOpen = window.open;</script>`
    });
    await page.clickAt(50, 15);
    await page.clickAt(50, 45);
    await page.settle(300);
    assert.deepEqual(page.invokes('plugin:shell|open').map((r) => r.args.path), [E + '/deferred', E + '/module']);
    assert.deepEqual(page.newWindows, []);
  });

  test('blob links: cancelled without a target, left to the engine with a download attribute', async () => {
    const page = await h.open({
      html: WATCHER + '<a id="blob" style="display:block">blob</a><a id="blob-dl" download="notes.txt" style="display:block">blob dl</a>' +
        `<script>const u = URL.createObjectURL(new Blob(["hi"], { type: "text/plain" }));
          document.getElementById("blob").href = u; document.getElementById("blob-dl").href = u;</script>`
    });
    const blobUrl = await page.eval(() => document.getElementById('blob').href);
    const r = await clickEach(page, ['blob', 'blob-dl']);
    assert.deepEqual(r.blob, { invokes: [], downloads: [], seen: [], console: [`warn: Cannot open special URL with shell: ${blobUrl}`] });
    assert.deepEqual(r['blob-dl'].seen, [['blob-dl', false]]);
    assert.deepEqual(r['blob-dl'].invokes, []);
  });

  test('native downloads off: a same-origin file goes through the host command', async () => {
    const page = await h.open({ nativeDownloads: false, html: WATCHER + anchors([['pdf', 'href="/files/report.pdf"']]) });
    const r = await clickEach(page, ['pdf']);
    assert.equal(r.pdf.invokes.length, 1);
    assert.equal(r.pdf.invokes[0][0], 'download_file');
    assert.equal(r.pdf.invokes[0][1].params.filename, 'report.pdf');
    assert.deepEqual(r.pdf.downloads, []);
  });

  test('download_file refused by the permission set falls back to the engine download', async () => {
    const E = ext();
    const page = await h.open({
      replies: { download_file: { reject: 'Command download_file not allowed by ACL' } },
      html: WATCHER + anchors([['zip', `href="${E}/files/archive.zip"`]])
    });
    await page.click('#zip');
    await page.until(() => page.downloads[0], { what: 'engine download' });
    assert.deepEqual(page.downloads.map((d) => d.url), [E + '/files/archive.zip']);
    assert.deepEqual(page.console('error'), []);
  });

  test('download_file failing otherwise reports through a notification or the console', async () => {
    const E = ext();
    for (const [withNotification, expected] of [[true, 'notification'], [false, 'console']]) {
      const page = await h.open({
        replies: { download_file: { reject: 'Download failed with status 404' } },
        html: WATCHER + anchors([['zip', `href="${E}/files/archive.zip"`]]) + `<script>
          window.raised = [];
          ${withNotification
    ? 'window.Notification = class { constructor(t, o) { raised.push([t, o.body]); } static get permission() { return "granted"; } };'
    : 'window.Notification = undefined;'}
        </script>`
      });
      await page.click('#zip');
      await page.until(() => page.console('error').length, { what: 'error line' });
      await page.settle();
      const errors = page.console('error').map((r) => r.text);
      assert.equal(errors[0], 'Failed to download file: archive.zip Download failed with status 404', expected);
      if (withNotification) {
        assert.deepEqual(await page.eval(() => window.raised), [['Download Error', 'Download failed: archive.zip']]);
        assert.equal(errors.length, 1);
      } else {
        assert.deepEqual(errors.slice(1), ['Download failed: archive.zip']);
      }
      assert.deepEqual(page.downloads, []);
      await page.close();
    }
  });

  test('sign-in links stay in the window', async () => {
    const E = ext();
    for (const newWindow of [false, true]) {
      const page = await h.open({
        config: { new_window: newWindow },
        html: WATCHER + anchors([['auth', `href="${E}/oauth/authorize?client=1" target="_blank"`]]) +
          '<script>window.open = function () { window.spied = true; return null; };</script>'
      });
      await page.click('#auth');
      // Linux (both engines here) navigates sign-in flows in place, pop-up or not.
      await page.waitForUrl(E + '/oauth/authorize?client=1');
      assert.ok(page.console('log').some((r) => r.text === `[Tarn] Handling OAuth navigation in-app: ${E}/oauth/authorize?client=1`));
      assert.deepEqual(page.invokes(), []);
      await page.close();
    }
  });

  test('force_internal_navigation keeps every link in the window', async () => {
    const E = ext();
    const page = await h.open({
      config: { force_internal_navigation: true },
      html: WATCHER + anchors([
        ['plain-external', `href="${E}/page"`],
        ['mailto', 'href="mailto:someone@example.test"'],
        ['new-external', `class="free" href="${E}/new" target="_new"`]
      ])
    });
    const r = await clickEach(page, ['plain-external', 'mailto']);
    assert.deepEqual(r['plain-external'], { invokes: [], downloads: [], console: [], seen: [['plain-external', false]] });
    assert.deepEqual(r.mailto.invokes, []);
    await page.click('#new-external');
    await page.waitForUrl(E + '/new');
    assert.deepEqual(page.invokes(), []);
  });

  test('_blank to another site with force_internal_navigation navigates in place', async () => {
    const E = ext();
    const page = await h.open({ config: { force_internal_navigation: true }, html: WATCHER + anchors([['x', `href="${E}/away" target="_blank"`]]) });
    await page.click('#x');
    await page.waitForUrl(E + '/away');
    assert.deepEqual(page.newWindows, []);
  });

  test('an internal_url_regex decides what is internal', async () => {
    const E = ext();
    const page = await h.open({
      config: { internal_url_regex: '^http://localhost:\\d+/docs/' },
      html: WATCHER + anchors([['docs', `href="${E}/docs/a"`], ['same-host', 'href="/inner"']])
    });
    const r = await clickEach(page, ['docs', 'same-host']);
    assert.deepEqual(r.docs.invokes, []);
    assert.deepEqual(r.docs.seen, [['docs', false]]);
    // The page's own origin does not match the expression: it goes out.
    assert.deepEqual(r['same-host'].invokes, [['plugin:shell|open', { path: h.origin + '/inner' }]]);
  });
});

describeEngines('window.open override', (h) => {
  const ext = () => h.origin.replace('127.0.0.1', 'localhost');
  // The replacement is in place from document start, so the engine's own window.open
  // stands behind it: its pop-ups are recorded as new windows.
  const describe = `window.describeOpened = (w) => (w === window ? 'window' : w === null ? null
    : w && typeof w.closed === 'boolean' ? 'popup' : typeof w);`;

  test('blank, fragment, javascript and external addresses', async () => {
    const E = ext();
    const page = await h.open({ html: `<script>${describe}</script><p id="section">x</p>` });
    const results = await page.eval((external) => [
      describeOpened(window.open()), describeOpened(window.open('')), describeOpened(window.open('   ')),
      describeOpened(window.open('about:blank')), describeOpened(window.open('ABOUT:BLANK#x', 'n')),
      describeOpened(window.open('javascript:void 0')),
      describeOpened(window.open('#section')), location.hash
    ], E);
    assert.deepEqual(results, ['popup', 'popup', 'popup', 'popup', 'popup', 'popup', 'window', '#section']);
    // Its own evaluation: the engine's pop-ups above used up the user's activation.
    assert.equal(await page.eval((external) => describeOpened(window.open(external + '/page', '_blank', 'width=10')), E), null);
    // Five blank pop-ups (the engines differ on reporting a javascript: one).
    await page.until(() => page.newWindows.filter((w) => /^(?:about:blank.*|)$/i.test(w.url)).length === 5, { what: 'five blank pop-ups' });
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args]), [['plugin:shell|open', { path: E + '/page' }]]);
  });

  test('internal addresses: in place without new_window, a real window with it', async () => {
    let page = await h.open({ html: '<p>x</p>' });
    const returned = await page.eval(() => { const w = window.open('inner?q=1'); return w === window; });
    assert.equal(returned, true);
    await page.waitForUrl(h.origin + '/inner?q=1');
    assert.deepEqual(page.newWindows, []);
    await page.close();

    page = await h.open({ config: { new_window: true }, html: '<p>x</p>' });
    await page.eval(() => { window.open('/inner', 'x', 'width=100'); });
    await page.until(() => page.newWindows.length === 1, { what: 'an engine pop-up' });
    assert.deepEqual(page.newWindows.map((w) => w.url), [h.origin + '/inner']);
  });

  test('external address with force_internal_navigation uses the engine window', async () => {
    const E = ext();
    const page = await h.open({ config: { force_internal_navigation: true }, html: '<p>x</p>' });
    await page.eval((e) => { window.open(e + '/x'); }, E);
    await page.until(() => page.newWindows.length === 1, { what: 'an engine pop-up' });
    assert.deepEqual(page.newWindows.map((w) => w.url), [E + '/x']);
    assert.deepEqual(page.invokes(), []);
  });

  test('sign-in pop-ups: Apple keeps its pop-up, others navigate in place on Linux', async () => {
    const E = ext();
    const page = await h.open({ html: `<script>${describe}</script>` });
    const apple = await page.eval((e) => describeOpened(window.open(e + '/auth/authorize', 'AppleAuthentication', 'width=1')), E);
    assert.equal(apple, 'popup');
    await page.until(() => page.newWindows.length === 1, { what: 'the Apple pop-up' });
    assert.deepEqual(page.newWindows.map((w) => w.url), [E + '/auth/authorize']);
    await page.eval((e) => { window.open(e + '/signin', 'auth-popup'); }, E);
    await page.waitForUrl(E + '/signin');
    assert.deepEqual(page.invokes(), []);
  });
});
