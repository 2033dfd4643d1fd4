'use strict';
// Sub-frame bridge (links and window.open inside frames) and the top page's frame-link receiver.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines, sleep } = require('./lib/harness');

const ROW = 30; // each frame link is one 30 px row at the frame's top-left

describeEngines('sub-frame routing', (h) => {
  const ext = () => h.origin.replace('127.0.0.1', 'localhost');

  // A cross-origin frame whose links are rows; it reports clicks that reach its window
  // (and stops their navigation unless the link is "free") and runs window.open cases
  // when asked, posting the results to the top page.
  function framePage(links) {
    return h.page(`<style>body{margin:0} a{display:block;height:${ROW}px}</style>
      ${links.map(([id, attrs]) => `<a id="${id}" ${attrs}>${id}</a>`).join('')}
      <script>
        addEventListener('click', (e) => {
          const a = e.target.closest('a');
          if (!a) return;
          parent.postMessage({ report: [a.id, e.defaultPrevented] }, '*');
          if (!a.classList.contains('free')) e.preventDefault();
        });
        const runCases = (cases) => {
          const out = cases.map(([url, name]) => {
            const w = name === undefined ? window.open(url) : window.open(url, name);
            return w === null ? 'null' : 'window';
          });
          parent.postMessage({ opened: out }, '*');
        };
        // Cases run at once, or on the next click in the frame (in its handler, as a
        // site would open a pop-up).
        let onClick = null;
        addEventListener('message', (e) => {
          if (!e.data || !e.data.openCases) return;
          if (e.data.onClick) onClick = e.data.openCases;
          else runCases(e.data.openCases);
        });
        addEventListener('click', () => { if (onClick) runCases(onClick); onClick = null; });
      </script>`);
  }

  const TOP = (frameUrl) => `<style>body{margin:0} iframe{border:0;width:400px;height:400px;display:block}</style>
    <iframe id="f" src="${frameUrl}"></iframe>
    <script>window.reports = []; window.openResults = null;
      addEventListener('message', (e) => { if (e.data && e.data.report) reports.push(e.data.report); if (e.data && e.data.opened) openResults = e.data.opened; });
    </script>`;

  test('links in a cross-origin frame', async () => {
    const E = ext();
    const links = [
      ['external', `href="${E}/page"`],
      ['external-blank', `href="${E}/blank" target="_blank"`],
      ['internal', `href="${h.origin}/inner"`],
      ['named', `href="${E}/named" target="side"`],
      ['download', `href="${E}/file.zip" download`],
      ['hash', 'href="#part"'],
      ['signin', `href="${E}/login"`],
      ['mail', 'class="free" href="mailto:someone@example.test"'],
      ['top', `href="${E}/top" target="_top"`],
      ['parent', `href="${E}/parent" target="_PARENT"`]
    ];
    const page = await h.open({ html: TOP(h.otherOrigin + framePage(links)) });
    await sleep(400); // the frame's document loads on its own
    const out = {};
    for (let i = 0; i < links.length; i++) {
      const id = links[i][0];
      const before = page.invokes().length;
      await page.eval(() => { window.reports = []; });
      await page.click('#f', { offset: { x: 20, y: i * ROW + ROW / 2 } });
      await page.settle(200);
      out[id] = {
        invokes: page.invokes().slice(before).map((r) => [r.cmd, r.args, r.frame]),
        reports: await page.eval(() => window.reports)
      };
    }
    const opened = (path) => [['plugin:shell|open', { path }, 'top']];
    // External web links are cancelled in the frame and opened by the top page.
    assert.deepEqual(out.external, { invokes: opened(E + '/page'), reports: [] });
    assert.deepEqual(out['external-blank'], { invokes: opened(E + '/blank'), reports: [] });
    // So are links aimed at the top page or the frame's parent: they would leave the app.
    assert.deepEqual(out.top, { invokes: opened(E + '/top'), reports: [] });
    assert.deepEqual(out.parent, { invokes: opened(E + '/parent'), reports: [] });
    // Internal, named-target, download, fragment and sign-in links stay with the frame.
    for (const id of ['internal', 'named', 'download', 'hash', 'signin']) {
      assert.deepEqual(out[id], { invokes: [], reports: [[id, false]] }, id);
    }
    // Mail links: cancelled by the bridge's window handler (the page's later listener sees that),
    // forwarded and opened by the top page.
    assert.deepEqual(out.mail, { invokes: opened('mailto:someone@example.test'), reports: [['mail', true]] });
  });

  test('window.open in a frame', async () => {
    const E = ext();
    const page = await h.open({ html: TOP(h.otherOrigin + framePage([])) });
    await sleep(300);
    const run = (cases, onClick = false) => page.eval((list, click) => {
      window.openResults = null;
      document.getElementById('f').contentWindow.postMessage({ openCases: list, onClick: click }, '*');
    }, cases, onClick);
    // Without a user action in the frame an external address is refused there.
    await run([[E + '/unasked']]);
    assert.deepEqual(await page.waitFor(() => window.openResults), ['null']);
    await page.settle(200);
    assert.deepEqual(page.invokes(), []);
    assert.deepEqual(page.console('warn').map((r) => [r.frame, /^\[Tarn\] .*\/unasked$/.test(r.text)]), [['sub', true]]);
    // From the frame's click handler. The engine's own pop-ups take another click:
    // opening one uses up the user's activation in every frame of the page, as
    // browsers do, and the top page would no longer see it when the forwarded
    // addresses arrive.
    // One address per action: the second of one click is refused.
    await run([[E + '/popup'], [E + '/popup-blank', '_BLANK']], true);
    await page.clickAt(200, 200);
    await page.until(() => page.invokes().length === 1, { what: 'an external pop-up' });
    // External: forwarded, null returned.
    assert.deepEqual(await page.waitFor(() => window.openResults), ['null', 'null']);
    await page.settle(200);
    assert.match(page.console('warn').at(-1).text, /^\[Tarn\] .*\/popup-blank$/);
    // Named target, blank and internal: the frame's own window.open.
    await run([[E + '/named-popup', 'other'], [''], [h.origin + '/inner-popup']], true);
    await page.clickAt(200, 200);
    assert.deepEqual(await page.waitFor(() => window.openResults), ['window', 'window', 'window']);
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args.path]), [['plugin:shell|open', E + '/popup']]);
    await page.until(() => page.newWindows.length >= 3, { what: 'three engine pop-ups' });
    const urls = page.newWindows.map((w) => w.url);
    assert.ok(urls.includes(E + '/named-popup'), urls.join(' '));
    assert.ok(urls.includes(h.origin + '/inner-popup'), urls.join(' '));
    assert.ok(urls.includes('about:blank') || urls.includes(''), urls.join(' '));
  });

  test('frame links come only from the bridge of a frame the user acted in', async () => {
    const E = ext();
    // A frame whose script posts the frame-link message itself on every click.
    const poster = h.page(`<style>body{margin:0} a{display:block;height:${ROW}px}</style>
      <a href="mailto:a@example.test">mail</a><p id="text">text</p>
      <script>addEventListener('click', () => top.postMessage({ type: 'tarn:frame-external-link', url: '${E}/posted' }, '*'));</script>`);
    const leaf = h.page(`<style>body{margin:0} a{display:block;height:${ROW}px}</style><a href="${E}/from-nested">x</a>`);
    const nested = h.page(`<style>body{margin:0} iframe{border:0;width:200px;height:100px;display:block}</style>
      <iframe src="${h.otherOrigin}${leaf}"></iframe>`);
    const page = await h.open({ html: `<style>body{margin:0} iframe{border:0;width:200px;height:100px;display:block}</style>
      <iframe id="f" src="${h.otherOrigin}${poster}"></iframe><iframe id="n" src="${nested}"></iframe>` });
    await sleep(500);
    await page.clickAt(20, ROW / 2);            // the mail link of the first frame
    await page.settle(200);
    await page.clickAt(20, 100 + ROW / 2);      // the link of the frame inside the second frame
    await page.until(() => page.invokes().length === 2, { what: 'two frame links' });
    // The top window posting to itself is not a frame.
    await page.eval((u) => window.postMessage({ type: 'tarn:frame-external-link', url: u }, '*'), E + '/from-top');
    await page.settle(300);
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args.path]), [
      ['plugin:shell|open', 'mailto:a@example.test'], ['plugin:shell|open', E + '/from-nested']
    ]);
    // The frame script's own message was refused, with a warning.
    const warned = page.console('warn').map((r) => [r.frame, r.text]);
    assert.deepEqual(warned, [['top', `[Tarn] Refused a frame link posted by a script: ${E}/posted`]]);
  });

  // A link clicked while the top page loads waits for the routing block; a frame
  // removed in the meantime no longer counts.
  test('a link from a frame removed before delivery is dropped', async () => {
    const E = ext();
    h.route('/slower.js', (req, res) => setTimeout(() => {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end('window.slowDone = true;');
    }, 2500));
    const frame = h.page(`<style>body{margin:0} a{display:block;height:${ROW}px}</style><a href="${E}/gone">gone</a>
      <script>addEventListener('click', () => setTimeout(() => frameElement.remove(), 100), true);</script>`);
    const text = '<p>' + 'The answer is still loading. '.repeat(20) + '</p>';
    const top = h.page(`<style>body{margin:0} iframe{border:0;width:400px;height:100px;display:block}</style>
      <iframe id="f" src="${frame}"></iframe>${text}<script src="/slower.js"></script>`);
    const page = await h.open({ html: '<p>start</p>' });
    const loading = page.goto(top);
    await sleep(1200);
    await page.clickAt(20, ROW / 2);
    await loading;
    await page.settle(300);
    assert.deepEqual(await page.eval(() => [document.getElementById('f'), window.slowDone]), [null, true]);
    assert.deepEqual(page.invokes(), []);
  });

  // A link clicked in a frame while the top page is still being parsed: the user's
  // click counts when the message arrives, the link opens once the routing exists.
  test('links clicked before the top page is parsed wait for the routing block', async () => {
    const E = ext();
    h.route('/slow.js', (req, res) => setTimeout(() => {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end('window.slowDone = true;');
    }, 2500));
    const frame = h.page(`<style>body{margin:0} a{display:block;height:${ROW}px}</style><a href="${E}/early">early</a>`);
    // Enough text that the engines show the page before it is complete.
    const text = '<p>' + 'The answer is still loading. '.repeat(20) + '</p>';
    const top = h.page(`<style>body{margin:0} iframe{border:0;width:400px;height:100px;display:block}</style>
      <script>window.arrivals = []; addEventListener('message', () => arrivals.push(document.readyState));</script>
      <iframe src="${h.otherOrigin}${frame}"></iframe>${text}<script src="/slow.js"></script>`);
    const page = await h.open({ html: '<p>start</p>' });
    const loading = page.goto(top);
    await sleep(1200);
    await page.clickAt(20, ROW / 2);
    await loading;
    await page.until(() => page.invokes('plugin:shell|open').length, { what: 'early link opened' });
    assert.deepEqual(await page.eval(() => [window.arrivals, window.slowDone]), [['loading'], true]);
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args.path]), [['plugin:shell|open', E + '/early']]);
  });

  // A frame of another site (an advertisement) that keeps trying to open addresses on its
  // own, by message and by window.open, every 50 ms for four seconds.
  function spammingFrame(E) {
    return h.page(`<style>body{margin:0;height:300px}</style><p>ad</p><script>
      let n = 0;
      const timer = setInterval(() => {
        n += 1;
        parent.postMessage({ type: 'tarn:frame-external-link', url: '${E}/posted-' + n }, '*');
        window.open('${E}/opened-' + n);
      }, 50);
      setTimeout(() => clearInterval(timer), 4000);
    </script>`);
  }

  test('a frame opens nothing after an action elsewhere, and one address per action in it', async () => {
    const E = ext();
    const html = (frame) => `<style>body{margin:0} #field{display:block;box-sizing:border-box;width:300px;height:30px;margin:0}
      iframe{border:0;width:300px;height:300px;display:block}</style>
      <input id="field"><iframe src="${h.otherOrigin}${frame}"></iframe>`;
    // The user types in the site's own field: the frame's attempts are refused.
    let page = await h.open({ html: html(spammingFrame(E)) });
    await sleep(300);
    await page.clickAt(100, 15);
    await page.press('a');
    await sleep(1500);
    assert.deepEqual(page.invokes('plugin:shell|open').map((r) => r.args.path), []);
    await page.close();
    // The user clicks inside the frame once: one of its attempts gets through, no more.
    page = await h.open({ html: html(spammingFrame(E)) });
    await sleep(300);
    await page.clickAt(100, 150);
    await sleep(1500);
    const opened = page.invokes('plugin:shell|open').map((r) => r.args.path);
    assert.equal(opened.length, 1, opened.join(' '));
    assert.match(opened[0], /\/opened-\d+$/);
  });

  test('frame links are ignored when navigation is forced internal', async () => {
    const E = ext();
    const early = h.page(`<a id="x" href="${E}/out" style="display:block;height:30px">x</a>
      <script>addEventListener('click', () => parent.postMessage({ type: 'tarn:frame-external-link', url: '${E}/posted' }, '*'));</script>`);
    const page = await h.open({ config: { force_internal_navigation: true }, html: `<style>body{margin:0} iframe{border:0}</style><iframe id="f" src="${h.otherOrigin}${early}"></iframe>` });
    await sleep(300);
    await page.click('#f', { offset: { x: 20, y: 15 } });
    await page.settle(300);
    assert.deepEqual(page.invokes(), []);
  });
});
