'use strict';
// The system browser opens only on a user action: a page or a frame that opens
// external addresses by script on its own is refused with a warning.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines, sleep } = require('./lib/harness');

describeEngines('user activation', (h) => {
  const ext = () => h.origin.replace('127.0.0.1', 'localhost');
  const opens = (page) => page.invokes('plugin:shell|open').map((r) => r.args.path);
  const warnings = (page) => page.console('warn').map((r) => [r.frame, r.text]);

  // Each case runs its script when its document has loaded, with no input at all.
  // The harness's own evaluations count as user actions in both engines, so nothing
  // is evaluated in the page before the outcome is read.
  test('script-made opens without a user action are refused with a warning', async () => {
    const E = ext();
    const cases = [
      // [case, script of the top page, script of a cross-origin frame, frame of the warning]
      ['window.open in the page', `window.open('${E}/popup')`, '', 'top'],
      ['window.open with a target', `window.open('${E}/blank', '_blank')`, '', 'top'],
      ['a script click on an external link', "document.getElementById('away').click()", '', 'top'],
      ['a script click on a mail link', "document.getElementById('mail').click()", '', 'top'],
      ['a frame message', '', `parent.postMessage({ type: 'tarn:frame-external-link', url: '${E}/posted' }, '*')`, 'top'],
      ['window.open in a frame', '', `window.open('${E}/frame-popup')`, 'sub']
    ];
    for (const [what, topScript, frameScript, warnedIn] of cases) {
      const frame = h.page(`<p>frame</p><script>addEventListener('load', () => { ${frameScript} });</script>`);
      const page = await h.open({
        html: `<a id="away" href="${E}/away">away</a><a id="mail" href="mailto:someone@example.test">mail</a>
          <iframe src="${h.otherOrigin}${frame}"></iframe>
          <script>addEventListener('load', () => { ${topScript} });</script>`
      });
      await sleep(300);
      assert.deepEqual(opens(page), [], what);
      const warned = warnings(page);
      assert.equal(warned.length, 1, `${what}: ${JSON.stringify(warned)}`);
      assert.equal(warned[0][0], warnedIn, what);
      assert.match(warned[0][1], /^\[Tarn\] /, what);
      await page.close();
    }
  });

  test('a click or key in the page lets it open for five seconds', async () => {
    const E = ext();
    const page = await h.open({
      html: `<style>body{margin:0} #later,#field{display:block;box-sizing:border-box;width:200px;height:30px;margin:0}</style>
        <button id="later">later</button><input id="field">
        <script>
          addEventListener('load', () => setTimeout(() => window.open('${E}/idle'), 200));
          document.getElementById('later').addEventListener('click', () => setTimeout(() => window.open('${E}/soon'), 1000));
          document.getElementById('field').addEventListener('keydown', (e) => { if (e.key === 'Enter') window.open('${E}/typed'); });
          window.openLate = () => setTimeout(() => window.open('${E}/late'), 5600);
        </script>`
    });
    // Clicks by position: finding an element would evaluate script in the page.
    await sleep(400);
    await page.clickAt(100, 15);
    await page.until(() => opens(page).length === 1, { timeout: 3000, what: 'the open a second after the click' });
    await page.clickAt(100, 45);
    await page.press('Enter');
    await page.until(() => opens(page).length === 2, { what: 'the open on Enter' });
    // Five seconds after this evaluation and the last input, the open is refused.
    await page.eval(() => window.openLate());
    await sleep(6000);
    assert.deepEqual(opens(page), [`${E}/soon`, `${E}/typed`]);
    const warned = warnings(page).map(([, text]) => text);
    assert.equal(warned.length, 2, warned.join('\n'));
    assert.match(warned[0], /^\[Tarn\] .*\/idle/);
    assert.match(warned[1], /^\[Tarn\] .*\/late/);
  });
});
