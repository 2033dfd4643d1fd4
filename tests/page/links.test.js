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
    assert.deepEqual(r['jpg-download'].invokes, [download(E + '/img/photo.jpg', 'photo.jpg')]);
    assert.deepEqual(r['jpg-named'].invokes, [download(E + '/img/photo.jpg', 'mine.jpg')]);
    assert.deepEqual(r['download-path'].invokes.map(([cmd, a]) => [cmd, a.params.url]), [['download_file', E + '/download/latest']]);
    assert.match(r['download-path'].invokes[0][1].params.filename, STAMP_NAME);
    // Previewable media, web formats and pages: left alone, the page sees the click.
    for (const id of ['jpg-plain', 'hash', 'js', 'plain-internal', 'named-target', 'top-target', 'json-file', 'dotted-dir']) {
      assert.deepEqual(r[id], { invokes: [], downloads: [], console: [], seen: [[id, false]] }, id);
    }
    // External pages go to the system browser and the page never sees the click.
    assert.deepEqual(r['blank-external'], { invokes: [['plugin:shell|open', { path: E + '/page' }]], downloads: [], console: [], seen: [] });
    assert.deepEqual(r['plain-external'], { invokes: [['plugin:shell|open', { path: E + '/page' }]], downloads: [], console: [], seen: [] });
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
  // The page's own window.open, saved by the event script at DOMContentLoaded, stands in for
  // the engine's: it records each call and returns a marker object.
  const SPY = `<script>
    window.opened = [];
    window.open = function (u, n, s) { opened.push([u === undefined ? '<none>' : u, n === undefined ? '<none>' : n, s === undefined ? '<none>' : s]); return { marker: true }; };
  </script>`;

  test('blank, fragment, javascript and external addresses', async () => {
    const E = ext();
    const page = await h.open({ html: SPY + '<p id="section">x</p>' });
    const results = await page.eval((external) => {
      const describe = (w) => (w === window ? 'window' : w === null ? null : w && w.marker ? 'popup' : typeof w);
      return [
        describe(window.open()), describe(window.open('')), describe(window.open('   ')),
        describe(window.open('about:blank')), describe(window.open('ABOUT:BLANK#x', 'n')),
        describe(window.open('javascript:void 0')),
        describe(window.open('#section')), location.hash,
        describe(window.open(external + '/page', '_blank', 'width=10'))
      ];
    }, E);
    assert.deepEqual(results, ['popup', 'popup', 'popup', 'popup', 'popup', 'popup', 'window', '#section', null]);
    assert.deepEqual(await page.eval(() => window.opened), [
      ['about:blank', '<none>', '<none>'], ['about:blank', '<none>', '<none>'], ['about:blank', '<none>', '<none>'],
      ['about:blank', '<none>', '<none>'], ['ABOUT:BLANK#x', 'n', '<none>'], ['javascript:void 0', '<none>', '<none>']
    ]);
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args]), [['plugin:shell|open', { path: E + '/page' }]]);
  });

  test('internal addresses: in place without new_window, a real window with it', async () => {
    let page = await h.open({ html: SPY });
    const returned = await page.eval(() => { const w = window.open('inner?q=1'); return w === window; });
    assert.equal(returned, true);
    await page.waitForUrl(h.origin + '/inner?q=1');
    await page.close();

    page = await h.open({ config: { new_window: true }, html: SPY });
    const opened = await page.eval(() => { window.open('/inner', 'x', 'width=100'); return window.opened; });
    assert.deepEqual(opened, [[h.origin + '/inner', 'x', 'width=100']]);
  });

  test('external address with force_internal_navigation uses the engine window', async () => {
    const E = ext();
    const page = await h.open({ config: { force_internal_navigation: true }, html: SPY });
    const opened = await page.eval((e) => { window.open(e + '/x'); return window.opened; }, E);
    assert.deepEqual(opened, [[E + '/x', '<none>', '<none>']]);
    assert.deepEqual(page.invokes(), []);
  });

  test('sign-in pop-ups: Apple keeps its pop-up, others navigate in place on Linux', async () => {
    const E = ext();
    const page = await h.open({ html: SPY });
    const apple = await page.eval(() => {
      const w = window.open('https://appleid.apple.com/auth/authorize', 'AppleAuthentication', 'width=1');
      return [w && w.marker, window.opened];
    });
    assert.deepEqual(apple, [true, [['https://appleid.apple.com/auth/authorize', 'AppleAuthentication', 'width=1']]]);
    await page.eval((e) => { window.open(e + '/signin', 'auth-popup'); }, E);
    await page.waitForUrl(E + '/signin');
    assert.deepEqual(page.invokes(), []);
  });
});
