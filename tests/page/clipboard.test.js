'use strict';
// Clipboard keys of the event script: copy, cut, select-all and the paste fallback.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

// Clipboard reads from script need the permission (Chromium) or the clipboard setting
// (WebKitGTK refuses readText otherwise, even inside a key handler).
const CLIPBOARD_ACCESS = { permissions: ['clipboard-read', 'clipboard-write'], settings: { 'javascript-can-access-clipboard': true } };

const FIELDS = `
  <input id="source" value="hello world"><input id="target"><input id="other">
  <input id="readonly" readonly value="ro"><input id="disabled" disabled value="dis"><input id="check" type="checkbox">
  <textarea id="area"></textarea>
  <div id="editable" contenteditable="true">editable text</div>
  <p id="plain">some page text</p>
  <script>
    window.pastes = []; window.keys = [];
    document.addEventListener('paste', (e) => pastes.push(e.clipboardData ? e.clipboardData.getData('text/plain') : ''));
    // What the key press came to after the script's handlers: the script handles the
    // clipboard keys last on the window, and this listener is added after it.
    addEventListener('load', () => addEventListener('keydown', (e) => keys.push([e.key, e.defaultPrevented])));
    // window.blockNativePaste: as if the engine pasted nothing (no paste event reaches
    // the script, nothing is inserted).
    addEventListener('paste', (e) => { if (window.blockNativePaste) { e.stopImmediatePropagation(); e.preventDefault(); } }, true);
    const realNow = Date.now; window.clockSkew = 0; Date.now = () => realNow() + window.clockSkew;
  </script>`;

