// Routing rules shared by the sub-frame bridge and the top page's event script.
// They run in every frame before the page's own scripts. The functions the other
// scripts and the host call by name are configurable window properties, so that a
// site declaring the same name itself (with let, const, class or function) still
// runs; the scripts that use them take their own references first, so a site
// replacing one does not change our routing.
(function () {
  "use strict";

  function expose(name, value) {
    Object.defineProperty(window, name, { value: value, writable: true, configurable: true, enumerable: false });
  }

  // Read once: the host sets it before any script runs, and the site may reuse the name.
  var config = window.tarnConfig || {};
  // The engine's own URL parser: a site's URL global (a polyfill, a class of its own)
  // must not decide where a link goes.
  var URLConstructor = window.URL;

  // The configured host's registrable domain by the Public Suffix List: the host works it out,
  // the list being far too large to carry into every frame. Empty when there is none (an address,
  // a machine name, a public suffix itself).
  var SITE_DOMAIN = typeof config.registrable_domain === 'string' ? config.registrable_domain.toLowerCase() : '';

  // A pop-up asked for without an address opens a blank window, as browsers do.
  function normalizePopupUrl(url) {
    if (url === undefined) return 'about:blank';
    if (typeof url === 'string' && url.trim() === '') return 'about:blank';
    return url;
  }

  // A host of the configured site answers with the site's registrable domain; any other host
  // with itself, since without the list nothing tells which of its labels another owner holds
  // ("a.herokuapp.com" and "b.herokuapp.com" are two sites).
  function getRootDomain(hostname) {
    var name = String(hostname == null ? '' : hostname).toLowerCase().replace(/\.+$/, '');
    if (!name) return '';
    if (SITE_DOMAIN && (name === SITE_DOMAIN || name.slice(-SITE_DOMAIN.length - 1) === '.' + SITE_DOMAIN)) {
      return SITE_DOMAIN;
    }
    return name;
  }

  // The expression is compiled once per matcher; an invalid one falls back to the
  // host comparison rather than making every link external.
  function createInternalUrlMatcher(pattern) {
    var expression = null;
    if (typeof pattern === 'string' && pattern !== '') {
      try {
        expression = new RegExp(pattern);
      } catch (error) {
        console.error('[Tarn] Invalid internal_url_regex pattern:', error);
      }
    }
    return function (url, baseUrl) {
      if (expression) return expression.test(String(url));
      var target;
      var base;
      try {
        target = new URLConstructor(url);
        base = new URLConstructor(baseUrl);
      } catch (error) {
        return false;
      }
      // Addresses without a host (mail, telephone, blob) never count as this site.
      if (!target.hostname) return false;
      if (target.hostname === base.hostname) return true;
      return getRootDomain(target.hostname) === getRootDomain(base.hostname);
    };
  }

  var XLINK_NAMESPACE = 'http://www.w3.org/1999/xlink';

  function isAnchorElement(node) {
    return !!node && node.nodeType === 1 && node.localName === 'a' &&
      (node.namespaceURI === 'http://www.w3.org/1999/xhtml' || node.namespaceURI === 'http://www.w3.org/2000/svg');
  }

  // The link a click went to: the nearest HTML or SVG anchor on the event's path,
  // which reaches into open and closed shadow roots (the target is only the host).
  function tarnFindEventAnchor(event) {
    var path = event && typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      if (isAnchorElement(path[i])) return path[i];
    }
    var node = event && event.target;
    if (node && node.nodeType !== 1) node = node.parentElement;
    while (node && !isAnchorElement(node)) node = node.parentElement;
    return node || null;
  }

  // The anchor's address as written (an SVG anchor may still use xlink:href).
  function tarnAnchorRawHref(anchor) {
    if (anchor.hasAttribute('href')) return anchor.getAttribute('href');
    if (anchor.hasAttributeNS(XLINK_NAMESPACE, 'href')) return anchor.getAttributeNS(XLINK_NAMESPACE, 'href');
    return null;
  }

  // The anchor's absolute address; an SVG anchor's href is no string, so it is
  // resolved here as the engine resolves it. "" when there is none.
  function tarnAnchorHref(anchor) {
    if (typeof anchor.href === 'string') return anchor.href;
    var raw = tarnAnchorRawHref(anchor);
    if (raw === null) return '';
    try {
      return new URLConstructor(raw.trim(), anchor.baseURI).href;
    } catch (error) {
      return '';
    }
  }

  // The anchor a click lands on, if the routing may act on it: one with an address
  // that asks for no download. A named frame target belongs to the page's own
  // layout, so such an anchor is left alone as well; _top and _parent leave the
  // frame as _blank does.
  function tarnFindRoutableAnchor(event) {
    var anchor = tarnFindEventAnchor(event);
    if (!anchor || tarnAnchorRawHref(anchor) === null || anchor.hasAttribute('download')) return null;
    var target = String(anchor.getAttribute('target') || '').toLowerCase();
    if (target && ['_blank', '_new', '_self', '_top', '_parent'].indexOf(target) === -1) return null;
    return anchor;
  }

  function handleProtocolLinkClick(event, openExternal) {
    if (!event || event.defaultPrevented) return;
    var anchor = tarnFindRoutableAnchor(event);
    if (!anchor) return;
    var href = tarnAnchorHref(anchor);
    if (!/^(?:mailto|tel):/i.test(href)) return;
    if (config.force_internal_navigation) return;
    var isInternal = createInternalUrlMatcher(config.internal_url_regex);
    if (isInternal(href, config.url || window.location.href)) return;
    event.preventDefault();
    openExternal(href);
  }

  // User actions. The system browser opens only for an address the user asked for:
  // within USER_ACTION_WINDOW_MS of a click or key in this document, or while the
  // engine reports a transient user activation. The engines give that activation to
  // the top document too when the user clicks or types in one of its frames,
  // cross-origin ones included, which is what lets a frame's link through. Listening
  // on the window in the capture phase from document start, these listeners come
  // before any of the page's.
  var USER_ACTION_WINDOW_MS = 5000;
  var lastUserAction = -Infinity;
  ['keydown', 'mousedown', 'pointerdown', 'touchend', 'click'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.isTrusted === true && event.key !== 'Escape') lastUserAction = Date.now();
    }, true);
  });

  function tarnHasRecentUserAction() {
    var activation = navigator.userActivation;
    if (activation && activation.isActive === true) return true;
    return Date.now() - lastUserAction <= USER_ACTION_WINDOW_MS;
  }

  // One address per user action in this document: a press of a pointer or a key
  // grants one, which the first open takes. A click without a press (the keyboard's
  // or an assistive tool's activation) grants one unless a key press just did.
  var KEY_CLICK_MS = 1000;
  var actionGranted = false;
  var grantedAt = -Infinity;
  var lastKeyPress = -Infinity;
  function grantUserAction() {
    actionGranted = true;
    grantedAt = Date.now();
  }
  window.addEventListener('pointerdown', function (event) {
    if (event.isTrusted === true) grantUserAction();
  }, true);
  window.addEventListener('keydown', function (event) {
    if (event.isTrusted !== true || event.repeat || event.key === 'Escape') return;
    lastKeyPress = Date.now();
    grantUserAction();
  }, true);
  window.addEventListener('click', function (event) {
    if (event.isTrusted === true && event.detail === 0 && Date.now() - lastKeyPress > KEY_CLICK_MS) grantUserAction();
  }, true);

  function tarnTakeUserAction() {
    if (!actionGranted || Date.now() - grantedAt > USER_ACTION_WINDOW_MS) return false;
    actionGranted = false;
    return true;
  }

  expose('normalizePopupUrl', normalizePopupUrl);
  expose('createInternalUrlMatcher', createInternalUrlMatcher);
  expose('tarnFindRoutableAnchor', tarnFindRoutableAnchor);
  expose('tarnFindEventAnchor', tarnFindEventAnchor);
  expose('tarnAnchorRawHref', tarnAnchorRawHref);
  expose('tarnAnchorHref', tarnAnchorHref);
  expose('handleProtocolLinkClick', handleProtocolLinkClick);
  expose('tarnHasRecentUserAction', tarnHasRecentUserAction);
  expose('tarnTakeUserAction', tarnTakeUserAction);
  // For the tests of the root-domain rule; nothing of ours calls it by name.
  expose('getRootDomain', getRootDomain);
})();
//# sourceURL=tarn://scripts/shared_routing.js
