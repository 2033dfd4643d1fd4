'use strict';
// Two HTTP servers on 127.0.0.1 (two ports, so two origins) sharing one route table.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const FIXTURES = path.join(__dirname, '..', 'fixtures');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml', '.pdf': 'application/pdf',
  '.zip': 'application/zip', '.json': 'application/json', '.txt': 'text/plain'
};

function asHtml(body) {
  return /^\s*<!doctype/i.test(body) ? body : `<!doctype html><html><head><meta charset="utf-8"></head><body>${body}</body></html>`;
}

class TestServers {
  constructor() {
    this.routes = new Map();
    this.mounts = [];
    this.requests = [];
    this.servers = [];
    this.counter = 0;
  }

  async start() {
    for (let i = 0; i < 2; i++) {
      const server = http.createServer((req, res) => this.handle(req, res));
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', resolve);
      });
      this.servers.push(server);
    }
    this.origin = `http://127.0.0.1:${this.servers[0].address().port}`;
    this.otherOrigin = `http://127.0.0.1:${this.servers[1].address().port}`;
  }

  async stop() {
    await Promise.all(this.servers.map((s) => new Promise((r) => { s.closeAllConnections?.(); s.close(r); })));
    this.servers = [];
  }

  // route(path, body, {type, headers, status}); body: string, Buffer or (req, res) => void.
  route(routePath, body, options = {}) {
    this.routes.set(routePath, { body, ...options });
    return routePath;
  }

  // Serves the files of a directory under a path prefix ("/monaco/" -> dir).
  mount(prefix, dir) {
    this.mounts.push({ prefix, dir: path.resolve(dir) });
    return prefix;
  }

  // Registers an HTML page under a fresh path (or the given one) and returns the path.
  page(html, routePath) {
    const p = routePath || `/p${++this.counter}.html`;
    return this.route(p, asHtml(html), { type: TYPES['.html'] });
  }

  handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    this.requests.push({ method: req.method, url: req.url, path: url.pathname, headers: req.headers });
    const route = this.routes.get(url.pathname);
    if (route) {
      if (typeof route.body === 'function') return route.body(req, res);
      res.writeHead(route.status || 200, {
        'content-type': route.type || TYPES[path.extname(url.pathname)] || 'text/html; charset=utf-8',
        'cache-control': 'no-store',
        ...(route.headers || {})
      });
      return res.end(req.method === 'HEAD' ? undefined : route.body);
    }
    const mount = this.mounts.find((m) => url.pathname.startsWith(m.prefix));
    const root = mount ? mount.dir : FIXTURES;
    const relative = mount ? url.pathname.slice(mount.prefix.length) : url.pathname;
    const file = path.join(root, path.normalize('/' + relative).replace(/^(\.\.[/\\])+/, ''));
    if (file.startsWith(root) && fs.existsSync(file) && fs.statSync(file).isFile()) {
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' });
      return res.end(req.method === 'HEAD' ? undefined : fs.readFileSync(file));
    }
    // Any other path answers with a small page naming itself, so navigations have somewhere to land.
    if (/\.(html?)?$/.test(url.pathname) || !path.extname(url.pathname)) {
      res.writeHead(200, { 'content-type': TYPES['.html'], 'cache-control': 'no-store' });
      return res.end(asHtml(`<p id="landing">${url.pathname.replace(/[<>&]/g, '')}</p>`));
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(url.pathname)] || 'application/octet-stream' });
    res.end('x');
  }
}

module.exports = { TestServers, asHtml };