describeEngines('clipboard keys', (h) => {
  const value = (page, id) => page.eval((i) => document.getElementById(i).value, id);

  async function copySource(page) {
    await page.click('#source');
    await page.eval(() => document.getElementById('source').select());
    await page.press('Control+c');
  }

  test('Ctrl+C copies and Ctrl+V pastes exactly once through the engine', async () => {
    const page = await h.open({ html: FIELDS, ...CLIPBOARD_ACCESS });
    await copySource(page);
    await page.click('#target');
    await page.press('Control+v');
    await page.settle(300);
    assert.equal(await value(page, 'target'), 'hello world');
    assert.deepEqual(await page.eval(() => window.pastes), ['hello world']);
    const keys = await page.eval(() => window.keys.filter(([k]) => k !== 'Control'));
    assert.deepEqual(keys, [['c', true], ['v', false]]);
  });

  test('holding Ctrl+V after the engine pasted does not paste again on release', async () => {
    const page = await h.open({ html: FIELDS, ...CLIPBOARD_ACCESS });
    await copySource(page);
    await page.click('#target');
    await page.down('Control');
    await page.down('v');
    await page.down('v'); // key repeat
    await page.up('v');
    await page.up('Control');
    await page.settle(300);
    const pasted = await page.eval(() => window.pastes.length);
    // One paste per press the engine handled; the release adds nothing.
    assert.ok(pasted >= 1);
    assert.equal(await value(page, 'target'), 'hello world'.repeat(pasted));
  });

  test('without a paste event the key release inserts the clipboard text at the caret', async () => {
    const page = await h.open({ html: FIELDS, ...CLIPBOARD_ACCESS });
    await copySource(page);
    await page.click('#area');
    await page.eval(() => { const a = document.getElementById('area'); a.value = '[]'; a.setSelectionRange(1, 1); window.blockNativePaste = true; });
    await page.press('Control+v');
    await page.waitFor(() => document.getElementById('area').value !== '[]');
    await page.settle(200);
    assert.equal(await value(page, 'area'), '[hello world]');
    assert.deepEqual(await page.eval(() => window.pastes), []);
  });

  test('a Ctrl+V the page cancelled is the page\'s: nothing is pasted on release', async () => {
    const page = await h.open({
      html: FIELDS + `<script>document.getElementById('area').addEventListener('keydown', (e) => {
        if (e.ctrlKey && e.key === 'v') { e.preventDefault(); window.ownPaste = true; }
      });</script>`, ...CLIPBOARD_ACCESS
    });
    await copySource(page);
    await page.click('#area');
    await page.press('Control+v');
    await page.settle(300);
    assert.deepEqual([await value(page, 'area'), await page.eval(() => [window.ownPaste, window.pastes])], ['', [true, []]]);
  });

  test('nothing is armed for fields that take no paste, or with other modifiers', async () => {
    const page = await h.open({ html: FIELDS, ...CLIPBOARD_ACCESS });
    await copySource(page);
    await page.eval(() => { window.blockNativePaste = true; });
    for (const id of ['readonly', 'check']) {
      await page.click('#' + id);
      await page.press('Control+v');
    }
    await page.eval(() => document.getElementById('disabled').focus()); // a disabled field cannot take the focus
    await page.press('Control+v');
    await page.click('#target');
    await page.press('Control+Shift+V');
    await page.press('Control+Alt+v');
    await page.settle(400);
    assert.deepEqual(await page.eval(() => ['readonly', 'disabled', 'target'].map((i) => document.getElementById(i).value)), ['ro', 'dis', '']);
  });

  test('a stale arming (over 5 s) or a focus change pastes nothing on release', async () => {
    const page = await h.open({ html: FIELDS, ...CLIPBOARD_ACCESS });
    await copySource(page);
    await page.click('#target');
    await page.eval(() => { window.blockNativePaste = true; });
    await page.down('Control');
    await page.down('v');
    await page.up('Control');
    await page.eval(() => { window.clockSkew = 5100; });
    await page.up('v');
    await page.settle(300);
    assert.equal(await value(page, 'target'), '');

    await page.eval(() => { window.clockSkew = 0; });
    await page.down('Control');
    await page.down('v');
    await page.eval(() => document.getElementById('other').focus());
    await page.up('v');
    await page.up('Control');
    await page.settle(300);
    assert.deepEqual([await value(page, 'target'), await value(page, 'other')], ['', '']);
  });

  test('the fallback text goes to the armed field even if the focus moves during the read', async () => {
    const page = await h.open({
      html: FIELDS + `<script>Object.defineProperty(navigator, 'clipboard', { configurable: true,
        value: { readText: () => new Promise((r) => { window.finishRead = () => r('late text'); }) } });</script>`
    });
    await page.click('#target');
    await page.eval(() => { window.blockNativePaste = true; });
    await page.press('Control+v');
    await page.waitFor(() => typeof window.finishRead === 'function');
    await page.click('#other');
    await page.eval(() => window.finishRead());
    await page.settle(100);
    assert.deepEqual([await value(page, 'target'), await value(page, 'other')], ['late text', '']);
  });

  test('Ctrl+C, Ctrl+X and Ctrl+A', async () => {
    const page = await h.open({ html: FIELDS, ...CLIPBOARD_ACCESS });
    // Page text selected outside any field: copied.
    await page.eval(() => { document.activeElement.blur(); const r = document.createRange(); r.selectNodeContents(document.getElementById('plain')); getSelection().removeAllRanges(); getSelection().addRange(r); });
    await page.press('Control+c');
    await page.click('#target');
    await page.press('Control+v');
    await page.settle(200);
    assert.equal(await value(page, 'target'), 'some page text');
    // Nothing selected, no field: Ctrl+C passes unchanged.
    await page.eval(() => { document.activeElement.blur(); getSelection().removeAllRanges(); window.keys = []; });
    await page.press('Control+c');
    // Ctrl+X in a field cuts the selection.
    await page.click('#source');
    await page.eval(() => document.getElementById('source').setSelectionRange(0, 6));
    await page.press('Control+x');
    await page.settle(100);
    assert.equal(await value(page, 'source'), 'world');
    // Ctrl+A in an editable area selects only its contents.
    await page.click('#editable');
    await page.press('Control+a');
    assert.equal(await page.eval(() => getSelection().toString()), 'editable text');
    // Ctrl+Alt+C is left alone.
    await page.click('#target');
    await page.eval(() => document.getElementById('target').select());
    await page.press('Control+Alt+c');
    const keys = await page.eval(() => window.keys.filter(([k]) => !['Control', 'Alt'].includes(k)));
    assert.deepEqual(keys, [['c', false], ['x', true], ['a', true], ['c', false]]);
  });

  test('paste as plain text inserts only the text of the next paste', async () => {
    const page = await h.open({ html: FIELDS });
    const result = await page.eval(async () => {
      const editable = document.getElementById('editable');
      editable.textContent = '';
      editable.focus();
      const paste = () => {
        const data = new DataTransfer();
        data.setData('text/plain', 'plain words');
        data.setData('text/html', '<b>bold words</b>');
        const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
        editable.dispatchEvent(event);
        return event.defaultPrevented;
      };
      // The engine's own paste command is not available to page script in either engine:
      // the paste event it would raise is dispatched here instead.
      triggerPasteAsPlainText();
      const during = paste();
      await new Promise((r) => setTimeout(r, 150));
      const after = paste();
      return [during, after, editable.innerHTML, window.pastes.length];
    });
    assert.deepEqual(result, [true, false, 'plain words', 1]);
  });

  test('on macOS none of the clipboard keys is handled', async () => {
    const page = await h.open({
      html: FIELDS, ...CLIPBOARD_ACCESS,
      extraScripts: [{ source: `Object.defineProperty(navigator, 'userAgentData', { get: () => undefined });
        Object.defineProperty(navigator, 'platform', { get: () => 'MacIntel' });` }]
    });
    await page.click('#editable');
    await page.press('Control+a');
    await page.press('Control+c');
    const keys = await page.eval(() => window.keys.filter(([k]) => k !== 'Control'));
    assert.deepEqual(keys, [['a', false], ['c', false]]);
  });
});
