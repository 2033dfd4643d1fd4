'use strict';
// A real code editor (the monaco-editor package, served from node_modules) with our
// scripts: its own keys win over our shortcuts.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { describeEngines } = require('./lib/harness');

const MONACO = path.join(__dirname, 'node_modules', 'monaco-editor', 'min');

const EDITOR_PAGE = `<style>body{margin:0} #editor{width:800px;height:400px}</style>
  <div id="editor"></div>
  <script src="/monaco/vs/loader.js"></script>
  <script>
    require.config({ paths: { vs: '/monaco/vs' } });
    require(['vs/editor/editor.main'], () => {
      window.editor = monaco.editor.create(document.getElementById('editor'), {
        value: 'first line\\nsecond line\\n', language: 'plaintext', automaticLayout: false
      });
      editor.setPosition({ lineNumber: 2, column: 3 });
      editor.focus();
      window.editorReady = true;
    });
  </script>`;

describeEngines('code editor', (h) => {
  const open = async () => {
    h.mount('/monaco/', MONACO);
    const page = await h.open({ html: EDITOR_PAGE, config: { enable_find: true }, replies: { webview_navigate: { resolve: null } } });
    await page.waitFor(() => window.editorReady === true, { timeout: 20000 });
    await page.click('#editor', { offset: { x: 300, y: 30 } });
    await page.waitFor(() => window.editor.hasTextFocus());
    return page;
  };
  const ourPanel = (page) => page.eval(() => {
    const panel = document.getElementById('tarn-find-panel');
    return panel ? panel.getAttribute('data-visible') : 'none';
  });

  test("Ctrl+F opens the editor's find widget, not ours", async () => {
    const page = await open();
    await page.press('Control+f');
    const widget = await page.waitFor(() => {
      const found = document.querySelector('.find-widget.visible');
      return found && { visible: true, focused: found.contains(document.activeElement) };
    });
    await page.settle(100);
    assert.deepEqual([widget, await ourPanel(page)], [{ visible: true, focused: true }, 'none']);
  });

  test('Ctrl+] and Ctrl+[ indent and outdent the line without a history step', async () => {
    const page = await open();
    const line = () => page.eval(() => window.editor.getModel().getLineContent(window.editor.getPosition().lineNumber));
    const before = await line();
    await page.press('Control+]');
    await page.settle(100);
    const indented = await line();
    await page.press('Control+[');
    await page.settle(100);
    assert.deepEqual([indented, await line()], [`    ${before}`, before]);
    assert.deepEqual(page.invokes('webview_navigate'), []);
  });
});
