'use strict';
// Page-script test harness: local HTTP servers, a real engine (Chromium or WebKitGTK),
// Tarn's injected scripts in the host's order, and a recording page bridge.
const fs = require('node:fs');
const path = require('node:path');
const { describe, before, after, afterEach } = require('node:test');
const { TestServers } = require('./server');

const SCRIPTS_DIR = path.join(__dirname, '..', '..', '..', 'src', 'scripts');
const PRELUDE = fs.readFileSync(path.join(__dirname, 'prelude.js'), 'utf8');

// Injection order of the host, with the frames each script is requested for.
const SCRIPT_ORDER = [
  { file: 'shared_routing.js', allFrames: true },
  { file: 'signin_detection.js', allFrames: true },
  { file: 'subframe_bridge.js', allFrames: true },
  { file: 'style_injection.js', allFrames: false },
  { file: 'find_in_page.js', allFrames: false, onlyWithFind: true },
  { file: 'toast.js', allFrames: false },
  { file: 'event.js', allFrames: false },
  { file: 'site_styles.js', allFrames: false },
  { file: 'theme_refresh.js', allFrames: false }
];

// The thirty window configuration keys in their order, with this build's values, and the
// configured host's registrable domain the host adds (none for the default 127.0.0.1).
const CONFIG_DEFAULTS = [
  ['url', ''], ['hide_title_bar', false], ['transparent_title_bar', false],
  ['hide_window_decorations', false], ['fullscreen', false], ['maximize', false],
  ['width', 1200], ['height', 780], ['resizable', true], ['url_type', 'web'],
  ['always_on_top', false], ['dark_mode', false], ['disabled_web_shortcuts', false],
  ['activation_shortcut', ''], ['hide_on_close', false], ['incognito', false],
  ['restore_last_url', true], ['password_autosave', false], ['title', null],
  ['enable_wasm', false], ['enable_drag_drop', false], ['new_window', false],
  ['start_to_tray', false], ['force_internal_navigation', false], ['internal_url_regex', ''],
  ['enable_find', false], ['zoom', 100], ['min_width', 0], ['min_height', 0],
  ['ignore_certificate_errors', false], ['registrable_domain', '']
];
const FLOAT_KEYS = new Set(['width', 'height', 'min_width', 'min_height']);

// The host writes compact JSON with the floating point keys always carrying a fraction.
function configScript(config, nativeDownloads = true) {
  const parts = [];
  const known = new Set(CONFIG_DEFAULTS.map(([k]) => k));
  for (const [key, fallback] of CONFIG_DEFAULTS) {
    const value = key in config ? config[key] : fallback;
    const text = FLOAT_KEYS.has(key) && Number.isInteger(value) ? `${value}.0` : JSON.stringify(value);
    parts.push(`${JSON.stringify(key)}:${text}`);
  }
  for (const key of Object.keys(config)) if (!known.has(key)) throw new Error(`unknown tarnConfig key ${key}`);
  return `window.tarnConfig = {${parts.join(',')}}; window.tarnNativeDownloads = ${nativeDownloads ? 'true' : 'false'};`;
}

function readScript(file) {
  return fs.readFileSync(path.join(SCRIPTS_DIR, file), 'utf8');
}

function selectedEngines() {
  const wanted = (process.env.TARN_PAGE_ENGINES || 'chromium,webkit').split(',').map((s) => s.trim()).filter(Boolean);
  return wanted;
}

