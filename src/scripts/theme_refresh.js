// Theme refresh: when the site marks its theme explicitly (a "dark" or
// "light" class, a data-theme attribute, an inline color-scheme), the host
// is told so that the window frame follows the site. Pages without a marker
// cause no call and the window keeps its theme.
(function () {
  "use strict";

  const FIRST_CHECK_DELAY_MS = 500;
  const MUTATION_DEBOUNCE_MS = 200;

  function hasClass(element, name) {
    return !!element && !!element.classList && element.classList.contains(name);
  }

  function hasThemeAttribute(element, value) {
    return !!element && element.getAttribute("data-theme") === value;
  }

  function markerSays(value) {
    const root = document.documentElement;
    const body = document.body;
    return (
      hasClass(root, value) ||
      hasClass(body, value) ||
      hasThemeAttribute(root, value) ||
      hasThemeAttribute(body, value) ||
      (!!root && !!root.style && root.style.colorScheme === value)
    );
  }

  function detectThemeMode() {
    if (markerSays("dark")) {
      return "dark";
    }
    if (markerSays("light")) {
      return "light";
    }
    return null;
  }

  function checkTheme() {
    const mode = detectThemeMode();
    const core = window.__VELD__ && window.__VELD__.core;
    if (!mode || !core || typeof core.invoke !== "function") {
      return;
    }
    // Idempotent on the host side; the outcome is of no interest here.
    core.invoke("update_theme_mode", { mode });
  }

  window.addEventListener("DOMContentLoaded", () => {
    // Give the site time to render and apply its own theme first.
    setTimeout(checkTheme, FIRST_CHECK_DELAY_MS);

    let debounceTimer = null;
    const debouncedCheck = () => {
      clearTimeout(debounceTimer);
      debounceTimer = setTimeout(checkTheme, MUTATION_DEBOUNCE_MS);
    };
    if (typeof MutationObserver === "function") {
      const observer = new MutationObserver(debouncedCheck);
      const options = { attributes: true, attributeFilter: ["class", "data-theme", "style"] };
      if (document.documentElement) {
        observer.observe(document.documentElement, options);
      }
      if (document.body) {
        observer.observe(document.body, options);
      }
    }

    if (typeof window.matchMedia === "function") {
      const query = window.matchMedia("(prefers-color-scheme: dark)");
      if (typeof query.addEventListener === "function") {
        query.addEventListener("change", checkTheme);
      } else if (typeof query.addListener === "function") {
        query.addListener(checkTheme);
      }
    }
  });
})();
//# sourceURL=tarn://scripts/theme_refresh.js
