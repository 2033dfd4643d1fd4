// In a sub-frame, hands links and pop-ups that lead outside the site to the top
// page: only the top page owns the link routing and the page bridge. Does nothing
// in the top-level document.
(function () {
  if (window === window.top) return;

  // Taken now, before the frame's own scripts could declare or replace these names.
  var config = window.tarnConfig || {};
  var normalizePopupUrl = window.normalizePopupUrl;
  var tarnFindRoutableAnchor = window.tarnFindRoutableAnchor;
  var handleProtocolLinkClick = window.handleProtocolLinkClick;
  var isAuthPopup = window.isAuthPopup;
  var isInternal = window.createInternalUrlMatcher(config.internal_url_regex);
  var savedWindowOpen = window.open;

  function externalDestination(raw, name) {
    if (config.force_internal_navigation === true) return null;
    if (typeof raw !== 'string') return null;
    var trimmed = raw.trim();
    if (trimmed === '' || trimmed.charAt(0) === '#') return null;
    var resolved;
    try {
      resolved = new URL(trimmed, document.baseURI);
    } catch (error) {
      return null;
    }
    var protocol = resolved.protocol;
    if (protocol !== 'http:' && protocol !== 'https:' && protocol !== 'mailto:' && protocol !== 'tel:') return null;
    // Sign-in flows must complete inside the frame that started them.
    if (typeof isAuthPopup === 'function' && isAuthPopup(resolved.href, name)) return null;
    if (isInternal(resolved.href, config.url)) return null;
    return resolved.href;
  }

  // This frame's own user actions (see shared_routing.js). The top document checks
  // its own as well, since any script of the frame can post the message.
  var hasRecentUserAction = window.tarnHasRecentUserAction;

  function forward(address) {
    if (!hasRecentUserAction()) {
      console.warn('[Tarn] Refused to open an external address without a user action:', address);
      return;
    }
    window.top.postMessage({ type: 'tarn:frame-external-link', url: address }, '*');
  }

  window.open = function (url, name, specs) {
    url = normalizePopupUrl(url);
    // A named target may address an existing frame: the engine decides.
    if (name !== undefined && name !== null && String(name) !== '' && String(name).toLowerCase() !== '_blank') {
      return savedWindowOpen.call(window, url, name, specs);
    }
    var destination = externalDestination(url, name);
    if (destination === null) return savedWindowOpen.call(window, url, name, specs);
    forward(destination);
    return null;
  };

  window.addEventListener('click', function (event) {
    handleProtocolLinkClick(event, forward);
  }, false);

  document.addEventListener('click', function (event) {
    var anchor = tarnFindRoutableAnchor(event);
    if (!anchor) return;
    var destination = externalDestination(anchor.getAttribute('href'), '');
    // Mail and telephone links go through the bubbling handler above.
    if (destination === null || /^(?:mailto|tel):/i.test(destination)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    forward(destination);
  }, true);
})();
//# sourceURL=tarn://scripts/subframe_bridge.js
