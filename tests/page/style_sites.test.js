'use strict';
// Built-in styles: the global rules, the drag strip rules and the site table.
// Test pages are served from 127.0.0.1, so to try the site table on other host
// names the site script runs with a window whose location reports the wanted
// host (and, for the macOS cases, a navigator with a macOS user agent); all
// else is the real page, the real injection interface and the real engine.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describeEngines, SCRIPT_ORDER } = require('./lib/harness');

const SCRIPTS_DIR = path.join(__dirname, '..', '..', 'src', 'scripts');
const SITE_STYLES = fs.readFileSync(path.join(SCRIPTS_DIR, 'site_styles.js'), 'utf8');
const present = (file) => fs.existsSync(path.join(SCRIPTS_DIR, file));
// Every script of the host's order except the site styles, which the test runs itself.
const OTHER_SCRIPTS = SCRIPT_ORDER.map((s) => s.file).filter((f) => f !== 'site_styles.js' && present(f));
// hasImmersiveHeader comes from the event script.
const haveEventScript = present('event.js');
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15';

function siteStylesAs(hostname, userAgent) {
  return `(function () {
    var host = ${JSON.stringify(hostname)};
    var ua = ${JSON.stringify(userAgent || null)};
    var realWindow = window;
    var fakeLocation = { hostname: host };
    var fakeWindow = new Proxy(realWindow, {
      get: function (target, key) {
        if (key === 'location') return fakeLocation;
        var value = Reflect.get(target, key);
        return typeof value === 'function' ? value.bind(target) : value;
      }
    });
    var fakeNavigator = ua === null ? navigator : new Proxy(navigator, {
      get: function (target, key) {
        if (key === 'userAgent') return ua;
        var value = Reflect.get(target, key);
        return typeof value === 'function' ? value.bind(target) : value;
      }
    });
    (function (window, navigator) {
${SITE_STYLES}
    })(fakeWindow, fakeNavigator);
  })();`;
}

// What each site's rules visibly do to the fixture page's markup.
function readMarkers() {
  const cs = (sel) => getComputedStyle(document.querySelector(sel));
  const hidden = (sel) => cs(sel).display === 'none';
  return {
    youtubeAd: hidden('#masthead-ad'),
    xPromoted: hidden('[data-testid="placementTracking"]'),
    xChatDrawer: cs('[data-testid="DMDrawer"]').visibility === 'hidden',
    xSidebar: cs('[data-testid="sidebarColumn"]').visibility === 'hidden',
    xiaohongshuMenu: hidden('.header-container .channel-list'),
    kimiDownload: hidden('.sidebar .download-app'),
    kimiRights: hidden('.copyright'),
    poeFooter: hidden('.PageFooter_wrapper__x1'),
    perplexityFooter: cs('#site-footer').visibility === 'hidden',
    tongyiThirdLink: hidden('#third'),
    youtubeMastheadPadding: cs('#masthead-container').paddingTop,
    githubHeaderMargin: cs('.AppHeader-globalBar-start').marginLeft
  };
}

const NONE = {
  youtubeAd: false, xPromoted: false, xChatDrawer: false, xSidebar: false, xiaohongshuMenu: false,
  kimiDownload: false, kimiRights: false, poeFooter: false, perplexityFooter: false, tongyiThirdLink: false,
  youtubeMastheadPadding: '0px', githubHeaderMargin: '0px'
};

const HOST_TABLE = [
  ['youtube.com', { youtubeAd: true }],
  ['www.youtube.com', { youtubeAd: true }],
  ['notyoutube.com', {}],
  ['youtube.com.example', {}],
  ['x.com', { xPromoted: true, xChatDrawer: true, xSidebar: true }],
  ['mobile.twitter.com', { xPromoted: true, xChatDrawer: true, xSidebar: true }],
  ['box.com', {}],
  ['www.xiaohongshu.com', { xiaohongshuMenu: true }],
  ['kimi.moonshot.cn', { kimiDownload: true, kimiRights: true }],
  ['moonshot.cn', {}],
  ['poe.com', { poeFooter: true }],
  ['www.perplexity.ai', { perplexityFooter: true }],
  ['qianwen.aliyun.com', { tongyiThirdLink: true }],
  ['aliyun.com', {}]
];

