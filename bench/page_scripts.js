#!/usr/bin/env node
'use strict';
// Cost of the injected page scripts on a realistic page (run on demand:
// `node bench/page_scripts.js`; WebKitGTK by default, TARN_PAGE_ENGINES=chromium,webkit
// for both).
//
// 1. Load: navigation start to DOMContentLoaded (end of its handlers) and to load
//    (end of its handlers), from the navigation timing entry, for a page with about
//    300 KB of script and a few thousand elements, with all of Tarn's scripts and
//    without them (only the bridge stand-in and the configuration script), the two
//    interleaved: one view per variant, reloaded for each run. Goal: at most 5 ms more
//    to DOMContentLoaded.
//    Also the time spent in DOMContentLoaded handlers (end less start of the event),
//    which is steadier than the whole load on a busy machine.
// 2. Click: the time a click on a plain (internal) link spends in the script's
//    handlers: a batch of synthetic clicks on the page's links is timed in the page
//    (the timer is too coarse for one click), the page's last listener cancelling each
//    navigation; the per-click time with the scripts less the time without them is
//    the script's share. Goal: at most 1 ms.
// Prints medians and writes bench/results/page_scripts.json.
const fs = require('node:fs');
const path = require('node:path');
const { Harness } = require('../tests/page/lib/harness');

const RUNS = 11;
const CLICKS = 300;
const DCL_GOAL_MS = 5;
const CLICK_GOAL_MS = 1;

function buildScript(targetBytes) {
  const parts = ['(function(){ var registry = {}; var out = 0;'];
  let i = 0;
  let size = 0;
  while (size < targetBytes) {
    const fn = `function f${i}(a, b) { var s = 0; for (var k = 0; k < (a % 7) + 3; k++) { s += (k * ${i % 97}) ^ b; } ` +
      `if (s > ${i}) { registry["k${i}"] = { v: s, t: "item ${i}", list: [a, b, s] }; } return s; }\n` +
      `registry.f${i} = f${i};\n`;
    parts.push(fn);
    size += fn.length;
    i += 1;
  }
  // Run a tenth of them at load, as an application's start-up does.
  parts.push(`for (var j = 0; j < ${i}; j += 10) out += registry["f" + j](j, 3);`);
  parts.push('window.__appReady = out; })();');
  return parts.join('');
}

