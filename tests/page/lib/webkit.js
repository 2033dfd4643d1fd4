'use strict';
// WebKitGTK 4.1 through the harness's own driver (webkit_driver.py) on a private Xvfb.
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

const DRIVER = path.join(__dirname, 'webkit_driver.py');
const PYTHON = process.env.TARN_PYTHON || '/usr/bin/python3'; // Debian's, which has python3-gi
const MODIFIER_MASKS = { Shift: 1, Control: 4, Alt: 8, Meta: 1 << 28 };

// Starts Xvfb on a free display; -displayfd makes the server pick and report it.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let text = '';
    let errors = '';
    xvfb.stderr.on('data', (d) => { errors += d; });
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ process: xvfb, display: `:${text.trim()}` });
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${errors}`)));
    xvfb.once('error', reject);
  });
}

class WebKitEngine {
  constructor() {
    this.name = 'webkit';
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = new Map();
  }

  async start() {
    this.xvfb = await startXvfb();
    this.driver = spawn(PYTHON, [DRIVER], {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: { ...process.env, DISPLAY: this.xvfb.display, NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11',
        // Core X events: GDK's XInput2 path drops the synthesised (XSendEvent) input.
        GDK_CORE_DEVICE_EVENTS: '1',
        WEBKIT_DISABLE_COMPOSITING_MODE: '1', LIBGL_ALWAYS_SOFTWARE: '1' }
    });
    this.stderr = '';
    this.driver.stderr.on('data', (d) => { this.stderr += d; if (process.env.TARN_PAGE_DEBUG) process.stderr.write(d); });
    const ready = new Promise((resolve, reject) => {
      this.readyResolve = resolve;
      this.driver.once('exit', (code) => {
        const error = new Error(`WebKit driver exited with ${code}\n${this.stderr}`);
        reject(error);
        for (const w of this.waiting.values()) w.reject(error);
        this.waiting.clear();
      });
    });
    readline.createInterface({ input: this.driver.stdout }).on('line', (line) => this.onLine(line));
    await ready;
  }

  onLine(line) {
    let msg;
    try { msg = JSON.parse(line); } catch { return; }
    if (msg.event === 'ready') return this.readyResolve();
    if (msg.event) {
      const listener = this.listeners.get(msg.view);
      if (listener) listener(msg);
      return;
    }
    const w = this.waiting.get(msg.id);
    if (!w) return;
    this.waiting.delete(msg.id);
    if (msg.ok) w.resolve(msg.value); else w.reject(new Error(msg.error));
  }

  send(op, fields = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.driver.stdin.write(JSON.stringify({ id, op, ...fields }) + '\n');
    });
  }

  async stop() {
    if (this.driver && this.driver.exitCode === null) {
      await Promise.race([this.send('quit').catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
      this.driver.kill();
    }
    if (this.xvfb) this.xvfb.process.kill();
  }

  async open(url, { scripts, width, height, onEvent, settings }) {
    const view = `v${this.nextId}`;
    this.listeners.set(view, onEvent);
    await this.send('open', { view, url, scripts, width, height, settings });
    return new WebKitPage(this, view);
  }
}

class WebKitPage {
  constructor(engine, view) { this.engine = engine; this.view = view; this.held = new Set(); }
  mask() { let m = 0; for (const k of this.held) m |= MODIFIER_MASKS[k] || 0; return m; }
  async eval(fnSource, args) {
    return this.engine.send('eval', { view: this.view, body: `return await (${fnSource}).apply(null, args);`, args: args || [] });
  }
  async goto(url) { await this.engine.send('load', { view: this.view, url }); }
  async reload() { await this.engine.send('reload', { view: this.view }); }
  async keyDown(key) {
    const mods = this.mask();
    if (MODIFIER_MASKS[key]) this.held.add(key);
    await this.engine.send('key', { view: this.view, key, mods, phase: 'down' });
  }
  async keyUp(key) {
    this.held.delete(key); // as in Chromium, a modifier's own release no longer reports it held
    const mods = this.mask();
    await this.engine.send('key', { view: this.view, key, mods, phase: 'up' });
  }
  async mouse(x, y, { button = 'left', phase = 'click', clickCount = 1 } = {}) {
    const number = { left: 1, middle: 2, right: 3 }[button];
    const mods = this.mask();
    for (let i = 0; i < (phase === 'click' ? clickCount : 1); i++) {
      await this.engine.send('mouse', { view: this.view, x: Math.round(x), y: Math.round(y), button: number, mods, phase, repeatClick: i > 0 });
    }
  }
  async focus() { await this.engine.send('focus', { view: this.view }); }
  async close() {
    this.engine.listeners.delete(this.view);
    await this.engine.send('close', { view: this.view }).catch(() => {});
  }
}

module.exports = { WebKitEngine };
