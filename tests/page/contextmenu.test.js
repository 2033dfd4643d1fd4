'use strict';
// The event script's own context menu for images, videos and links.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

// Records what reaches the page's own contextmenu handler, stubs the clipboard to see what
// is copied, and lets the test flip the colour scheme that matchMedia reports.
const PAGE_HOOKS = `<script>
  window.pageMenus = []; window.copied = []; window.dark = false;
  document.addEventListener('DOMContentLoaded', () => document.body.addEventListener('contextmenu', (e) => pageMenus.push([e.target.id, e.defaultPrevented])));
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: (t) => { copied.push(t); return Promise.resolve(); } } });
  const realMatchMedia = window.matchMedia.bind(window);
  window.matchMedia = (q) => (q === '(prefers-color-scheme: dark)' ? { matches: window.dark, media: q } : realMatchMedia(q));
</script>`;

const BODY = `<style>body{margin:0} .row{display:block;height:40px;width:300px}</style>
  <a id="img-link" class="row" href="/gallery"><img id="img" src="/img/photo.png" style="width:40px;height:30px"></a>
  <a id="pdf" class="row" href="/files/report.pdf">report</a>
  <a id="page-link" class="row" href="/about">about</a>
  <p id="text" class="row">plain text</p>
  <div id="bg" class="row" style="background-image: url('/img/a.png')">background</div>
  <div class="row" style="background-image: url(&quot;/img/outer.png&quot;)"><span id="bg-child">child</span></div>
  <video id="video" class="row" src="/media/clip.mp4"></video>
  <p id="far" style="position:fixed;top:0;right:0;width:100px;height:30px;margin:0">far text</p>
  <a id="corner" href="/corner" style="position:fixed;right:2px;bottom:2px;width:20px;height:20px;display:block">c</a>`;

