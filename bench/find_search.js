#!/usr/bin/env node
'use strict';
// Find in page on a 5 MB text page, in Chromium and WebKitGTK (run on demand:
// `node bench/find_search.js`, TARN_PAGE_ENGINES=webkit to pick one engine).
//
// Measures, per query, the time of the search that follows typing: the find
// input gets its text and an input event, and the time until the counter shows
// the result, less the 120 ms debounce, is taken (so it includes the timer's own
// lateness). Also the time of a direct `tarnFind.search(query)` call, and the
// CPU time the web process spent on that call (search plus the harness's
// evaluation round trip), which a loaded machine inflates far less. The goal
// is 50 ms. Prints medians and writes bench/results/find_search.json.
const fs = require('node:fs');
const path = require('node:path');
const { Harness } = require('../tests/page/lib/harness');

const TARGET_BYTES = 5 * 1024 * 1024;
const RUNS = 9;
const DEBOUNCE_MS = 120;
const GOAL_MS = 50;

function buildPage() {
  const words = ('lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut ' +
    'labore et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi').split(' ');
  const parts = ['<!doctype html><html><head><meta charset="utf-8"><title>large</title></head><body>'];
  let size = 0;
  let n = 0;
  while (size < TARGET_BYTES) {
    const sentence = [];
    for (let k = 0; k < 60; k++) sentence.push(words[(n * 7 + k * 13) % words.length]);
    const text = sentence.join(' ');
    // Some structure, as real pages have: headings, links and emphasis between paragraphs.
    if (n % 50 === 0) parts.push(`<h2>Section ${n / 50}</h2>`);
    parts.push(`<p>${text.slice(0, 120)} <a href="#s${n}">link ${n}</a> <em>${text.slice(120, 200)}</em> ${text.slice(200)}</p>\n`);
    size += text.length + 10;
    n += 1;
  }
  parts.push('<p>the last paragraph holds the word zephyrine once</p></body></html>');
  return { html: parts.join(''), paragraphs: n };
}

const QUERIES = [
  ['one match at the end', 'zephyrine'],
  ['no match', 'qwxz'],
  ['over 1000 matches', 'dolor']
];

// CPU time of the main thread of every process started below this one (the
// engines' web processes among them), in ms, from the scheduler's nanosecond
// counters. On a loaded machine the wall time of a search says more about the
// other processes than about the search; the CPU time of the web process that
// ran it does not.
function descendantMainThreadCpu() {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
    } catch { /* the process has gone */ }
  }
  const isDescendant = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  const cpu = new Map();
  for (const pid of parents.keys()) {
    if (!isDescendant(pid)) continue;
    try {
      cpu.set(pid, Number(fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6);
    } catch { /* the process has gone */ }
  }
  return cpu;
}

// The largest increase of one process: the web process that ran the search.
function busiestCpuMs(before, after) {
  let most = 0;
  for (const [pid, ms] of after) if (before.has(pid)) most = Math.max(most, ms - before.get(pid));
  return most;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(engineName, page) {
  const h = new Harness(engineName);
  await h.start();
  try {
    h.route('/large.html', page.html, { type: 'text/html; charset=utf-8' });
    const loadStart = Date.now();
    const tab = await h.open({ path: '/large.html', config: { enable_find: true }, width: 1200, height: 800 });
    await tab.waitFor(() => document.readyState === 'complete', { timeout: 120000 });
    const loadMs = Date.now() - loadStart;
    const textLength = await tab.eval(() => document.body.textContent.length);
    await tab.eval(() => { window.tarnFind.open(); });

    const results = [];
    for (const [label, query] of QUERIES) {
      const typed = [];
      const direct = [];
      const cpu = [];
      let count = null;
      for (let run = 0; run < RUNS; run++) {
        await tab.eval(() => { window.tarnFind.search(''); });
        const ms = await tab.eval((q) => new Promise((resolve) => {
          const panel = document.getElementById('tarn-find-panel');
          const input = panel.querySelector('input');
          const counter = panel.querySelector('[data-tarn-find-counter]');
          const observer = new MutationObserver(() => {
            if (window.tarnFind.getState().query !== q) return;
            observer.disconnect();
            resolve(performance.now() - start);
          });
          observer.observe(counter, { childList: true, characterData: true, subtree: true });
          input.value = q;
          const start = performance.now();
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }), query);
        typed.push(ms - DEBOUNCE_MS);
        await tab.eval(() => { window.tarnFind.search(''); });
        const cpuBefore = descendantMainThreadCpu();
        const d = await tab.eval((q) => {
          const start = performance.now();
          const state = window.tarnFind.search(q);
          return { ms: performance.now() - start, count: state.matchCount, truncated: state.truncated };
        }, query);
        cpu.push(busiestCpuMs(cpuBefore, descendantMainThreadCpu()));
        direct.push(d.ms);
        count = `${d.count}${d.truncated ? '+' : ''}`;
      }
      results.push({
        label, query, matches: count,
        firstTyped: typed[0], medianTyped: median(typed), medianDirect: median(direct), medianCpu: median(cpu),
        typed, direct, cpu
      });
    }
    return { engine: engineName, loadMs, textLength, results };
  } finally {
    await h.stop();
  }
}

async function main() {
  const engines = (process.env.TARN_PAGE_ENGINES || 'chromium,webkit').split(',').map((s) => s.trim()).filter(Boolean);
  const page = buildPage();
  const report = {
    date: new Date().toISOString(), htmlBytes: page.html.length, paragraphs: page.paragraphs, runs: RUNS,
    cores: require('node:os').cpus().length, loadBefore: require('node:os').loadavg()[0], engines: []
  };
  // Timings on a shared machine mean little without its load.
  console.log(`load average ${report.loadBefore.toFixed(2)} on ${report.cores} cores`);
  for (const engine of engines) {
    const r = await measure(engine, page);
    report.engines.push(r);
    console.log(`${engine}: page of ${(r.textLength / 1048576).toFixed(2)} MiB of text loaded in ${r.loadMs} ms`);
    for (const x of r.results) {
      const verdict = x.medianTyped <= GOAL_MS ? 'within' : 'over';
      console.log(`  ${x.label.padEnd(22)} "${x.query}" ${String(x.matches).padStart(6)} matches: ` +
        `after typing median ${x.medianTyped.toFixed(1)} ms (first ${x.firstTyped.toFixed(1)} ms, ${verdict} ${GOAL_MS} ms), ` +
        `direct search median ${x.medianDirect.toFixed(1)} ms, web process CPU median ${x.medianCpu.toFixed(1)} ms`);
    }
  }
  report.loadAfter = require('node:os').loadavg()[0];
  console.log(`load average ${report.loadAfter.toFixed(2)} after the runs`);
  const out = path.join(__dirname, 'results');
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, 'find_search.json'), JSON.stringify(report, null, 2));
}

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = { buildPage };