function buildPage() {
  const rows = [];
  for (let i = 0; i < 1000; i++) {
    rows.push(`<li class="row r${i % 10}"><a href="/item/${i}">Item ${i}</a><span>detail ${i}</span></li>`);
  }
  return `<!doctype html><html><head><meta charset="utf-8"><title>bench</title>
    <style>.row{padding:2px} .r3{color:#333}</style>
    <script src="/bench-app.js"></script></head>
    <body><header><nav>${'<a href="/nav">nav</a>'.repeat(50)}</nav></header>
    <main><ul>${rows.join('')}</ul></main>
    <script>
      // Added after load, so after the scripts' own listeners: the last on the path.
      addEventListener('load', () => addEventListener('click', (e) => e.preventDefault()));
    </script></body></html>`;
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const round = (x) => Math.round(x * 1000) / 1000;

async function measure(engineName) {
  const h = new Harness(engineName);
  await h.start();
  try {
    const script = buildScript(300 * 1024);
    h.route('/bench-app.js', script, { type: 'text/javascript' });
    const pagePath = h.page(buildPage(), '/bench.html');
    const variants = {
      with: {},
      without: { scripts: [] },
      // The routing scripts and the event script alone, to attribute the cost.
      event: { scripts: ['shared_routing.js', 'signin_detection.js', 'subframe_bridge.js', 'event.js'] }
    };
    const load = { with: { dcl: [], load: [], handlers: [] }, without: { dcl: [], load: [], handlers: [] }, event: { dcl: [], load: [], handlers: [] } };
    const clicks = { with: [], without: [], event: [] };
    // One view per variant, kept: each run reloads it, so the web process and the
    // compiled scripts are warm, as for any navigation inside a running app.
    const pages = {};
    for (const name of Object.keys(variants)) pages[name] = await h.open({ path: pagePath, ...variants[name] });
    for (let run = 0; run < RUNS + 1; run++) {
      const order = run % 2 ? ['without', 'event', 'with'] : ['with', 'event', 'without'];
      for (const name of order) {
        const page = pages[name];
        await page.reload();
        const timing = await page.waitFor(() => {
          const n = performance.getEntriesByType('navigation')[0];
          return n && n.loadEventEnd > 0 && window.__appReady !== undefined && { dcl: n.domContentLoadedEventEnd,
            handlers: n.domContentLoadedEventEnd - n.domContentLoadedEventStart, load: n.loadEventEnd,
            elements: document.getElementsByTagName('*').length };
        });
        if (run === 0) continue; // the first reload warms caches
        load[name].dcl.push(timing.dcl);
        load[name].handlers.push(timing.handlers);
        load[name].load.push(timing.load);
        load.elements = timing.elements;
        const perClick = await page.eval((n) => {
          const links = document.querySelectorAll('main a');
          const start = performance.now();
          for (let i = 0; i < n; i++) links[i % links.length].click();
          return (performance.now() - start) / n;
        }, CLICKS);
        clicks[name].push(perClick);
      }
    }
    const result = {
      engine: engineName,
      runs: RUNS,
      scriptBytes: script.length,
      elements: load.elements,
      dclMs: { with: round(median(load.with.dcl)), event: round(median(load.event.dcl)), without: round(median(load.without.dcl)) },
      loadMs: { with: round(median(load.with.load)), event: round(median(load.event.load)), without: round(median(load.without.load)) },
      dclHandlersMs: { with: round(median(load.with.handlers)), event: round(median(load.event.handlers)), without: round(median(load.without.handlers)) },
      clickMs: { with: round(median(clicks.with)), event: round(median(clicks.event)), without: round(median(clicks.without)), samples: clicks.with.length * CLICKS }
    };
    result.dclAddedMs = round(result.dclMs.with - result.dclMs.without);
    result.loadAddedMs = round(result.loadMs.with - result.loadMs.without);
    result.clickAddedMs = round(result.clickMs.with - result.clickMs.without);
    result.dclGoalMet = result.dclAddedMs <= DCL_GOAL_MS;
    result.clickGoalMet = result.clickAddedMs <= CLICK_GOAL_MS;
    return result;
  } finally {
    await h.stop();
  }
}

async function main() {
  const engines = (process.env.TARN_PAGE_ENGINES || 'webkit').split(',').filter(Boolean);
  const results = [];
  for (const engine of engines) {
    const r = await measure(engine);
    results.push(r);
    console.log(`${engine}: ${r.scriptBytes} bytes of page script, ${r.elements} elements, ${r.runs} interleaved runs`);
    console.log(`  (event: the routing scripts and the event script alone)`);
    console.log(`  DOMContentLoaded  with ${r.dclMs.with} ms, event ${r.dclMs.event} ms, without ${r.dclMs.without} ms, added ${r.dclAddedMs} ms (goal <= ${DCL_GOAL_MS})`);
    console.log(`  DOMContentLoaded handlers with ${r.dclHandlersMs.with} ms, event ${r.dclHandlersMs.event} ms, without ${r.dclHandlersMs.without} ms`);
    console.log(`  load              with ${r.loadMs.with} ms, event ${r.loadMs.event} ms, without ${r.loadMs.without} ms, added ${r.loadAddedMs} ms`);
    console.log(`  plain-link click  with ${r.clickMs.with} ms, event ${r.clickMs.event} ms, without ${r.clickMs.without} ms, added ${r.clickAddedMs} ms (goal <= ${CLICK_GOAL_MS}; ${r.clickMs.samples} clicks)`);
  }
  const dir = path.join(__dirname, 'results');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'page_scripts.json'), JSON.stringify(results, null, 2) + '\n');
}

module.exports = { buildScript, buildPage, measure };
if (require.main === module) main().catch((error) => { console.error(error); process.exit(1); });
