'use strict';
// Our page globals and the site's own names: a site may declare or replace any
// name of ours without breaking itself or our handlers.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

// What the host, the other scripts and the tests call by name.
const CALLED_BY_NAME = [
  'normalizePopupUrl', 'createInternalUrlMatcher', 'tarnFindRoutableAnchor', 'handleProtocolLinkClick',
  'isAuthLink', 'isAuthPopup', 'matchesAuthUrl', 'getDesktopPlatform', 'getUserLanguage', 'isChineseLanguage',
  'hasImmersiveHeader', 'tarnConfig', 'tarnNativeDownloads', 'tarnToast', '__TARN_INJECT_STYLE__', 'tarnFind',
  '__TARN_FIND_SCRIPT__', '__tarnNotificationClick', 'Notification', 'getRootDomain',
  'triggerPasteAsPlainText', 'showDownloadError'
];
// Former top-level helpers of the scripts, of every script that had them.
const PRIVATE = [
  'getExtension', 'isEditableElement', 'handlePaste', 'isDownloadableFile', 'setZoom', 'tarnGetBridge',
  'tarnEventInstallers', 'installTarnEventHandlers', 'openFrameLink', 'routeFrameLink', 'getFilenameFromUrl',
  'TARN_AUTH_PATH', 'TARN_AUTH_WINDOW_NAMES'
];

describeEngines('page globals', (h) => {
  const external = () => h.origin.replace('127.0.0.1', 'localhost');
  const links = () => `<style>a,textarea{display:block;height:30px}</style>
    <a id="zip" href="${external()}/files/report.zip">zip</a>
    <a id="away" href="${external()}/page">away</a>
    <a id="here" href="/here">here</a>
    <textarea id="field">some text</textarea>`;

  test('names called from outside are configurable window properties; the helpers are private', async () => {
    const page = await h.open({ html: '<p>x</p>', config: { enable_find: true } });
    await page.waitFor(() => typeof window.tarnToast === 'function');
    const seen = await page.eval((names, hidden) => ({
      called: names.map((n) => {
        const d = Object.getOwnPropertyDescriptor(window, n);
        return [n, d ? d.configurable : 'missing'];
      }),
      badge: ['setAppBadge', 'clearAppBadge'].map((n) => typeof navigator[n]),
      hidden: hidden.filter((n) => n in window)
    }), CALLED_BY_NAME, PRIVATE);
    assert.deepEqual(seen, {
      called: CALLED_BY_NAME.map((n) => [n, true]),
      badge: ['function', 'function'],
      hidden: []
    });
  });

  test("a site declaring our helpers' names with let, const and class runs, and routing still works", async () => {
    const page = await h.open({
      html: `${links()}<script>
        let getExtension = 1;
        const isEditableElement = 2;
        let handlePaste = 3;
        class isDownloadableFile {}
        let tarnEventInstallers = 4;
        const TARN_AUTH_PATH = 5;
        let getRootDomain = 6;
        let createInternalUrlMatcher = null;
        let isAuthLink = null;
        window.siteRan = [typeof getExtension, typeof isDownloadableFile, getRootDomain];
      </script>`
    });
    assert.deepEqual(await page.eval(() => window.siteRan), ['number', 'function', 6]);
    const start = await page.url();
    await page.click('#zip');
    const download = await page.waitForInvoke('download_file');
    assert.equal(download.args.params.url, `${external()}/files/report.zip`);
    await page.click('#away');
    const opened = await page.waitForInvoke('plugin:shell|open');
    assert.deepEqual(opened.args, { path: `${external()}/page` });
    await page.settle();
    assert.equal(await page.url(), start);
  });

  test("a site's own functions and assignments of our names do not change our behaviour", async () => {
    const page = await h.open({
      html: `${links()}<script>
        window.siteCalls = [];
        function isEditableElement() { siteCalls.push('isEditableElement'); return false; }
        function getExtension() { siteCalls.push('getExtension'); return ''; }
        function isDownloadableFile() { siteCalls.push('isDownloadableFile'); return false; }
        window.isAuthLink = function () { siteCalls.push('isAuthLink'); return true; };
        window.createInternalUrlMatcher = function () { siteCalls.push('createInternalUrlMatcher'); return () => true; };
        window.tarnFind = { open() { siteCalls.push('tarnFind.open'); } };
        // After the event script's own listener, which handles Ctrl+A last on the window.
        addEventListener('load', () => addEventListener('keydown', (e) => { if (e.key === 'a') siteCalls.push('Ctrl+A cancelled: ' + e.defaultPrevented); }));
      </script>`,
      config: { enable_find: true }
    });
    await page.click('#field');
    await page.press('Control+a');
    await page.click('#zip');
    await page.waitForInvoke('download_file');
    await page.click('#away');
    await page.waitForInvoke('plugin:shell|open');
    await page.click('#field');
    await page.press('Control+f');
    await page.waitFor(() => { const p = document.getElementById('tarn-find-panel'); return p && p.getAttribute('data-visible') === 'true'; });
    assert.deepEqual(await page.eval(() => window.siteCalls), ['Ctrl+A cancelled: true']);
  });
});
