'use strict';
// window.tarnToast: the host's status toast inside the page.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines, sleep } = require('./lib/harness');

describeEngines('toast', (h) => {
  test('not defined before DOMContentLoaded; defined after it', async () => {
    const page = await h.open({
      scripts: ['toast.js'],
      html: '<script>window.earlyToast = typeof window.tarnToast;</script><p>x</p>'
    });
    await page.waitFor(() => document.readyState === 'complete');
    assert.deepEqual(await page.eval(() => [window.earlyToast, typeof window.tarnToast]), ['undefined', 'function']);
  });

  test('shows its text in the corner, fades out after 3 s and is gone after 3.5 s', async () => {
    const page = await h.open({ scripts: ['toast.js'], html: '<p>page</p>' });
    const shown = await page.eval(() => {
      const before = document.body.children.length;
      window.__toastResult = window.tarnToast('Download successful, saved to download directory~');
      const toast = document.body.lastElementChild;
      window.__toast = toast;
      window.__shownAt = performance.now();
      const s = getComputedStyle(toast);
      const box = toast.getBoundingClientRect();
      return {
        added: document.body.children.length - before,
        result: window.__toastResult === undefined,
        text: toast.textContent, id: toast.id, className: toast.className,
        position: s.position, bottom: s.bottom, right: s.right, zIndex: s.zIndex, height: s.height,
        color: s.color, background: s.backgroundColor, fontSize: s.fontSize, radius: s.borderTopLeftRadius,
        rightGap: Math.round(window.innerWidth - box.right - (window.innerWidth - document.documentElement.clientWidth)),
        bottomGap: Math.round(document.documentElement.clientHeight - box.bottom),
        opacity: s.opacity
      };
    });
    assert.deepEqual(shown, {
      added: 1, result: true, text: 'Download successful, saved to download directory~', id: '', className: '',
      position: 'fixed', bottom: '24px', right: '28px', zIndex: '999999', height: '32px',
      color: 'rgb(255, 255, 255)', background: 'rgba(0, 0, 0, 0.8)', fontSize: '13px', radius: '8px',
      rightGap: 28, bottomGap: 24, opacity: '1'
    });
    await sleep(2000);
    const midway = await page.eval(() => [window.__toast.isConnected, window.__toast.style.opacity, performance.now() - window.__shownAt]);
    if (midway[2] < 2900) assert.deepEqual(midway.slice(0, 2), [true, ''], `still fully shown after ${midway[2]} ms`);
    const fading = await page.waitFor(() => window.__toast.style.opacity === '0' && {
      transition: window.__toast.style.transition, connected: window.__toast.isConnected,
      after: performance.now() - window.__shownAt
    }, { timeout: 3000 });
    assert.match(fading.transition, /transform 0\.5s ease-in/);
    assert.match(fading.transition, /opacity 0\.5s ease-in/);
    assert.equal(fading.connected, true);
    assert.ok(fading.after >= 3000, `faded after ${fading.after} ms`);
    const removedAfter = await page.waitFor(() => !window.__toast.isConnected && performance.now() - window.__shownAt, { timeout: 3000 });
    assert.ok(removedAfter >= 3500, `removed after ${removedAfter} ms`);
  });

  test('the message is text, markup included; two toasts overlap and leave one after the other', async () => {
    const page = await h.open({ scripts: ['toast.js'], html: '<p>page</p>' });
    await page.eval(() => new Promise((resolve) => {
      window.__removed = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.removedNodes) window.__removed.push([n.textContent, performance.now()]);
      }).observe(document.body, { childList: true });
      window.tarnToast('first <b>bold</b>');
      window.__first = document.body.lastElementChild;
      setTimeout(() => {
        window.tarnToast('second');
        window.__second = document.body.lastElementChild;
        resolve();
      }, 100);
    }));
    const both = await page.eval(() => {
      const a = window.__first.getBoundingClientRect();
      const b = window.__second.getBoundingClientRect();
      return {
        bold: window.__first.querySelector('b'),
        texts: [window.__first.textContent, window.__second.textContent],
        sameSpot: a.bottom === b.bottom && a.right === b.right,
        secondOnTop: document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2) === window.__second
      };
    });
    assert.deepEqual(both, { bold: null, texts: ['first <b>bold</b>', 'second'], sameSpot: true, secondOnTop: true });
    const removed = await page.waitFor(() => window.__removed.length === 2 && window.__removed, { timeout: 6000 });
    assert.deepEqual(removed.map(([text]) => text), ['first <b>bold</b>', 'second']);
    assert.ok(removed[1][1] > removed[0][1]);
    assert.equal(await page.eval(() => document.body.children.length), 1);
  });
});
