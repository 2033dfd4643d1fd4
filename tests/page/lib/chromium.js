'use strict';
// Chromium (Debian's /usr/bin/chromium) driven by playwright-core over CDP.
const { chromium } = require('playwright-core');

const EXECUTABLE = process.env.TARN_CHROMIUM || '/usr/bin/chromium';
const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Playwright's own init scripts are wrapped in a function, which would make the
// scripts' top-level declarations local; raw CDP keeps them global, as the host does.
// A top-frame-only script is evaluated indirectly (global code) behind a frame check.
function scriptSource(script) {
  if (script.allFrames) return script.source;
  return `if (window === window.top) (0, eval)(${JSON.stringify(script.source)});`;
}

class ChromiumEngine {
  constructor() { this.name = 'chromium'; }

  async start() {
    // Playwright gives the browser a fresh temporary user-data directory of its own.
    this.browser = await chromium.launch({ executablePath: EXECUTABLE, headless: true, args: ARGS });
  }

  async stop() {
    await this.browser?.close().catch(() => {});
  }

  async open(url, { scripts, width, height, onEvent, permissions }) {
    // One browser context per page: web storage and permissions start empty.
    const context = await this.browser.newContext({ viewport: { width, height }, acceptDownloads: true });
    if (permissions && permissions.length) await context.grantPermissions(permissions, { origin: new URL(url).origin });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Runtime.enable');
    await cdp.send('Page.enable');
    await cdp.send('Runtime.addBinding', { name: '__tarnTestBinding' });
    cdp.on('Runtime.bindingCalled', (e) => {
      if (e.name !== '__tarnTestBinding') return;
      let data;
      try { data = JSON.parse(e.payload); } catch { return; }
      if (data.kind !== 'input') onEvent({ event: 'record', data }); // Playwright waits for input itself
    });
    for (const script of scripts) await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: scriptSource(script) });
    page.on('download', (d) => {
      onEvent({ event: 'download', url: d.url(), suggestedFilename: d.suggestedFilename() });
      d.cancel().catch(() => {});
    });
    page.on('popup', (p) => onEvent({ event: 'newWindow', url: p.url() }));
    page.on('load', () => onEvent({ event: 'loadFinished', url: page.url() }));
    await page.goto(url);
    return new ChromiumPage(page, cdp, context);
  }
}

class ChromiumPage {
  constructor(page, cdp, context) { this.page = page; this.cdp = cdp; this.context = context; }
  async eval(fnSource, args) {
    return this.page.evaluate(`(${fnSource}).apply(null, ${JSON.stringify(args || [])})`);
  }
  async goto(url) { await this.page.goto(url); }
  async reload() { await this.page.reload(); }
  async keyDown(key) { await this.page.keyboard.down(key); }
  async keyUp(key) { await this.page.keyboard.up(key); }
  async mouse(x, y, { button = 'left', phase = 'click', clickCount = 1 } = {}) {
    const m = this.page.mouse;
    if (phase === 'click') return m.click(x, y, { button, clickCount });
    await m.move(x, y);
    return phase === 'down' ? m.down({ button, clickCount }) : m.up({ button, clickCount });
  }
  async focus() { await this.page.bringToFront(); }
  async close() { await this.cdp.detach().catch(() => {}); await this.context.close().catch(() => {}); }
}

module.exports = { ChromiumEngine };