function createEngine(name) {
  if (name === 'chromium') return new (require('./chromium').ChromiumEngine)();
  if (name === 'webkit') return new (require('./webkit').WebKitEngine)();
  throw new Error(`unknown engine ${name}`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class TestPage {
  constructor(harness) {
    this.harness = harness;
    this.records = [];
    this.downloads = [];
    this.newWindows = [];
    this.contextMenus = [];
    this.loads = [];
    this.backend = null;
  }

  onEvent(msg) {
    if (msg.event === 'record') this.records.push(msg.data);
    else if (msg.event === 'download') this.downloads.push({ url: msg.url, suggestedFilename: msg.suggestedFilename });
    else if (msg.event === 'newWindow') this.newWindows.push({ url: msg.url });
    else if (msg.event === 'contextMenu') this.contextMenus.push(msg);
    else if (msg.event === 'loadFinished') this.loads.push(msg.url);
  }

  // Bridge calls, in order: [{cmd, args, frame, href}], optionally of one command.
  invokes(cmd) {
    return this.records.filter((r) => r.kind === 'invoke' && (cmd === undefined || r.cmd === cmd));
  }

  // Console lines written by any frame: [{level, args, text, frame}].
  console(level) {
    return this.records.filter((r) => r.kind === 'console' && (level === undefined || r.level === level));
  }

  // Runs fn (a function or its source) in the top document with JSON-serialisable
  // arguments; a returned promise is awaited; the result comes back as JSON.
  async eval(fn, ...args) {
    return this.backend.eval(typeof fn === 'function' ? fn.toString() : `() => (${fn})`, args);
  }

  async url() { return this.eval(() => location.href); }

  // Polls fn in the page until it returns a truthy value; returns that value.
  async waitFor(fn, { timeout = 5000, args = [] } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.eval(fn, ...args);
        if (last) return last;
      } catch (e) { last = e; /* a navigation in progress */ }
      if (Date.now() > end) throw new Error(`waitFor timed out: ${fn}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
      await sleep(50);
    }
  }

  // Waits until check() (a test-side function) returns truthy; returns its value.
  async until(check, { timeout = 5000, what = String(check) } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = check();
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(25);
    }
  }

  waitForInvoke(cmd, options) {
    return this.until(() => this.invokes(cmd)[0], { what: `invoke ${cmd}`, ...options });
  }

  async waitForUrl(pred, options) {
    const test = typeof pred === 'function' ? pred : (u) => u === pred;
    const end = Date.now() + ((options && options.timeout) || 5000);
    let last;
    for (;;) {
      try { last = await this.url(); if (test(last)) return last; } catch { /* navigating */ }
      if (Date.now() > end) throw new Error(`url did not match; last ${last}`);
      await sleep(50);
    }
  }

  // Lets pending tasks of the page run: two macrotask turns in the page plus a short real wait.
  async settle(ms = 100) {
    await sleep(ms);
    try { await this.eval(() => new Promise((r) => setTimeout(() => setTimeout(r, 0), 0))); } catch { /* navigating */ }
  }

  async goto(target) { await this.backend.goto(this.harness.resolve(target)); }
  async reload() { await this.backend.reload(); }

  // Keyboard: combos like "Control+v", "Control+Shift+R", "F11", "Escape".
  static split(combo) {
    const keys = combo === '+' ? ['+'] : combo.split(/\+(?!$)/);
    return { mods: keys.slice(0, -1), key: keys[keys.length - 1] };
  }
  async press(combo) {
    const { mods, key } = TestPage.split(combo);
    for (const m of mods) await this.backend.keyDown(m);
    await this.backend.keyDown(key);
    await this.backend.keyUp(key);
    for (const m of mods.reverse()) await this.backend.keyUp(m);
  }
  async down(key) { await this.backend.keyDown(key); }
  async up(key) { await this.backend.keyUp(key); }

  // Centre of an element of the top document in viewport pixels; [frameSel, innerSel]
  // reaches into a same-origin frame.
  async point(selector, offset) {
    const r = await this.eval((sel) => {
      let doc = document;
      let dx = 0;
      let dy = 0;
      const sels = Array.isArray(sel) ? sel : [sel];
      let el = null;
      for (let i = 0; i < sels.length; i++) {
        el = doc.querySelector(sels[i]);
        if (!el) return null;
        if (i < sels.length - 1) {
          const fr = el.getBoundingClientRect();
          dx += fr.left + el.clientLeft;
          dy += fr.top + el.clientTop;
          doc = el.contentDocument;
        }
      }
      el.scrollIntoView && sels.length === 1 && el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const b = el.getBoundingClientRect();
      return { left: b.left + dx, top: b.top + dy, width: b.width, height: b.height };
    }, selector);
    if (!r) throw new Error(`no element ${JSON.stringify(selector)}`);
    if (offset) return { x: r.left + offset.x, y: r.top + offset.y };
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }

  async click(selector, { button = 'left', clickCount = 1, modifiers = [], offset } = {}) {
    const { x, y } = await this.point(selector, offset);
    await this.clickAt(x, y, { button, clickCount, modifiers });
  }
  async clickAt(x, y, { button = 'left', clickCount = 1, modifiers = [] } = {}) {
    for (const m of modifiers) await this.backend.keyDown(m);
    await this.backend.mouse(x, y, { button, clickCount, phase: 'click' });
    for (const m of [...modifiers].reverse()) await this.backend.keyUp(m);
  }
  async rightClick(selector, options = {}) { await this.click(selector, { ...options, button: 'right' }); }
  async mouseDown(selector, { button = 'left', offset } = {}) {
    const { x, y } = await this.point(selector, offset);
    await this.backend.mouse(x, y, { button, phase: 'down' });
  }
  async mouseUp(selector, { button = 'left', offset } = {}) {
    const { x, y } = await this.point(selector, offset);
    await this.backend.mouse(x, y, { button, phase: 'up' });
  }

  async focus() { await this.backend.focus(); }
  async close() { await this.backend.close(); }
}

class Harness {
  constructor(engineName) {
    this.engineName = engineName;
    this.server = new TestServers();
    this.pages = [];
  }

  async start() {
    await this.server.start();
    this.engine = createEngine(this.engineName);
    await this.engine.start();
  }

  async stop() {
    await this.closePages();
    await this.engine?.stop();
    await this.server.stop();
  }

  async closePages() {
    const pages = this.pages;
    this.pages = [];
    for (const p of pages) await p.close().catch(() => {});
  }

  get origin() { return this.server.origin; }
  get otherOrigin() { return this.server.otherOrigin; }

  // A path resolves against the main origin.
  resolve(target) { return /^[a-z]+:/i.test(target) ? target : this.server.origin + target; }

  // Serves HTML under a fresh path; returns the path.
  page(html, routePath) { return this.server.page(html, routePath); }
  route(routePath, body, options) { return this.server.route(routePath, body, options); }
  mount(prefix, dir) { return this.server.mount(prefix, dir); }

  // The scripts for a load, in injection order.
  scriptsFor({ config = {}, scripts, frameScope = 'requested', nativeDownloads = true, bridge = true,
    bridgeInFrames = true, replies = {}, extraScripts = [], configSource } = {}, url) {
    const effective = { url: new URL(url).origin + '/', ...config };
    const list = [{ source: PRELUDE.replace('var options = __TARN_TEST_OPTIONS__;', () => `var options = ${JSON.stringify({ replies, bridge, bridgeInFrames })};`), allFrames: true }];
    list.push({ source: configSource !== undefined ? configSource : configScript(effective, nativeDownloads), allFrames: true });
    const enableFind = effective.enable_find === true;
    for (const entry of SCRIPT_ORDER) {
      if (entry.onlyWithFind && !enableFind) continue;
      const file = path.join(SCRIPTS_DIR, entry.file);
      if (scripts) { if (!scripts.includes(entry.file)) continue; } else if (!fs.existsSync(file)) continue;
      list.push({ source: readScript(entry.file), allFrames: frameScope === 'all' ? true : entry.allFrames, file: entry.file });
    }
    for (const extra of extraScripts) list.push({ source: extra.source, allFrames: !!extra.allFrames });
    return list;
  }

  // Opens a page. options: path or url (target), html (served under a fresh path),
  // config (tarnConfig overrides), scripts (file names to inject, default all present),
  // frameScope ('requested' or 'all'), nativeDownloads, bridge, bridgeInFrames,
  // replies ({command: {resolve} | {reject} | {delay} | {pending: true}}), extraScripts,
  // width, height, permissions (Chromium), settings (WebKitSettings properties).
  async open(options = {}) {
    let target = options.url || options.path;
    if (options.html !== undefined) target = this.page(options.html);
    if (!target) throw new Error('open needs html, path or url');
    const url = this.resolve(target);
    const page = new TestPage(this);
    const scripts = this.scriptsFor(options, url);
    page.backend = await this.engine.open(url, {
      scripts: scripts.map(({ source, allFrames }) => ({ source, allFrames })),
      width: options.width || 1000, height: options.height || 700,
      onEvent: (msg) => page.onEvent(msg), permissions: options.permissions, settings: options.settings
    });
    this.pages.push(page);
    return page;
  }
}

// Declares the suite once per engine ("title [chromium]", "title [webkit]").
function describeEngines(title, body, options = {}) {
  for (const name of selectedEngines()) {
    describe(`${title} [${name}]`, { timeout: options.timeout || 180000 }, () => {
      const h = new Harness(name);
      before(() => h.start());
      after(() => h.stop());
      afterEach(() => h.closePages());
      body(h, name);
    });
  }
}

module.exports = { describeEngines, Harness, TestPage, configScript, CONFIG_DEFAULTS, SCRIPT_ORDER, sleep };
