'use strict';
// window.__TARN_INJECT_STYLE__: the style-element path, the id memory, and the
// constructed-sheet fallback on pages whose CSP blocks inline styles.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

const SCRIPTS = ['style_injection.js'];
const CSP_BLOCKING_INLINE_STYLES = "style-src 'self'";

// [description, css, does the scanner find an import rule]. Rows without an import
// must be adopted on a CSP page; rows with one must keep the blocked element.
const IMPORT_TABLE = [
  ['plain import at the start', '@import url("a.css");', true],
  ['import after other rules', 'p { color: red; }\n@import "a.css";', true],
  ['import not at a line start', 'p{color:red}@import "a.css";', true],
  ['upper case', '@IMPORT url(a.css);', true],
  ['mixed case', '@ImPoRt url(a.css);', true],
  ['hexadecimal escape for one letter', '@\\69mport url(a.css);', true],
  ['hexadecimal escape, upper case letter and space', '@\\49 MPORT url(a.css);', true],
  ['six-digit escape', '@\\000069mport url(a.css);', true],
  ['escape of a plain letter', '@im\\port url(a.css);', true],
  ['import inside a block', '@media screen { @import "a.css"; }', true],
  ['only inside a comment', '/* @import url(a.css); */ p { color: rgb(1, 2, 3); }', false],
  ['comment not closed', 'p { color: rgb(1, 2, 3); } /* @import "a.css";', false],
  ['only inside a double-quoted string', 'p::after { content: "@import url(a.css)"; }', false],
  ['only inside a single-quoted string', "p::after { content: '@import'; }", false],
  ['string with an escaped quote', 'p::after { content: "\\" @import"; }', false],
  ['escaped at sign', '\\@import url(a.css); p { color: rgb(1, 2, 3); }', false],
  ['longer at-keyword', '@imports url(a.css); p { color: rgb(1, 2, 3); }', false],
  ['prefixed at-keyword', '@-import url(a.css); p { color: rgb(1, 2, 3); }', false],
  ['escape decoding to another letter', '@\\6aport url(a.css); p { color: rgb(1, 2, 3); }', false],
  ['other at-rules only', '@media screen { p { color: rgb(1, 2, 3); } } @font-face { font-family: x; }', false],
  ['the word import without an at sign', '.import { color: rgb(1, 2, 3); }', false],
  ['empty text', '', false]
];

