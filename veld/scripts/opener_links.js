// Clicks that would open a link in a new window (target "_blank", or Ctrl or Shift held) are handed
// to the opener service instead of the engine.
(function () {
  "use strict";
  const protocols = ["http:", "https:", "mailto:", "tel:"];

  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find(function (node) {
      return node instanceof Element && node.tagName.toLowerCase() === "a";
    });
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch (_) {
      return;
    }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    window.__VELD__.core.invoke("plugin:opener|open_url", { url: url.toString() }).catch(function (failure) {
      console.error("[Tarn] " + failure);
    });
  });
})();
//# sourceURL=veld://scripts/opener_links.js
