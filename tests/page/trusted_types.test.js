'use strict';
// A site that enforces Trusted Types for scripts: every element our scripts add
// (the toast, the find panel, the context menu) must still appear there.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');
const { asHtml } = require('./lib/server');

const ENFORCING = { 'content-security-policy': "require-trusted-types-for 'script'" };

const BODY = `<style>body{margin:0} .row{display:block;height:40px;width:300px}</style>
  <p id="text" class="row">alpha beta alpha</p>
  <img id="img" class="row" src="/img/photo.png">
  <a id="link" class="row" href="/about">about</a>`;

// Whether the page's own HTML assignment is refused, as on such a site.
const refusesHtml = () => {
  try {
    document.createElement('div').innerHTML = '<b>x</b>';
    return false;
  } catch (error) {
    return error instanceof TypeError;
  }
};

describeEngines('Trusted Types', (h) => {
  let path;
  const open = () => {
    path = path || h.route('/trusted-types.html', asHtml(BODY), { headers: ENFORCING });
    return h.open({ path, config: { enable_find: true } });
  };

  test('the page enforces Trusted Types and the toast shows its message as text', async () => {
    const page = await open();
    assert.equal(await page.eval(refusesHtml), true);
    const toast = await page.eval(() => {
      const before = document.body.children.length;
      window.tarnToast('Saved <b>report.pdf</b>');
      const last = document.body.lastElementChild;
      return { added: document.body.children.length - before, text: last.textContent, bold: last.querySelector('b') !== null };
    });
    assert.deepEqual(toast, { added: 1, text: 'Saved <b>report.pdf</b>', bold: false });
  });

  test('the find panel opens and finds', async () => {
    const page = await open();
    await page.click('#text');
    await page.press('Control+f');
    await page.waitFor(() => document.activeElement && document.activeElement.type === 'search');
    for (const ch of 'alpha') await page.press(ch);
    const state = await page.waitFor(() => {
      const panel = document.getElementById('tarn-find-panel');
      const counter = panel.querySelector('[data-tarn-find-counter]').textContent;
      return counter === '1/2' && { visible: getComputedStyle(panel).display, counter };
    });
    assert.deepEqual(state, { visible: 'flex', counter: '1/2' });
  });

  test('the context menu opens on an image and on a link', async () => {
    const page = await open();
    for (const [selector, first] of [['#img', 'Download Image'], ['#link', 'Copy Address']]) {
      await page.press('Escape');
      await page.rightClick(selector);
      const menu = await page.eval(() => {
        const m = document.getElementById('tarn-context-menu');
        return m && { visible: m.style.display, first: m.firstElementChild && m.firstElementChild.textContent };
      });
      assert.deepEqual(menu, { visible: 'block', first }, selector);
    }
  });
});
