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
  var tarnAnchorRawHref = window.tarnAnchorRawHref;
  var savedWindowOpen = window.open;
  var URLConstructor = window.URL;

  function externalDestination(raw, name) {
    if (config.force_internal_navigation === true) return null;
    if (typeof raw !== 'string') return null;
    var trimmed = raw.trim();
    if (trimmed === '' || trimmed.charAt(0) === '#') return null;
    var resolved;
    try {
      resolved = new URLConstructor(trimmed, document.baseURI);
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

  // Any script of this frame can post to the top page, so the top page takes frame
  // links only over a channel it hands to this script: its reply reaches the first
  // message listener of this document, ours, which keeps the port from the frame's
  // own scripts. Each user action in this frame lets one address through.
  var takeUserAction = window.tarnTakeUserAction;
  var MessagePortPostMessage = window.MessagePort && window.MessagePort.prototype.postMessage;
  var port = null;
  var waiting = [];

  function send(address) {
    MessagePortPostMessage.call(port, { type: 'tarn:frame-external-link', url: address });
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window.top || !data || data.type !== 'tarn:frame-channel') return;
    event.stopImmediatePropagation();
    if (!event.ports || !event.ports[0]) return;
    port = event.ports[0];
    waiting.splice(0).forEach(send);
  }, true);
  window.top.postMessage({ type: 'tarn:frame-hello' }, '*');

  function forward(address) {
    if (!takeUserAction()) {
      console.warn('[Tarn] Refused to open an external address without a user action:', address);
      return;
    }
    if (port) send(address);
    else waiting.push(address);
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
    var destination = externalDestination(tarnAnchorRawHref(anchor), '');
    // Mail and telephone links go through the bubbling handler above.
    if (destination === null || /^(?:mailto|tel):/i.test(destination)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    forward(destination);
  }, true);
})();
//# sourceURL=tarn://scripts/subframe_bridge.js
