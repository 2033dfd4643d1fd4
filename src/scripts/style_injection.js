// Style injection: the one way the other page scripts add a style sheet to
// the document. An ordinary <style> element keeps the normal cascade order
// and may hold @import rules; when the page's Content Security Policy blocks
// inline styles, a constructed sheet adopted by the document takes its place.
(function () {
  "use strict";

  const INJECT_STYLE_KEY = "__TARN_INJECT_STYLE__";

  // The first definition in a document stays in force.
  if (typeof window[INJECT_STYLE_KEY] === "function") {
    return;
  }

  const adoptedSheetsById = new Map();

  const isHexDigit = (ch) => /^[0-9a-fA-F]$/.test(ch);
  const isWhiteSpace = (ch) => ch === "\t" || ch === "\n" || ch === "\f" || ch === "\r" || ch === " ";
  const isLineBreak = (ch) => ch === "\n" || ch === "\r" || ch === "\f";

  // An escape starting at `pos` (which holds a backslash) outside a string.
  // Returns { end, value } with the decoded character, or null when the
  // backslash starts no escape (a line break or the end of the text follows).
  function readEscape(css, pos) {
    const next = css.charAt(pos + 1);
    if (next === "") {
      return null;
    }
    if (isHexDigit(next)) {
      let end = pos + 1;
      while (end < css.length && end - (pos + 1) < 6 && isHexDigit(css.charAt(end))) {
        end += 1;
      }
      const code = parseInt(css.slice(pos + 1, end), 16);
      if (end < css.length && isWhiteSpace(css.charAt(end))) {
        end += 1;
      }
      const value = code === 0 || code > 0x10ffff ? "\uFFFD" : String.fromCodePoint(code);
      return { end, value };
    }
    if (isLineBreak(next)) {
      return null;
    }
    return { end: pos + 2, value: next };
  }

  const isNameCodeUnit = (ch) => {
    if (ch === "") {
      return false;
    }
    const code = ch.charCodeAt(0);
    return (
      ch === "-" ||
      ch === "_" ||
      (code >= 0x30 && code <= 0x39) ||
      (code >= 0x41 && code <= 0x5a) ||
      (code >= 0x61 && code <= 0x7a) ||
      (code >= 0x80 && code <= 0xffff)
    );
  };

  // Tells whether the text holds an @import rule anywhere. A constructed
  // sheet silently drops import rules, so such a text must keep the element
  // path. Comments and strings are consumed whole; escapes in an at-keyword
  // are decoded before the name is compared, as the CSS tokenizer does.
  function containsImport(css) {
    const text = String(css);
    let pos = 0;
    while (pos < text.length) {
      const ch = text.charAt(pos);
      if (ch === "/" && text.charAt(pos + 1) === "*") {
        const close = text.indexOf("*/", pos + 2);
        pos = close === -1 ? text.length : close + 2;
        continue;
      }
      if (ch === '"' || ch === "'") {
        let end = pos + 1;
        while (end < text.length && text.charAt(end) !== ch) {
          end += text.charAt(end) === "\\" ? 2 : 1;
        }
        pos = Math.min(end + 1, text.length);
        continue;
      }
      if (ch === "\\") {
        const escape = readEscape(text, pos);
        pos = escape ? escape.end : pos + 1;
        continue;
      }
      if (ch === "@") {
        let end = pos + 1;
        let name = "";
        for (;;) {
          const c = text.charAt(end);
          if (c === "\\") {
            const escape = readEscape(text, end);
            if (!escape) {
              break;
            }
            name += escape.value;
            end = escape.end;
          } else if (isNameCodeUnit(c)) {
            name += c;
            end += 1;
          } else {
            break;
          }
        }
        if (name !== "") {
          if (name.replace(/[A-Z]/g, (c) => c.toLowerCase()) === "import") {
            return true;
          }
          pos = end;
          continue;
        }
      }
      pos += 1;
    }
    return false;
  }

  function injectWithAdoptedStyleSheet(css, id) {
    try {
      if (typeof window.CSSStyleSheet !== "function" || !document.adoptedStyleSheets || containsImport(css)) {
        return null;
      }
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      if (!document.adoptedStyleSheets.includes(sheet)) {
        return null;
      }
      if (id) {
        adoptedSheetsById.set(id, sheet);
      }
      return sheet;
    } catch (error) {
      return null;
    }
  }

  function injectStyle(css, id) {
    id = id ? String(id) : "";
    if (id) {
      const existing = document.getElementById(id);
      if (existing) {
        return existing;
      }
      if (adoptedSheetsById.has(id)) {
        const sheet = adoptedSheetsById.get(id);
        let stillAdopted = false;
        try {
          stillAdopted = document.adoptedStyleSheets.includes(sheet);
        } catch (error) {
          stillAdopted = false;
        }
        if (stillAdopted) {
          return sheet;
        }
        adoptedSheetsById.delete(id);
      }
    }

    const style = document.createElement("style");
    if (id) {
      style.id = id;
    }
    style.textContent = css;
    const parent = document.head || document.body || document.documentElement;
    if (parent) {
      parent.appendChild(style);
    }
    if (style.sheet) {
      return style;
    }

    const sheet = injectWithAdoptedStyleSheet(css, id);
    if (sheet) {
      style.remove();
      return sheet;
    }
    return style;
  }

  window[INJECT_STYLE_KEY] = injectStyle;
})();
//# sourceURL=tarn://scripts/style_injection.js