describeEngines('built-in styles', (h, engine) => {
  const openAs = (hostname, { userAgent, config, path = '/styles/sites.html' } = {}) => h.open({
    path, scripts: OTHER_SCRIPTS, config,
    extraScripts: [{ source: siteStylesAs(hostname, userAgent) }]
  });

  test('every page loses its root scroll bar; no drag strip rules without an immersive header', async () => {
    const page = await h.open({ path: '/styles/sites.html' });
    const result = await page.eval(() => {
      const content = document.getElementById('tarn-content-style');
      const rules = Array.from(content.sheet.cssRules).map((r) => r.selectorText);
      return {
        rules,
        display: getComputedStyle(document.documentElement, '::-webkit-scrollbar').display,
        scrollable: document.documentElement.scrollHeight > window.innerHeight,
        scrollbarWidth: window.innerWidth - document.documentElement.clientWidth,
        topPadding: document.getElementById('tarn-top-padding-style')
      };
    });
    assert.deepEqual(result.rules, ['html::-webkit-scrollbar']);
    assert.equal(result.scrollable, true);
    assert.equal(result.scrollbarWidth, 0);
    assert.equal(result.topPadding, null);
    assert.deepEqual(await page.eval(readMarkers), NONE);
  });

  test('site rules apply on a listed host and its subdomains only', async () => {
    for (const [hostname, expected] of HOST_TABLE) {
      const page = await openAs(hostname);
      await page.waitFor(() => !!document.getElementById('tarn-content-style'));
      assert.deepEqual(await page.eval(readMarkers), { ...NONE, ...expected }, hostname);
      const firstRule = await page.eval(() => document.getElementById('tarn-content-style').sheet.cssRules[0].selectorText);
      assert.equal(firstRule, 'html::-webkit-scrollbar', hostname);
      await page.close();
    }
  });

  test('x.com: hovering the navigation blurs what is behind its links, not the links', async () => {
    const path = h.page(`<style>body{margin:0;background:linear-gradient(red, blue)}</style>
      <header role="banner"><nav role="navigation"><a id="home" href="#home">Home</a></nav></header>
      <div style="height:2000px">timeline</div>`);
    const page = await openAs('x.com', { path });
    await page.waitFor(() => !!document.getElementById('tarn-content-style'));
    await page.click('#home');
    const hovered = await page.waitFor(() => {
      const link = document.getElementById('home');
      const s = getComputedStyle(link);
      return link.matches('nav:hover a') && {
        filter: s.filter,
        backdrop: s.backdropFilter || s.webkitBackdropFilter
      };
    });
    assert.deepEqual(hovered, { filter: 'none', backdrop: 'blur(12px)' });
  });

  test('drag strip rules give the strip its look', { skip: !haveEventScript && 'needs the event script' }, async () => {
    const page = await h.open({
      path: '/styles/sites.html',
      config: { hide_window_decorations: true }
    });
    const strip = await page.waitFor(() => {
      const el = document.getElementById('tarn-top-dom');
      if (!el || !document.getElementById('tarn-top-padding-style')) return null;
      const s = getComputedStyle(el);
      return {
        position: s.position, top: s.top, height: s.height, width: s.width === `${document.documentElement.clientWidth}px`,
        background: s.backgroundColor, cursor: s.cursor, userSelect: s.userSelect || s.webkitUserSelect, zIndex: s.zIndex,
        rules: Array.from(document.getElementById('tarn-top-padding-style').sheet.cssRules).map((r) => r.selectorText)
      };
    });
    assert.deepEqual(strip, {
      position: 'fixed', top: '0px', height: '20px', width: true, background: 'rgba(0, 0, 0, 0)',
      cursor: 'grab', userSelect: 'none', zIndex: '99999', rules: ['#tarn-top-dom', '#tarn-top-dom:active']
    });
  });

  test('site padding for an immersive header follows a macOS user agent only', { skip: !haveEventScript && 'needs the event script' }, async () => {
    const cases = [
      // [user agent, hide_window_decorations, expected markers, padding style rules]
      [MAC_UA, true, { youtubeAd: true, youtubeMastheadPadding: '12px' }, 'site and strip'],
      [null, true, { youtubeAd: true }, 'strip only'],
      [MAC_UA, false, { youtubeAd: true }, 'none']
    ];
    for (const [userAgent, hideDecorations, expected, padding] of cases) {
      const what = `${userAgent ? 'mac' : 'default'} user agent, decorations hidden: ${hideDecorations}`;
      const page = await openAs('www.youtube.com', { userAgent, config: { hide_window_decorations: hideDecorations } });
      await page.waitFor(() => !!document.getElementById('tarn-content-style'));
      assert.deepEqual(await page.eval(readMarkers), { ...NONE, ...expected }, what);
      const rules = await page.eval(() => {
        const style = document.getElementById('tarn-top-padding-style');
        return style ? Array.from(style.sheet.cssRules).map((r) => r.selectorText) : null;
      });
      if (padding === 'none') assert.equal(rules, null, what);
      else if (padding === 'strip only') assert.deepEqual(rules, ['#tarn-top-dom', '#tarn-top-dom:active'], what);
      else {
        assert.deepEqual(rules.slice(-2), ['#tarn-top-dom', '#tarn-top-dom:active'], what);
        assert.ok(rules.length > 2, what);
      }
      await page.close();
    }
  });
});
