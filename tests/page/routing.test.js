'use strict';
// Shared routing functions and sign-in detection, as the page sees them.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { describeEngines } = require('./lib/harness');

const ROUTING = ['shared_routing.js', 'signin_detection.js'];

// Runs fn over each input in the page and returns [input, result] pairs.
async function table(page, fnName, inputs) {
  return page.eval((name, list) => list.map((args) => [args, window[name].apply(null, args)]), fnName, inputs);
}

function expectTable(actual, expected) {
  assert.deepEqual(actual, expected.map(([args, result]) => [args, result]));
}

describeEngines('routing functions', (h) => {
  test('normalizePopupUrl turns a missing or blank address into about:blank only', async () => {
    const page = await h.open({ html: '<p>x</p>', scripts: ROUTING });
    const results = await page.eval(() => [
      normalizePopupUrl(), normalizePopupUrl(''), normalizePopupUrl('  \t'), normalizePopupUrl(null),
      normalizePopupUrl('/a'), normalizePopupUrl(' https://x.test/ '), normalizePopupUrl(0)
    ]);
    assert.deepEqual(results, ['about:blank', 'about:blank', 'about:blank', null, '/a', ' https://x.test/ ', 0]);
  });

  test('getRootDomain gives the site\'s registrable domain to its hosts and every other host itself', async () => {
    // What the host hands the page for https://www.example.co.uk/ (the Public Suffix List's answer).
    const page = await h.open({
      html: '<p>x</p>', scripts: ROUTING,
      config: { url: 'https://www.example.co.uk/', registrable_domain: 'example.co.uk' }
    });
    expectTable(await table(page, 'getRootDomain', [
      ['a.b.example.co.uk'], ['example.co.uk'], ['WWW.Example.CO.UK'], ['example.co.uk.'],
      ['other.co.uk'], ['evil-example.co.uk'], ['example.co.uk.evil.test'], ['a.b.example.com'],
      ['co.uk'], ['intranet'], ['192.168.10.20'], [''], [undefined]
    ]), [
      [['a.b.example.co.uk'], 'example.co.uk'], [['example.co.uk'], 'example.co.uk'],
      [['WWW.Example.CO.UK'], 'example.co.uk'], [['example.co.uk.'], 'example.co.uk'],
      [['other.co.uk'], 'other.co.uk'], [['evil-example.co.uk'], 'evil-example.co.uk'],
      [['example.co.uk.evil.test'], 'example.co.uk.evil.test'], [['a.b.example.com'], 'a.b.example.com'],
      [['co.uk'], 'co.uk'], [['intranet'], 'intranet'], [['192.168.10.20'], '192.168.10.20'],
      [[''], ''], [[null], '']
    ]);
  });

  test('createInternalUrlMatcher without an expression compares hosts and root domains', async () => {
    const page = await h.open({
      html: '<p>x</p>', scripts: ROUTING,
      config: { url: 'https://app.example.com/', registrable_domain: 'example.com' }
    });
    const base = 'https://app.example.com/home';
    const cases = [
      ['https://app.example.com/other', true],
      ['https://cdn.example.com/x', true],               // sibling subdomain
      ['http://app.example.com:8443/x', true],           // scheme and port differ
      ['https://example.com/', true],
      ['https://example.org/', false],
      ['https://evil-example.com/', false],
      ['https://a.example.co.uk/', false],
      ['mailto:someone@example.com', false],
      ['tel:+100', false],
      ['not a url', false],
      ['/relative/path', false]                          // must already be absolute
    ];
    const results = await page.eval((list, b) => {
      const isInternal = createInternalUrlMatcher('');
      return list.map(([url]) => [url, isInternal(url, b)]);
    }, cases, base);
    assert.deepEqual(results, cases);
    const noBase = await page.eval(() => createInternalUrlMatcher(undefined)('https://example.com/', ''));
    assert.equal(noBase, false);
  });

  test('sites under a shared public suffix are not internal to each other', async () => {
    // [configured address, its registrable domain as the host computes it, [address, internal]...]
    const sites = [
      ['https://a.herokuapp.com/', 'a.herokuapp.com',
        [['https://b.herokuapp.com/', false], ['https://x.a.herokuapp.com/', true], ['https://herokuapp.com/', false]]],
      ['https://mine.pages.dev/', 'mine.pages.dev',
        [['https://yours.pages.dev/', false], ['https://preview.mine.pages.dev/', true]]],
      ['https://b.blogspot.com/', 'b.blogspot.com', [['https://c.blogspot.com/', false]]],
      ['https://shop.example.com.mx/', 'example.com.mx',
        [['https://other.com.mx/', false], ['https://www.example.com.mx/', true]]],
      ['https://www.example.co.za/', 'example.co.za',
        [['https://other.co.za/', false], ['https://pay.example.co.za/', true]]],
      ['https://user.github.io/', 'user.github.io', [['https://other.github.io/', false]]],
      ['http://127.0.0.1:8000/', '', [['http://127.0.0.2/', false], ['http://10.0.0.1/', false]]]
    ];
    for (const [url, domain, cases] of sites) {
      const page = await h.open({ html: '<p>x</p>', scripts: ROUTING, config: { url, registrable_domain: domain } });
      const results = await page.eval((list, base) => {
        const isInternal = createInternalUrlMatcher('');
        return list.map(([address]) => [address, isInternal(address, base)]);
      }, cases, url);
      assert.deepEqual(results, cases, url);
    }
  });

  test('createInternalUrlMatcher with an expression ignores the base; an invalid one falls back', async () => {
    const page = await h.open({
      html: '<p>x</p>', scripts: ROUTING,
      config: { url: 'https://example.com/', registrable_domain: 'example.com' }
    });
    const results = await page.eval(() => {
      const anchored = createInternalUrlMatcher('^https://docs\\.example\\.com/');
      const anywhere = createInternalUrlMatcher('mailto:');
      const invalid = createInternalUrlMatcher('([a-z');
      return [
        anchored('https://docs.example.com/page', 'https://unrelated.test/'),
        anchored('https://app.example.com/page', 'https://app.example.com/'),
        anchored('http://docs.example.com/page', 'http://docs.example.com/'),
        anywhere('mailto:a@b.test', 'https://x.test/'),
        invalid('https://cdn.example.com/', 'https://example.com/'),
        invalid('https://other.test/', 'https://example.com/')
      ];
    });
    assert.deepEqual(results, [true, false, false, true, true, false]);
    const errors = page.console('error').map((r) => r.text);
    assert.equal(errors.length, 1);
    assert.match(errors[0], /^\[Tarn\] Invalid internal_url_regex pattern: SyntaxError/);
  });

  test('matchesAuthUrl', async () => {
    const page = await h.open({ html: '<p>x</p>', scripts: ROUTING });
    const cases = [
      ['https://app.test/login', true],
      ['https://app.test/tenant/login', true],
      ['https://app.test/oauth2/authorize?x=1', true],
      ['https://app.test/api/auth/', true],
      ['https://app.test/ServiceLogin', true],
      ['https://app.test/login-tips', false],
      ['https://app.test/settings/sso/providers', false],
      ['https://app.test/page?next=https://accounts.google.com/o/oauth2/auth', false],
      ['https://app.test/#/login', false],
      ['https://accounts.google.com/o/x', true],
      ['https://accounts.google.de/x', true],
      ['https://accounts.google.co.jp/x', true],
      ['https://accounts.google.com.br/x', true],
      ['https://accounts.google.example.com/x', false],
      ['https://login.microsoftonline.com/common/x', true],
      ['https://appleid.apple.com/x', true],
      ['https://www.facebook.com/v18.0/dialog/oauth', true],
      ['https://facebook.com/dialog', true],
      ['https://www.facebook.com/some/page', false],
      ['https://m.facebook.com/dialog/share', false],
      ['https://www.facebook.com/dialog/share', true],
      ['https://acme.okta.com/app/x', true],
      ['https://okta.com/', true],
      ['https://notokta.com/', false],
      ['https://acme.onelogin.com/x', true],
      ['https://idp.test/saml2/SSO/redirect', true],
      ['https://idp.test/saml/consumer', true],
      ['https://idp.test/saml/other', false],
      ['https://idp.test/x/sso/oidc-start', true],
      ['https://idp.test/adfs/ls/?wa=1', true],
      ['https://idp.test/adfs/lsx', false],
      ['/login', true],                                    // relative to the page
      ['http://[bad', false]
    ];
    const results = await page.eval((list) => list.map(([url]) => [url, matchesAuthUrl(url)]), cases);
    assert.deepEqual(results, cases);
    const logged = page.console('log').map((r) => r.text);
    assert.ok(logged.includes('[Tarn] OAuth URL detected: /login'), logged.join('\n'));
    assert.equal(logged.length, cases.filter(([, hit]) => hit).length);
  });

  test('isAuthPopup: exact window names, otherwise the address decides', async () => {
    const page = await h.open({ html: '<p>x</p>', scripts: ROUTING });
    const results = await page.eval(() => [
      isAuthPopup('https://plain.test/', 'login'),
      isAuthPopup('https://plain.test/', 'AppleAuthentication'),
      isAuthPopup('https://plain.test/', 'Login'),
      isAuthPopup('https://plain.test/login', 'Login'),
      isAuthPopup('https://plain.test/', '_blank'),
      isAuthLink('https://plain.test/authorize'),
      window.isAuthPopup === isAuthPopup && window.isAuthLink === isAuthLink && window.matchesAuthUrl === matchesAuthUrl
    ]);
    assert.deepEqual(results, [true, true, false, true, false, true, true]);
  });
});
