'use strict';
// Find in page: panel and keys, counting, the match limit, skipped text, following
// page changes, close and reopen, the mark fallback, and the disabled script.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describeEngines, sleep, configScript } = require('./lib/harness');

const FIND_SOURCE = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'scripts', 'find_in_page.js'), 'utf8');
const FIND = { config: { enable_find: true } };
// The engines here have CSS custom highlights; without a Highlight constructor the
// script wraps matches in marks instead. The script takes the constructor at document
// start, so the engine loses it before any of our scripts runs.
const WITHOUT_HIGHLIGHTS = configScript({ enable_find: true }) + ' window.Highlight = undefined;';

const panelState = () => {
  const panel = document.getElementById('tarn-find-panel');
  if (!panel) return null;
  return {
    visible: panel.getAttribute('data-visible'),
    counter: panel.querySelector('[data-tarn-find-counter]').textContent,
    status: panel.querySelector('[data-tarn-find-status]').textContent,
    value: panel.querySelector('input').value,
    focused: document.activeElement === panel.querySelector('input')
  };
};

async function typeText(page, text) {
  for (const ch of text) await page.press(ch);
}

describeEngines('find in page', (h) => {
  test('Ctrl+F opens the panel; typing searches; Enter, Shift+Enter, Ctrl+G, Ctrl+Shift+G step; Escape closes', async () => {
    const page = await h.open({
      ...FIND,
      html: `<p id="start">Alpha beta ALPHA gamma alpha</p>
        <script>window.pageKeys = []; document.addEventListener('keydown', (e) => pageKeys.push(e.key));</script>`
    });
    await page.click('#start');
    await page.press('Control+f');
    await page.waitFor(() => document.activeElement && document.activeElement.type === 'search');
    const built = await page.eval(() => {
      const panel = document.getElementById('tarn-find-panel');
      const input = panel.querySelector('input');
      return {
        parent: panel.parentNode === document.body && document.body.lastElementChild === panel,
        role: panel.getAttribute('role'), label: panel.getAttribute('aria-label'),
        children: Array.from(panel.children).map((c) => c.tagName),
        input: [input.type, input.getAttribute('autocomplete'), input.spellcheck, input.placeholder, input.getAttribute('aria-label')],
        buttons: Array.from(panel.querySelectorAll('button')).map((b) => [b.type, b.textContent, b.title, b.getAttribute('aria-label')]),
        style: !!document.getElementById('tarn-find-style') || document.adoptedStyleSheets.length > 0,
        display: getComputedStyle(panel).display, position: getComputedStyle(panel).position,
        zIndex: getComputedStyle(panel).zIndex
      };
    });
    assert.deepEqual(built, {
      parent: true, role: 'search', label: 'Find in page',
      children: ['INPUT', 'SPAN', 'BUTTON', 'BUTTON', 'BUTTON', 'SPAN'],
      input: ['search', 'off', false, 'Find', 'Find in page'],
      buttons: [['button', '<', 'Find Previous', 'Find Previous'], ['button', '>', 'Find Next', 'Find Next'], ['button', 'x', 'Close Find', 'Close Find']],
      style: true, display: 'flex', position: 'fixed', zIndex: '2147483647'
    });
    assert.deepEqual(await page.eval(panelState), { visible: 'true', counter: '0/0', status: '', value: '', focused: true });

    await typeText(page, 'alpha');
    await page.waitFor(() => window.tarnFind.getState().query === 'alpha' &&
      document.querySelector('[data-tarn-find-counter]').textContent === '1/3');
    const steps = [['Enter', '2/3'], ['Enter', '3/3'], ['Enter', '1/3'], ['Shift+Enter', '3/3'],
      ['Control+g', '1/3'], ['Control+Shift+G', '3/3']];
    for (const [combo, expected] of steps) {
      await page.press(combo);
      // Ctrl+G acts once the key's dispatch is over.
      const counter = await page.waitFor((want) => {
        const text = document.querySelector('[data-tarn-find-counter]').textContent;
        return text === want ? text : null;
      }, { args: [expected], timeout: 1000 }).catch(() => page.eval(() => document.querySelector('[data-tarn-find-counter]').textContent));
      assert.equal(counter, expected, combo);
    }
    const active = await page.eval(() => {
      const range = CSS.highlights.get('tarn-find-active').values().next().value;
      return [CSS.highlights.get('tarn-find-match').size, range.toString(), range.startOffset];
    });
    assert.deepEqual(active, [3, 'alpha', 23]);

    await page.press('Escape');
    const closed = await page.eval(panelState);
    delete closed.focused;
    assert.deepEqual(closed, { visible: 'false', counter: '0/0', status: 'No results', value: 'alpha' });
    assert.equal(await page.eval(() => getComputedStyle(document.getElementById('tarn-find-panel')).display), 'none');
    assert.deepEqual(await page.eval(() => [CSS.highlights.has('tarn-find-match'), CSS.highlights.has('tarn-find-active')]), [false, false]);
    // The page saw Ctrl+F and Ctrl+G first (it did not cancel them); Enter and Escape did
    // not go past the find input.
    const pageKeys = await page.eval(() => window.pageKeys);
    assert.ok(pageKeys.includes('f') && pageKeys.includes('g') && pageKeys.includes('G') && !pageKeys.includes('Enter') && !pageKeys.includes('Escape'),
      JSON.stringify(pageKeys));
  });

  test('Ctrl+Shift+F and Ctrl+Alt+F are left to the page', async () => {
    const page = await h.open({
      ...FIND,
      html: `<p id="start">text</p>
        <script>window.pageKeys = []; document.addEventListener('keydown', (e) => pageKeys.push([e.key, e.defaultPrevented]));</script>`
    });
    await page.click('#start');
    await page.press('Control+Shift+F');
    await page.press('Control+Alt+f');
    await page.settle();
    const keys = await page.eval(() => window.pageKeys.filter(([k]) => k.toLowerCase() === 'f'));
    assert.deepEqual(keys, [['F', false], ['f', false]]);
    assert.equal(await page.eval(() => document.getElementById('tarn-find-panel')), null);
    const actions = await page.eval(() => [
      { ctrlKey: true, key: 'f' }, { ctrlKey: true, key: 'F', shiftKey: true }, { ctrlKey: true, altKey: true, key: 'f' },
      { ctrlKey: true, metaKey: true, key: 'f' }, { key: 'f' }, { ctrlKey: true, key: 'G' }, { ctrlKey: true, shiftKey: true, key: 'G' },
      { ctrlKey: true, key: 'h' }
    ].map((e) => window.tarnFind.getFindShortcutAction(e)));
    assert.deepEqual(actions, ['open', '', '', '', '', 'next', 'previous', '']);
  });

  test('counting: case-insensitive, no overlap, no spanning of text nodes, no trimming', async () => {
    const page = await h.open({ ...FIND, html: '<p id="t"></p>' });
    const cases = [
      // [html, query, matches]
      ['abab', 'ab', 2],
      ['aaaa', 'aa', 2],
      ['aaa', 'aa', 1],
      ['aBAb', 'Ab', 2],
      ['a<b>b</b>', 'ab', 0],
      ['abab', ' ab', 0],
      ['x ab', ' ab', 1],
      ['abc', '', 0],
      ['ÄBÄ äbä', 'äb', 2, ['ÄB', 'äb']],
      // Lower-casing makes the capital I with dot two code units long; the
      // ranges must still cover the matched letters of the page's own text.
      ['İstanbul İSTANBUL istanbul', 'stan', 3, ['stan', 'STAN', 'stan']],
      ['xİy', 'i', 1, ['İ']],
      // Occurrences of the whole text that cross node boundaries are no matches,
      // but the nodes around them may still hold their own.
      ['xa<b>aab</b>', 'aa', 1, ['aa']],
      ['ab<i>a</i>b<b>xab</b>', 'ab', 2, ['ab', 'ab']],
      // A capital sigma lower-cases by its neighbours: final at a word's end.
      ['ΟΔΟΣ <b>ΣΑ</b>', '\u03c3\u03b1', 1, ['ΣΑ']],
      ['ΟΔΟΣ <b>ΣΑ</b>', '\u03c2', 1, ['Σ']]
    ];
    for (const [html, query, count, texts] of cases) {
      const state = await page.eval((markup, q) => {
        document.getElementById('t').innerHTML = markup;
        const s = window.tarnFind.search(q);
        const hl = CSS.highlights.get('tarn-find-match');
        return { count: s.matchCount, active: s.activeIndex, highlighted: hl ? hl.size : 0, query: s.query,
          texts: hl ? Array.from(hl).map((r) => r.toString()) : [] };
      }, html, query);
      const expected = { count, active: count ? 0 : -1, highlighted: count, query, texts: texts || state.texts };
      assert.deepEqual(state, expected, `${query} in ${html}`);
    }
  });

  test('counter and status texts', async () => {
    const page = await h.open({ ...FIND, html: '<p>one two one</p>' });
    await page.eval(() => window.tarnFind.open());
    const texts = await page.eval(() => {
      const read = () => [document.querySelector('[data-tarn-find-counter]').textContent, document.querySelector('[data-tarn-find-status]').textContent];
      const out = [read()];
      window.tarnFind.search('one'); out.push(read());
      window.tarnFind.next(); out.push(read());
      window.tarnFind.search('three'); out.push(read());
      window.tarnFind.search(''); out.push(read());
      // The panel's own text is not searched: its status line says "No results".
      window.tarnFind.search('zzz');
      window.tarnFind.search('No results'); out.push(read());
      return out;
    });
    assert.deepEqual(texts, [['0/0', ''], ['1/2', ''], ['2/2', ''], ['0/0', 'No results'], ['0/0', ''], ['0/0', 'No results']]);
  });

  test('more than 1000 matches: 1/1000+ and stepping wraps at 1000', async () => {
    const items = Array.from({ length: 700 }, (_, i) => `<div>item ${i}: needle and Needle</div>`).join('');
    const page = await h.open({ ...FIND, html: items });
    await page.eval(() => {
      window.tarnFind.open();
      const input = document.querySelector('#tarn-find-panel input');
      input.value = 'needle';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const first = await page.waitFor(() => window.tarnFind.getState().query === 'needle' &&
      document.querySelector('[data-tarn-find-counter]').textContent);
    assert.equal(first, '1/1000+');
    const summary = await page.eval(() => {
      const out = [window.tarnFind.getState()];
      const read = () => document.querySelector('[data-tarn-find-counter]').textContent;
      window.tarnFind.previous(); out.push(read());
      window.tarnFind.next(); out.push(read());
      // The last collected match is in node 499 (two per node).
      window.tarnFind.previous();
      const range = CSS.highlights.get('tarn-find-active').values().next().value;
      out.push(range.startContainer.data);
      return out;
    });
    assert.deepEqual(summary[0], { enabled: true, isOpen: true, query: 'needle', matchCount: 1000, activeIndex: 0, truncated: true });
    assert.deepEqual(summary.slice(1), ['1000/1000+', '1/1000+', 'item 499: needle and Needle']);
  });

  test('skipped elements are never matched; text hidden only by style is', async () => {
    const page = await h.open({
      ...FIND,
      html: `<p id="plain">needle</p>
        <div id="nodisplay" style="display:none">needle</div>
        <div id="invisible" style="visibility:hidden">needle</div>
        <svg><text id="svgtext" x="0" y="15">needle</text></svg>
        <input value="needle"><textarea>needle</textarea>
        <select><option>needle</option></select>
        <noscript><p>needle</p></noscript>
        <script>/* needle */</script><style>/* needle */</style>
        <div contenteditable="true">needle <span>needle</span></div>
        <div contenteditable="">needle</div>
        <div hidden>needle</div>
        <div aria-hidden="true"><span>needle</span></div>
        <div aria-hidden="false" id="ariavisible">needle</div>
        <div hidden></div><section hidden><div aria-hidden="true">needle</div>needle</section><i aria-hidden="true">needle</i><b id="between">needle</b>
        <div contenteditable="false" id="noteditable">needle</div>
        <div hidden>needle</div>`
    });
    await page.eval(() => window.tarnFind.open());
    const matched = await page.eval(() => {
      window.tarnFind.search('needle');
      // The panel's own input holds the query: it is an input and inside the panel.
      return Array.from(CSS.highlights.get('tarn-find-match')).map((r) => r.startContainer.parentNode.id);
    });
    assert.deepEqual(matched, ['plain', 'nodisplay', 'invisible', 'svgtext', 'ariavisible', 'between', 'noteditable']);
    // A document in design mode is editable throughout.
    assert.equal(await page.eval(() => { document.designMode = 'on'; return window.tarnFind.search('needle').matchCount; }), 0);
  });

  test('text added while the panel is open is found after the debounce; panel changes do not search again', async () => {
    const page = await h.open({ ...FIND, html: '<p>first needle</p><p>second needle</p><div id="more"></div>' });
    await page.eval(() => { window.tarnFind.open(); window.tarnFind.search('needle'); window.tarnFind.next(); });
    // Only the counter changed (inside the panel): the current match stays put.
    await sleep(400);
    assert.equal(await page.eval(() => window.tarnFind.getState().activeIndex), 1);

    const immediately = await page.eval(() => {
      const p = document.createElement('p');
      p.textContent = 'third needle';
      document.getElementById('more').appendChild(p);
      return window.tarnFind.getState().matchCount;
    });
    assert.equal(immediately, 2);
    const after = await page.waitFor(() => window.tarnFind.getState().matchCount === 3 && window.tarnFind.getState());
    // The current match is still there: it stays the current one.
    assert.deepEqual([after.matchCount, after.activeIndex], [3, 1]);
    assert.equal(await page.eval(() => document.querySelector('[data-tarn-find-counter]').textContent), '2/3');

    // Character data changes count too.
    await page.eval(() => { document.querySelector('#more p').firstChild.data = 'third needle needle'; });
    await page.waitFor(() => window.tarnFind.getState().matchCount === 4);

    // Once closed, the page is no longer followed.
    await page.eval(() => {
      window.tarnFind.close();
      document.getElementById('more').append(document.createTextNode(' needle'));
    });
    await sleep(400);
    assert.deepEqual(await page.eval(() => [window.tarnFind.getState().matchCount, CSS.highlights.has('tarn-find-match')]), [0, false]);
  });

  // A streaming answer: the page grows every 100 ms, or renders its whole answer anew,
  // and the search follows it while the user steps through the matches.
  test('stepping through matches while the page keeps changing: the current match stays current', async () => {
    const PAGES = {
      appends: `let n = 4; setInterval(() => {
        const p = document.createElement('p'); p.id = 'm' + n++; p.textContent = 'a needle'; answer.append(p);
      }, 100);`,
      rerenders: `let n = 4; setInterval(() => {
        n += 1;
        answer.replaceChildren(...Array.from({ length: n }, (_, i) => {
          const p = document.createElement('p'); p.id = 'm' + i; p.textContent = 'a needle'; return p;
        }));
      }, 100);`
    };
    for (const [name, script] of Object.entries(PAGES)) {
      for (const marks of [false, true]) {
        const what = `${name}${marks ? ', marks' : ''}`;
        const page = await h.open({
          ...FIND,
          ...(marks ? { configSource: WITHOUT_HIGHLIGHTS } : {}),
          html: `<div id="answer">${[0, 1, 2, 3].map((i) => `<p id="m${i}">a needle</p>`).join('')}</div><script>${script}</script>`
        });
        await page.click('#m0');
        await page.press('Control+f');
        await page.waitFor(() => document.activeElement && document.activeElement.type === 'search');
        await typeText(page, 'needle');
        await page.waitFor(() => window.tarnFind.getState().query === 'needle');
        for (let step = 1; step <= 3; step++) {
          await page.press('Enter');
          const before = await page.eval(() => window.tarnFind.getState().matchCount);
          // Long enough for the page to change and the search to follow it twice.
          await sleep(400);
          // The paragraph of the current match, once the search has caught up with the
          // page's latest rendering (until then it may point at nodes no longer shown).
          const seen = await page.waitFor(() => {
            const mark = document.querySelector('mark[data-tarn-find-active]');
            const highlight = CSS.highlights.get('tarn-find-active');
            const range = highlight && Array.from(highlight)[0];
            const node = mark ? mark.firstChild : range && range.startContainer;
            return node && node.nodeType === 3 && node.isConnected &&
              { state: window.tarnFind.getState(), active: node.parentNode.closest('p').id };
          });
          assert.ok(seen.state.matchCount > before, `${what}: the search followed the page (${before} -> ${seen.state.matchCount})`);
          assert.deepEqual([seen.state.activeIndex, seen.active], [step, `m${step}`], `${what}, step ${step}`);
        }
        await page.close();
      }
    }
  });

  test('closing keeps the text; reopening searches it again and selects it', async () => {
    const page = await h.open({ ...FIND, html: '<p id="start">one two one two one</p>' });
    await page.click('#start');
    await page.press('Control+f');
    // The input takes the focus on the next animation frame.
    await page.waitFor(() => document.activeElement && document.activeElement.type === 'search');
    await typeText(page, 'one');
    await page.waitFor(() => window.tarnFind.getState().query === 'one' &&
      document.querySelector('[data-tarn-find-counter]').textContent === '1/3');
    await page.press('Enter');
    await page.press('Escape');
    assert.deepEqual(await page.eval(() => window.tarnFind.getState()),
      { enabled: true, isOpen: false, query: 'one', matchCount: 0, activeIndex: -1, truncated: false });
    await page.click('#start');
    await page.press('Control+f');
    const reopened = await page.waitFor(() => {
      const input = document.querySelector('#tarn-find-panel input');
      const selected = document.activeElement === input && input.selectionStart === 0 && input.selectionEnd === 3;
      return selected && {
        state: window.tarnFind.getState(),
        counter: document.querySelector('[data-tarn-find-counter]').textContent,
        highlighted: CSS.highlights.get('tarn-find-match').size
      };
    }).catch(async (error) => {
      const seen = await page.eval(() => {
        const input = document.querySelector('#tarn-find-panel input');
        return { state: window.tarnFind.getState(), active: document.activeElement && document.activeElement.tagName,
          selection: [input.selectionStart, input.selectionEnd], value: input.value };
      });
      throw new Error(`${error.message}; page: ${JSON.stringify(seen)}`);
    });
    assert.deepEqual(reopened, {
      state: { enabled: true, isOpen: true, query: 'one', matchCount: 3, activeIndex: 0, truncated: false },
      counter: '1/3', highlighted: 3
    });
    // Typing replaces the selected text.
    await typeText(page, 'two');
    await page.waitFor(() => window.tarnFind.getState().query === 'two' &&
      document.querySelector('[data-tarn-find-counter]').textContent === '1/2');
  });

  test('a page that rebuilds its body gets the panel back on the next opening', async () => {
    const page = await h.open({ ...FIND, html: '<p>old needle</p>' });
    const result = await page.eval(() => {
      window.tarnFind.open();
      window.tarnFind.close();
      document.body.innerHTML = '<p>new needle</p><p>needle</p>';
      const removed = !document.getElementById('tarn-find-panel');
      const state = window.tarnFind.open();
      const panel = document.getElementById('tarn-find-panel');
      return { removed, connected: !!panel && panel.parentNode === document.body, display: panel && getComputedStyle(panel).display,
        matches: window.tarnFind.search('needle').matchCount, open: state.isOpen };
    });
    assert.deepEqual(result, { removed: true, connected: true, display: 'flex', matches: 2, open: true });
  });

  test("a site's own Highlight, CSS and MutationObserver names leave find working", async () => {
    const page = await h.open({
      ...FIND,
      html: `<script>
          class Highlight { constructor() { throw new Error('the site\\'s own Highlight'); } }
          let CSS = { escape: (s) => s };
          var MutationObserver = function () { throw new Error('the site\\'s own observer'); };
        </script><div id="t">one ab two ab</div>`
    });
    await page.eval(() => window.tarnFind.open());
    const state = await page.eval(() => {
      const found = window.tarnFind.search('ab');
      const registry = window.CSS.highlights;
      return [found.matchCount, registry.get('tarn-find-match').size, registry.has('tarn-find-active'),
        document.querySelectorAll('mark').length];
    });
    assert.deepEqual(state, [2, 2, true, 0]);
    // The page is still followed while the panel is open.
    await page.eval(() => document.getElementById('t').append(' ab'));
    await page.waitFor(() => window.tarnFind.getState().matchCount === 3);
    assert.deepEqual(page.console('error'), []);
  });

  test('mark fallback: current mark follows stepping; closing leaves the text nodes merged', async () => {
    const page = await h.open({
      ...FIND,
      configSource: WITHOUT_HIGHLIGHTS,
      html: '<div id="t">one abab two <b>xab</b> tail<p>AB</p>more ab</div>'
    });
    const shape = () => {
      const walk = (node) => Array.from(node.childNodes).map((c) => (c.nodeType === 3 ? c.data : { [c.tagName]: walk(c) }));
      return walk(document.getElementById('t'));
    };
    const before = await page.eval(shape);
    await page.eval(() => window.tarnFind.open());
    const searched = await page.eval(() => {
      window.tarnFind.search('ab');
      const marks = Array.from(document.querySelectorAll('mark[data-tarn-find]'));
      const active = document.querySelectorAll('mark[data-tarn-find-active]');
      const colors = [getComputedStyle(marks[0]).backgroundColor, getComputedStyle(marks[1]).backgroundColor];
      window.tarnFind.next();
      window.tarnFind.next();
      const afterSteps = Array.from(document.querySelectorAll('mark[data-tarn-find]')).findIndex((m) => m.hasAttribute('data-tarn-find-active'));
      return {
        texts: marks.map((m) => m.textContent),
        firstActive: active.length === 1 && active[0] === marks[0],
        afterSteps,
        activeCount: document.querySelectorAll('mark[data-tarn-find-active]').length,
        colors,
        text: document.getElementById('t').textContent
      };
    });
    assert.deepEqual(searched, {
      texts: ['ab', 'ab', 'ab', 'AB', 'ab'], firstActive: true, afterSteps: 2, activeCount: 1,
      colors: ['rgba(255, 149, 0, 0.9)', 'rgba(255, 214, 10, 0.58)'],
      text: 'one abab two xab tailABmore ab'
    });
    await page.eval(() => window.tarnFind.close());
    assert.deepEqual(await page.eval(shape), before);
    assert.equal(await page.eval(() => document.querySelectorAll('mark').length), 0);
    // Searching again after the page text was restored still finds everything.
    assert.equal(await page.eval(() => { window.tarnFind.open(); return window.tarnFind.search('ab').matchCount; }), 5);
  });

  test("mark fallback: the page's own text nodes stay in the document and keep showing their updates", async () => {
    const page = await h.open({
      ...FIND,
      configSource: WITHOUT_HIGHLIGHTS,
      html: `<p id="start">needle first</p><p id="middle">one needle two needle</p><p id="whole">needle</p>
        <p id="parts"></p><script>document.getElementById('parts').append('Hello ', 'needle', ' there')</script>`
    });
    const result = await page.eval(() => {
      // What a framework keeps: references to the text nodes it rendered.
      const nodes = [
        document.getElementById('start').firstChild, document.getElementById('middle').firstChild,
        document.getElementById('whole').firstChild, ...document.getElementById('parts').childNodes
      ];
      const texts = () => ['start', 'middle', 'whole', 'parts'].map((id) => document.getElementById(id).textContent);
      window.tarnFind.open();
      const count = window.tarnFind.search('needle').matchCount;
      const marked = document.querySelectorAll('mark[data-tarn-find]').length;
      const whileMarked = nodes.map((n) => n.isConnected);
      window.tarnFind.close();
      const afterClose = nodes.map((n) => [n.isConnected, n.data]);
      const textAfterClose = texts();
      nodes.forEach((n, i) => { n.data = `new${i}`; });
      window.pageNodes = nodes;
      return { count, marked, whileMarked, afterClose, textAfterClose, updated: texts() };
    });
    assert.deepEqual(result, {
      count: 5, marked: 5,
      whileMarked: [true, true, true, true, true, true],
      afterClose: [[true, 'needle first'], [true, 'one needle two needle'], [true, 'needle'],
        [true, 'Hello '], [true, 'needle'], [true, ' there']],
      textAfterClose: ['needle first', 'one needle two needle', 'needle', 'Hello needle there'],
      updated: ['new0', 'new1', 'new2', 'new3new4new5']
    });

    // Rewritten while marked: once the search follows the change, the node's new
    // text is all that shows there.
    await page.eval(() => {
      window.tarnFind.open();
      window.tarnFind.search('new');
      window.pageNodes[1].data = 'rewritten';
    });
    const rewritten = await page.waitFor(() => window.tarnFind.getState().matchCount === 5 && {
      text: document.getElementById('middle').textContent, nodes: document.getElementById('middle').childNodes.length
    });
    assert.deepEqual(rewritten, { text: 'rewritten', nodes: 1 });
  });

  test('on a page whose CSP blocks inline styles the panel is styled through an adopted sheet', async () => {
    const path = h.route('/find-csp.html', '<!doctype html><html><head></head><body><p>needle</p></body></html>',
      { type: 'text/html', headers: { 'content-security-policy': "style-src 'self'" } });
    const page = await h.open({ ...FIND, path });
    const result = await page.eval(() => {
      window.tarnFind.open();
      const panel = document.getElementById('tarn-find-panel');
      return {
        display: getComputedStyle(panel).display, top: getComputedStyle(panel).top,
        styleElement: !!document.getElementById('tarn-find-style'),
        adopted: document.adoptedStyleSheets.filter((sheet) =>
          Array.from(sheet.cssRules).some((rule) => rule.selectorText === '#tarn-find-panel')).length,
        matches: window.tarnFind.search('needle').matchCount
      };
    });
    assert.deepEqual(result, { display: 'flex', top: '14px', styleElement: false, adopted: 1, matches: 1 });
  });

  test('with find off in the configuration the script installs nothing', async () => {
    const page = await h.open({
      html: `<p id="start">needle</p>
        <script>window.pageKeys = []; document.addEventListener('keydown', (e) => pageKeys.push([e.key, e.defaultPrevented]));</script>`,
      extraScripts: [{ source: FIND_SOURCE }]
    });
    await page.click('#start');
    await page.press('Control+f');
    await page.settle();
    const result = await page.eval(() => ({
      keys: window.pageKeys.filter(([k]) => k === 'f'),
      panel: !!document.getElementById('tarn-find-panel'),
      style: !!document.getElementById('tarn-find-style'),
      state: window.tarnFind.open(),
      search: window.tarnFind.search('needle').matchCount,
      action: window.tarnFind.getFindShortcutAction({ ctrlKey: true, key: 'f' }),
      panelAfter: !!document.getElementById('tarn-find-panel')
    }));
    assert.deepEqual(result, {
      keys: [['f', false]], panel: false, style: false,
      state: { enabled: false, isOpen: false, query: '', matchCount: 0, activeIndex: -1, truncated: false },
      search: 0, action: '', panelAfter: false
    });
  });
});
