// Links that ask for a new window and lead to the web, mail or telephone go to the system's
// default handler instead.
(function () {
  "use strict";
  const prefixes = ["http://", "https://", "mailto:", "tel:"];

  function onClick(event) {
    let element = event.target;
    while (element && !(element instanceof Element)) element = element.parentNode;
    while (element) {
      if (element.tagName && element.tagName.toLowerCase() === "a") {
        const href = element.href;
        if (href && prefixes.some((prefix) => href.startsWith(prefix)) && element.target === "_blank") {
          window.__VELD__.core.invoke("plugin:shell|open", { path: href }).catch(function (failure) {
            console.error("[Tarn] Could not open " + href + ": " + failure);
          });
          event.preventDefault();
        }
        return;
      }
      element = element.parentElement;
    }
  }

  function listen() {
    if (document.body) document.body.addEventListener("click", onClick);
  }

  if (document.readyState === "interactive" || document.readyState === "complete") {
    listen();
  } else {
    document.addEventListener("readystatechange", function once() {
      if (document.readyState === "loading") return;
      document.removeEventListener("readystatechange", once);
      listen();
    });
  }
})();
//# sourceURL=veld://scripts/shell_links.js