describeEngines('style injection', (h) => {
  test('ids: the first rule set per id stays; no id adds every time; a page element with the id wins', async () => {
    const page = await h.open({ html: '<p id="t">text</p><div id="taken">page element</div>', scripts: SCRIPTS });
    const result = await page.eval(() => {
      const inject = window.__TARN_INJECT_STYLE__;
      const first = inject('#t { color: rgb(1, 2, 3); }', 'tarn-a');
      const second = inject('#t { color: rgb(4, 5, 6); }', 'tarn-a');
      const a = inject('#t { margin-left: 3px; }');
      const b = inject('#t { margin-left: 3px; }');
      const taken = inject('#t { color: rgb(7, 8, 9); }', 'taken');
      return {
        firstIsStyle: first instanceof HTMLStyleElement,
        sameElement: first === second,
        firstIsLastOfHead: document.head.lastElementChild === b && first.parentNode === document.head,
        withId: document.querySelectorAll('#tarn-a').length,
        text: first.textContent,
        color: getComputedStyle(document.getElementById('t')).color,
        noIdElements: a !== b && a.isConnected && b.isConnected && !a.id,
        takenIsPageElement: taken === document.getElementById('taken') && taken.tagName,
        styles: document.querySelectorAll('style').length,
        adopted: document.adoptedStyleSheets.length
      };
    });
    assert.deepEqual(result, {
      firstIsStyle: true, sameElement: true, firstIsLastOfHead: true, withId: 1,
      text: '#t { color: rgb(1, 2, 3); }', color: 'rgb(1, 2, 3)', noIdElements: true,
      takenIsPageElement: 'DIV', styles: 3, adopted: 0
    });
  });

  test('without a head the element goes to the body, without a body to the root element', async () => {
    const page = await h.open({ html: '<p id="t">text</p>', scripts: SCRIPTS });
    const parents = await page.eval(() => {
      const inject = window.__TARN_INJECT_STYLE__;
      document.head.remove();
      const inBody = inject('#t { color: rgb(1, 2, 3); }', 'one');
      const color = getComputedStyle(document.getElementById('t')).color;
      document.body.remove();
      const inRoot = inject('p { color: red; }', 'two');
      return [inBody.parentNode.tagName, color, inRoot.parentNode.tagName];
    });
    assert.deepEqual(parents, ['BODY', 'rgb(1, 2, 3)', 'HTML']);
  });

  test('the first definition in a document stays in force', async () => {
    const page = await h.open({
      html: '<p>x</p>',
      scripts: [],
      extraScripts: [{ source: 'window.__TARN_INJECT_STYLE__ = function () { return "page"; };' },
        { source: require('node:fs').readFileSync(require('node:path').join(__dirname, '../../src/scripts/style_injection.js'), 'utf8') }]
    });
    assert.equal(await page.eval(() => window.__TARN_INJECT_STYLE__('p{}', 'x')), 'page');
  });

  test('a CSP that blocks inline styles gets an adopted sheet after all others', async () => {
    const path = h.route('/csp-adopt.html',
      '<!doctype html><html><head></head><body><p id="t">text</p></body></html>',
      { type: 'text/html', headers: { 'content-security-policy': CSP_BLOCKING_INLINE_STYLES } });
    const page = await h.open({ path, scripts: SCRIPTS });
    const result = await page.eval(() => {
      const own = new CSSStyleSheet();
      own.replaceSync('#t { margin-left: 5px; }');
      document.adoptedStyleSheets = [own];
      const inject = window.__TARN_INJECT_STYLE__;
      const sheet = inject('#t { color: rgb(1, 2, 3); }', 'tarn-csp');
      const again = inject('#t { color: rgb(4, 5, 6); }', 'tarn-csp');
      const p = document.getElementById('t');
      const out = {
        isSheet: sheet instanceof CSSStyleSheet,
        same: sheet === again,
        order: document.adoptedStyleSheets.map((s) => (s === own ? 'own' : s === sheet ? 'tarn' : 'other')),
        styleElements: document.querySelectorAll('style').length,
        color: getComputedStyle(p).color,
        margin: getComputedStyle(p).marginLeft
      };
      // A sheet the page dropped from its adopted list is adopted anew.
      document.adoptedStyleSheets = [own];
      const renewed = inject('#t { color: rgb(7, 8, 9); }', 'tarn-csp');
      out.renewed = renewed !== sheet && document.adoptedStyleSheets.includes(renewed);
      out.renewedColor = getComputedStyle(p).color;
      return out;
    });
    assert.deepEqual(result, {
      isSheet: true, same: true, order: ['own', 'tarn'], styleElements: 0,
      color: 'rgb(1, 2, 3)', margin: '5px', renewed: true, renewedColor: 'rgb(7, 8, 9)'
    });
  });

  test('import rules: texts with one keep the blocked element, the others are adopted', async () => {
    const path = h.route('/csp-import.html',
      '<!doctype html><html><head></head><body><p>text</p></body></html>',
      { type: 'text/html', headers: { 'content-security-policy': CSP_BLOCKING_INLINE_STYLES } });
    const page = await h.open({ path, scripts: SCRIPTS });
    const outcomes = await page.eval((texts) => texts.map((css) => {
      const before = document.adoptedStyleSheets.length;
      const result = window.__TARN_INJECT_STYLE__(css);
      if (result instanceof CSSStyleSheet) {
        return { kind: 'adopted', last: document.adoptedStyleSheets[document.adoptedStyleSheets.length - 1] === result };
      }
      return {
        kind: 'element',
        blocked: result instanceof HTMLStyleElement && result.isConnected && result.sheet === null,
        adoptedUnchanged: document.adoptedStyleSheets.length === before
      };
    }), IMPORT_TABLE.map(([, css]) => css));
    IMPORT_TABLE.forEach(([what, , hasImport], i) => {
      const expected = hasImport ? { kind: 'element', blocked: true, adoptedUnchanged: true } : { kind: 'adopted', last: true };
      assert.deepEqual(outcomes[i], expected, what);
    });
  });

  test('every text the engine reads as an import rule is caught by the scanner', async () => {
    // The engine's own parser on a page without CSP: whatever it turns into an
    // import rule must be in the table as containing one, or a constructed sheet
    // would silently lose it.
    const page = await h.open({ html: '<p>x</p>', scripts: [] });
    const engineSees = await page.eval((texts) => texts.map((css) => {
      const style = document.createElement('style');
      style.textContent = css;
      document.head.appendChild(style);
      const found = Array.from(style.sheet.cssRules).some((rule) => rule instanceof CSSImportRule);
      style.remove();
      return found;
    }), IMPORT_TABLE.map(([, css]) => css));
    IMPORT_TABLE.forEach(([what, , hasImport], i) => {
      if (engineSees[i]) assert.equal(hasImport, true, `${what}: the engine reads an import rule`);
    });
    // The escapes really are import rules to the engine, so they matter.
    const byName = Object.fromEntries(IMPORT_TABLE.map(([what], i) => [what, engineSees[i]]));
    assert.equal(byName['hexadecimal escape for one letter'], true);
    assert.equal(byName['upper case'], true);
  });
});