describeEngines('context menu', (h) => {
  const menu = (page) => page.eval(() => {
    const all = document.querySelectorAll('#tarn-context-menu');
    const m = all[0];
    if (!m) return null;
    return {
      count: all.length,
      visible: m.style.display !== 'none',
      items: Array.from(m.children).map((c) => c.textContent),
      background: m.style.backgroundColor,
      color: m.style.color
    };
  });

  async function open(extra = {}) {
    return h.open({ html: PAGE_HOOKS + BODY, ...extra });
  }

  test('which elements get which menu', async () => {
    const page = await open();
    const cases = [
      ['#img', ['Download Image', 'Copy Address', 'Open in Browser']],
      ['#pdf', ['Download File', 'Copy Address', 'Open in Browser']],
      ['#page-link', ['Copy Address', 'Open in Browser']],
      ['#bg', ['Download Image', 'Copy Address', 'Open in Browser']],
      ['#bg-child', ['Download Image', 'Copy Address', 'Open in Browser']],
      ['#video', ['Download Video', 'Copy Address', 'Open in Browser']]
    ];
    for (const [selector, items] of cases) {
      await page.press('Escape'); // the open menu would cover the next row
      await page.rightClick(selector);
      const shown = await menu(page);
      assert.deepEqual([selector, shown.count, shown.visible, shown.items], [selector, 1, true, items]);
    }
    // None of these reached the page's own handler.
    assert.deepEqual(await page.eval(() => window.pageMenus), []);
    assert.deepEqual(page.contextMenus, []);
  });

  test('plain text keeps the engine menu and leaves an open custom menu alone', async () => {
    const page = await open();
    await page.rightClick('#text');
    assert.equal(await menu(page), null);
    assert.deepEqual(await page.eval(() => window.pageMenus), [['text', false]]);
    await page.rightClick('#page-link');
    await page.rightClick('#far');
    const shown = await menu(page);
    assert.deepEqual([shown.visible, shown.items], [true, ['Copy Address', 'Open in Browser']]);
    if (h.engineName === 'webkit') assert.equal(page.contextMenus.length, 2); // the engine's own menu was asked for
  });

  test('inside an editable element the engine menu stays, whatever the element looks like', async () => {
    const BG = "background-image: url('/img/field.png')";
    const page = await h.open({
      html: PAGE_HOOKS + `<style>body{margin:0} .row{display:block;height:40px;width:300px}</style>
        <input id="input" class="row" style="${BG}">
        <textarea id="textarea" class="row" style="${BG}"></textarea>
        <div id="editable" class="row" contenteditable="true" style="${BG}">text</div>
        <div class="row" style="${BG}"><div contenteditable="true"><span id="editable-child">child</span></div></div>
        <div contenteditable="true"><img id="editable-img" class="row" src="/img/photo.png"></div>
        <div contenteditable="true"><a id="editable-link" class="row" href="/about">link</a></div>
        <a href="/about"><input id="link-input" class="row"></a>`
    });
    const cases = ['input', 'textarea', 'editable', 'editable-child', 'editable-img', 'editable-link', 'link-input'];
    for (const id of cases) {
      await page.rightClick('#' + id);
      assert.deepEqual([id, await menu(page)], [id, null]);
    }
    assert.deepEqual(await page.eval(() => window.pageMenus), cases.map((id) => [id, false]));
    if (h.engineName === 'webkit') assert.equal(page.contextMenus.length, cases.length);
  });

  test('actions: download, copy and open use the address as found', async () => {
    const page = await open();
    const pick = async (selector, label) => {
      await page.press('Escape');
      await page.rightClick(selector);
      const index = (await menu(page)).items.indexOf(label);
      assert.notEqual(index, -1, `${label} on ${selector}`);
      await page.click(`#tarn-context-menu > div:nth-child(${index + 1})`);
      await page.settle(150);
      assert.equal((await menu(page)).visible, false, 'an item click hides the menu');
    };
    await pick('#bg', 'Copy Address');
    await pick('#bg', 'Open in Browser');
    await pick('#bg', 'Download Image');
    await pick('#pdf', 'Download File');
    await pick('#img', 'Copy Address');
    await page.until(() => page.downloads.length === 2, { what: 'two engine downloads' });
    assert.deepEqual(await page.eval(() => window.copied), ['/img/a.png', h.origin + '/img/photo.png'].map(String));
    assert.deepEqual(page.invokes().map((r) => [r.cmd, r.args]), [['plugin:shell|open', { path: '/img/a.png' }]]);
    // Same-origin media and files go to the engine's own download.
    assert.deepEqual(page.downloads.map((d) => d.url), [h.origin + '/img/a.png', h.origin + '/files/report.pdf']);
  });

  test('downloads of other origins go through the host command', async () => {
    const other = h.origin.replace('127.0.0.1', 'localhost');
    const page = await h.open({
      html: PAGE_HOOKS + `<img id="img" src="${other}/pics/cat.jpeg" style="width:40px;height:40px">
        <div id="rel" style="width:40px;height:40px;background-image:url(//${other.slice(7)}/pics/dog.png)"></div>`
    });
    for (const selector of ['#img', '#rel']) {
      await page.rightClick(selector);
      await page.click('#tarn-context-menu > div:nth-child(1)');
    }
    await page.until(() => page.invokes('download_file').length === 2, { what: 'two downloads' });
    assert.deepEqual(page.invokes('download_file').map((r) => [r.args.params.url, r.args.params.filename]), [
      [other + '/pics/cat.jpeg', 'cat.jpeg'], [other + '/pics/dog.png', 'dog.png']
    ]);
  });

  // The fallback's hidden anchor must be one the click router knows and lets pass; a
  // router that did not know it would ask the host a second time.
  test('a download the host may not run falls back to the engine and asks only once', async () => {
    const other = h.origin.replace('127.0.0.1', 'localhost');
    const page = await h.open({
      replies: { download_file: { reject: 'Command download_file not allowed by ACL' } },
      html: PAGE_HOOKS + `<a id="zip" href="${other}/files/archive.zip" style="display:block;height:40px">zip</a>`
    });
    await page.rightClick('#zip');
    assert.equal((await menu(page)).items[0], 'Download File');
    await page.click('#tarn-context-menu > div:nth-child(1)');
    await page.until(() => page.downloads[0], { what: 'engine download' });
    await page.settle(150);
    assert.deepEqual(page.invokes('download_file').map((r) => r.args.params.url), [other + '/files/archive.zip']);
    assert.deepEqual(page.downloads.map((d) => d.url), [other + '/files/archive.zip']);
  });

  test('placement near the corner, replacement, dismissal and theme', async () => {
    const page = await open({ width: 800, height: 600 });
    await page.rightClick('#corner');
    const placed = await page.eval(() => {
      const r = document.getElementById('tarn-context-menu').getBoundingClientRect();
      return [r.right <= innerWidth, r.bottom <= innerHeight, r.left < innerWidth - 40, r.top < innerHeight - 40];
    });
    assert.deepEqual(placed, [true, true, true, true]);
    await page.press('Escape');
    await page.rightClick('#pdf');
    let shown = await menu(page);
    assert.deepEqual([shown.count, shown.items[0], shown.background, shown.color], [1, 'Download File', 'rgb(255, 255, 255)', 'rgb(51, 51, 51)']);
    await page.press('Escape');
    assert.equal((await menu(page)).visible, false);
    await page.eval(() => { window.dark = true; });
    await page.rightClick('#page-link');
    shown = await menu(page);
    assert.deepEqual([shown.visible, shown.background, shown.color], [true, 'rgb(45, 45, 45)', 'rgb(255, 255, 255)']);
    await page.click('#far');
    assert.equal((await menu(page)).visible, false);
    const style = await page.eval(() => {
      const m = document.getElementById('tarn-context-menu');
      const item = m.children[0];
      return [m.style.position, m.style.zIndex, m.style.minWidth, m.style.borderRadius, m.style.fontSize,
        item.style.padding, item.style.margin, item.style.borderRadius, item.style.whiteSpace];
    });
    assert.deepEqual(style, ['fixed', '999999', '120px', '6px', '13px', '8px 16px', '2px 4px', '3px', 'nowrap']);
  });

  test('a Chinese page language gives Chinese labels', async () => {
    const page = await h.open({
      html: `<script>Object.defineProperty(navigator, 'language', { get: () => 'zh-TW' });</script>` + PAGE_HOOKS + BODY
    });
    await page.rightClick('#img');
    assert.deepEqual((await menu(page)).items, ['下载图片', '复制地址', '浏览器打开']);
    await page.press('Escape');
    await page.rightClick('#pdf');
    assert.deepEqual((await menu(page)).items, ['下载文件', '复制地址', '浏览器打开']);
  });
});
