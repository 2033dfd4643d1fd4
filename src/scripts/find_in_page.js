// Find in page: a small floating find bar (Ctrl+F) that searches the visible
// text of the top-level document without regard to case, highlights every
// match and steps through them. It follows changes of the page while open.
(function () {
  "use strict";

  if (window.__TARN_FIND_SCRIPT__) {
    return;
  }
  window.__TARN_FIND_SCRIPT__ = true;

  const PANEL_ID = "tarn-find-panel";
  const STYLE_ID = "tarn-find-style";
  const MARK_ATTR = "data-tarn-find";
  const ACTIVE_ATTR = "data-tarn-find-active";
  const MATCH_HIGHLIGHT = "tarn-find-match";
  const ACTIVE_HIGHLIGHT = "tarn-find-active";
  const MAX_MATCHES = 1000;
  const SEARCH_DEBOUNCE_MS = 120;
  const SKIPPED_TAGS = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "INPUT", "TEXTAREA", "SELECT", "OPTION"]);

  const NODE_FILTER = window.NodeFilter || {
    SHOW_TEXT: 4,
    FILTER_ACCEPT: 1,
    FILTER_REJECT: 2,
  };

  const FONT_STACK = '-apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';

  // Custom-highlight and mark rules stay in separate rule blocks: an engine
  // that does not know ::highlight() would drop a whole selector list with it.
  const FIND_CSS = `
#${PANEL_ID} {
  position: fixed;
  top: 14px;
  right: 14px;
  z-index: 2147483647;
  display: none;
  box-sizing: border-box;
  min-width: 278px;
  max-width: min(420px, calc(100vw - 28px));
  padding: 8px;
  border: 1px solid rgba(0, 0, 0, 0.14);
  border-radius: 8px;
  background: rgba(255, 255, 255, 0.96);
  color: #1f2328;
  box-shadow: 0 10px 26px rgba(0, 0, 0, 0.18);
  font: 13px/1.4 ${FONT_STACK};
  -webkit-backdrop-filter: blur(16px);
  backdrop-filter: blur(16px);
}
#${PANEL_ID}[data-visible="true"] {
  display: flex;
  flex-direction: row;
  align-items: center;
  gap: 6px;
}
#${PANEL_ID} input {
  flex: 1 1 auto;
  min-width: 0;
  height: 28px;
  box-sizing: border-box;
  border: 1px solid rgba(0, 0, 0, 0.16);
  border-radius: 6px;
  padding: 0 8px;
  background: #fff;
  color: #1f2328;
  font: inherit;
  outline: none;
}
#${PANEL_ID} input:focus {
  border-color: #3b82f6;
  box-shadow: 0 0 0 2px rgba(59, 130, 246, 0.16);
}
#${PANEL_ID} [data-tarn-find-counter] {
  flex: 0 0 auto;
  min-width: 42px;
  color: #5f6b7a;
  text-align: center;
  font-size: 12px;
  white-space: nowrap;
}
#${PANEL_ID} button {
  width: 28px;
  height: 28px;
  border: none;
  border-radius: 6px;
  background: transparent;
  color: #30363d;
  font: 15px/1 ${FONT_STACK};
  cursor: pointer;
}
#${PANEL_ID} button:hover {
  background: rgba(0, 0, 0, 0.08);
}
#${PANEL_ID} [data-tarn-find-status] {
  position: absolute;
  left: 10px;
  top: 100%;
  margin-top: 4px;
  color: #d1242f;
  font-size: 12px;
  white-space: nowrap;
}
@media (prefers-color-scheme: dark) {
  #${PANEL_ID} {
    border-color: rgba(255, 255, 255, 0.16);
    background: rgba(31, 35, 40, 0.94);
    color: #f0f3f6;
    box-shadow: 0 10px 26px rgba(0, 0, 0, 0.36);
  }
  #${PANEL_ID} input {
    border-color: rgba(255, 255, 255, 0.18);
    background: rgba(255, 255, 255, 0.08);
    color: #f0f3f6;
  }
  #${PANEL_ID} [data-tarn-find-counter] {
    color: #b7c0cc;
  }
  #${PANEL_ID} button {
    color: #f0f3f6;
  }
  #${PANEL_ID} button:hover {
    background: rgba(255, 255, 255, 0.12);
  }
}
::highlight(${MATCH_HIGHLIGHT}) {
  background-color: rgba(255, 214, 10, 0.58);
  color: inherit;
}
::highlight(${ACTIVE_HIGHLIGHT}) {
  background-color: rgba(255, 149, 0, 0.9);
  color: inherit;
}
mark[${MARK_ATTR}] {
  background: rgba(255, 214, 10, 0.58);
  color: inherit;
  padding: 0;
}
mark[${ACTIVE_ATTR}] {
  background: rgba(255, 149, 0, 0.9);
  color: inherit;
}
`;

  // Taken at document start: the site may declare or replace the name later.
  const injectStyleSheet = window.__TARN_INJECT_STYLE__;

  const state = {
    enabled: window.tarnConfig?.enable_find === true,
    panel: null,
    input: null,
    counter: null,
    status: null,
    matches: [],
    activeIndex: -1,
    query: "",
    truncated: false,
    domMarks: [],
    splits: [],
    observer: null,
    searchTimer: null,
    isOpen: false,
  };

  function getState() {
    return {
      enabled: state.enabled,
      isOpen: state.isOpen,
      query: state.query,
      matchCount: state.matches.length,
      activeIndex: state.activeIndex,
      truncated: state.truncated,
    };
  }

  if (!state.enabled) {
    window.tarnFind = {
      open: getState,
      close: getState,
      next: getState,
      previous: getState,
      search: getState,
      getState,
      getFindShortcutAction: () => "",
    };
    return;
  }

  // Taken at document start: a site's own Highlight, CSS or MutationObserver,
  // declared or assigned later, must not stand in for the engine's.
  const HighlightConstructor = typeof window.Highlight === "function" ? window.Highlight : null;
  const highlightRegistry = (window.CSS && window.CSS.highlights) || null;
  const MutationObserverConstructor = typeof window.MutationObserver === "function" ? window.MutationObserver : null;

  const supportsHighlights = () => !!highlightRegistry && !!HighlightConstructor;

  function injectFindStyle() {
    if (document.getElementById(STYLE_ID)) {
      return;
    }
    if (typeof injectStyleSheet === "function") {
      injectStyleSheet(FIND_CSS, STYLE_ID);
      return;
    }
    const style = document.createElement("style");
    style.id = STYLE_ID;
    style.textContent = FIND_CSS;
    (document.head || document.body || document.documentElement).appendChild(style);
  }

  function createButton(label, title, action) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = label;
    button.title = title;
    button.setAttribute("aria-label", title);
    button.addEventListener("click", (event) => {
      event.preventDefault();
      action();
    });
    return button;
  }

  function buildPanel() {
    if (state.panel) {
      return;
    }
    injectFindStyle();

    const panel = document.createElement("div");
    panel.id = PANEL_ID;
    panel.setAttribute("role", "search");
    panel.setAttribute("aria-label", "Find in page");

    const input = document.createElement("input");
    input.type = "search";
    input.setAttribute("autocomplete", "off");
    input.spellcheck = false;
    input.placeholder = "Find";
    input.setAttribute("aria-label", "Find in page");
    input.addEventListener("input", () => debounceSearch(input.value));
    input.addEventListener("keydown", handleInputKeydown);

    const counter = document.createElement("span");
    counter.setAttribute("data-tarn-find-counter", "");
    counter.textContent = "0/0";

    const status = document.createElement("span");
    status.setAttribute("data-tarn-find-status", "");

    panel.append(
      input,
      counter,
      createButton("<", "Find Previous", previous),
      createButton(">", "Find Next", next),
      createButton("x", "Close Find", close),
      status
    );
    (document.body || document.documentElement).appendChild(panel);

    state.panel = panel;
    state.input = input;
    state.counter = counter;
    state.status = status;
  }

  function isExcludedElement(element) {
    if (element === state.panel || element.id === PANEL_ID) {
      return true;
    }
    if (SKIPPED_TAGS.has(String(element.tagName).toUpperCase())) {
      return true;
    }
    if (element.isContentEditable || element.getAttribute("contenteditable") === "true") {
      return true;
    }
    return element.hidden === true || element.getAttribute("aria-hidden") === "true";
  }

  // Elements that can exclude their text, for one query over the document;
  // each candidate is then judged by isExcludedElement. Editability that
  // comes from an editable ancestor is covered by that ancestor, and the
  // document being in design mode by the body itself; only editability given
  // by the engines' own user-modify style property is not seen.
  const EXCLUDED_CANDIDATES = [
    "#" + PANEL_ID,
    ...Array.from(SKIPPED_TAGS, (tag) => tag.toLowerCase()),
    "[contenteditable]",
    "[hidden]",
    "[aria-hidden]",
  ].join(",");

  // Calls `visit` with the text nodes under the body in document order, except
  // those inside the panel, skipped tags, editable, hidden or aria-hidden
  // elements, until it returns false. The walker
  // shows text nodes only and runs no script per node; the subtrees of the
  // excluded elements, found beforehand, are jumped over. Testing every text
  // node's ancestors instead costs several times more on large pages.
  function forEachSearchableTextNode(visit) {
    const body = document.body;
    if (!body || typeof document.createTreeWalker !== "function") {
      return;
    }
    for (let element = body; element; element = element.parentElement) {
      if (isExcludedElement(element)) {
        return;
      }
    }
    const walker = document.createTreeWalker(body, NODE_FILTER.SHOW_TEXT);
    // First text node inside an excluded subtree -> first text node after it.
    const jumps = new Map();
    let lastExcluded = null;
    for (const element of body.querySelectorAll(EXCLUDED_CANDIDATES)) {
      if ((lastExcluded && lastExcluded.contains(element)) || !isExcludedElement(element)) {
        continue;
      }
      lastExcluded = element;
      walker.currentNode = element;
      const firstInside = walker.nextNode();
      if (!firstInside || !element.contains(firstInside)) {
        continue;
      }
      walker.currentNode = element;
      jumps.set(firstInside, walker.nextSibling());
    }
    walker.currentNode = body;
    let node = walker.nextNode();
    while (node) {
      if (jumps.has(node)) {
        node = jumps.get(node);
        if (node) {
          walker.currentNode = node;
        }
        continue;
      }
      // Empty text nodes are visited too: they cannot hold a match, and
      // testing for them costs a property read per node.
      if (visit(node) === false) {
        return;
      }
      node = walker.nextNode();
    }
  }

  // Locale-aware lower-casing differs from the default mapping only for a few
  // letters of Lithuanian, Turkish and Azeri. When the page's locale leaves
  // those alone, the plain mapping gives the same text and is much faster in
  // some engines (an ICU call per text node otherwise).
  const LOCALE_PROBE = "I\u0130\u00CC\u00CD\u0128J\u012E";
  const lowerCase =
    LOCALE_PROBE.toLocaleLowerCase() === LOCALE_PROBE.toLowerCase()
      ? (text) => text.toLowerCase()
      : (text) => text.toLocaleLowerCase();

  // Lower-cases a node's text for searching. When lower-casing changes the
  // length (a capital I with dot becomes two code units), each code point is
  // lower-cased alone and every unit of the result remembers the span of the
  // original character, so that match offsets point into the node's own text.
  function lowerCaseWithOffsets(text) {
    const lower = lowerCase(text);
    if (lower.length === text.length) {
      return { lower, startOf: null, endOf: null };
    }
    let folded = "";
    const startOf = [];
    const endOf = [];
    let index = 0;
    for (const char of text) {
      const piece = lowerCase(char);
      for (let k = 0; k < piece.length; k += 1) {
        startOf.push(index);
        endOf.push(index + char.length);
      }
      folded += piece;
      index += char.length;
    }
    return { lower: folded, startOf, endOf };
  }

  function collectMatches(query) {
    const needle = lowerCase(String(query));
    const matches = [];
    let truncated = false;
    if (!needle) {
      return { matches, truncated };
    }
    const step = Math.max(needle.length, 1);
    // A callback, not a generator: resuming a generator per node costs as
    // much as the search itself in some engines.
    forEachSearchableTextNode((node) => {
      const { lower, startOf, endOf } = lowerCaseWithOffsets(node.data);
      for (let at = lower.indexOf(needle); at !== -1; at = lower.indexOf(needle, at + step)) {
        const start = startOf ? startOf[at] : at;
        const end = endOf ? endOf[at + needle.length - 1] : at + needle.length;
        const range = document.createRange();
        range.setStart(node, start);
        range.setEnd(node, end);
        matches.push({ node, start, end, range, mark: null });
        if (matches.length >= MAX_MATCHES) {
          truncated = true;
          return false;
        }
      }
      return true;
    });
    return { matches, truncated };
  }

  function removeHighlights() {
    if (supportsHighlights()) {
      highlightRegistry.delete(MATCH_HIGHLIGHT);
      highlightRegistry.delete(ACTIVE_HIGHLIGHT);
    }
    const marks =
      typeof document.querySelectorAll === "function"
        ? Array.from(document.querySelectorAll(`mark[${MARK_ATTR}]`))
        : state.domMarks.slice();
    // The marked text nodes go back where their marks were: they may be the
    // page's own nodes, which its scripts still hold and update.
    for (const mark of marks) {
      const parent = mark.parentNode;
      if (!parent) {
        continue;
      }
      while (mark.firstChild) {
        parent.insertBefore(mark.firstChild, mark);
      }
      parent.removeChild(mark);
    }
    // The pieces split off a page node rejoin it. Only those: normalizing the
    // parent would merge (and detach) text nodes the page keeps apart. A node the
    // page rewrote since holds its new text, which replaces the old pieces.
    for (const { node, kept, pieces } of state.splits) {
      const rewritten = node.data !== kept;
      for (const piece of pieces) {
        if (rewritten) {
          piece.remove();
          continue;
        }
        if (node.nextSibling !== piece) {
          break;
        }
        node.appendData(piece.data);
        piece.remove();
      }
    }
    state.domMarks = [];
    state.splits = [];
  }

  function wrapMatchesInMarks(matches) {
    const byNode = new Map();
    for (const match of matches) {
      if (!byNode.has(match.node)) {
        byNode.set(match.node, []);
      }
      byNode.get(match.node).push(match);
    }
    // The page's own node keeps its place and the text at its start (the text
    // before the first match, or the first match inside its mark), so the
    // page's scripts can still update it; the rest is split off it, in order.
    for (const [node, group] of byNode) {
      const split = { node, kept: "", pieces: [] };
      let rest = node;
      let consumed = 0;
      for (const match of group) {
        if (!rest || !rest.parentNode) {
          break;
        }
        try {
          let text = rest;
          if (match.start > consumed) {
            text = rest.splitText(match.start - consumed);
            split.pieces.push(text);
          }
          rest = null;
          if (match.end - match.start < text.length) {
            rest = text.splitText(match.end - match.start);
            split.pieces.push(rest);
          }
          consumed = match.end;
          const mark = document.createElement("mark");
          mark.setAttribute(MARK_ATTR, "");
          text.parentNode.insertBefore(mark, text);
          mark.appendChild(text);
          match.mark = mark;
          state.domMarks.push(mark);
        } catch (error) {
          match.mark = null;
          break;
        }
      }
      split.kept = node.data;
      state.splits.push(split);
    }
  }

  function applyActiveHighlight() {
    const active = state.matches[state.activeIndex] || null;
    if (supportsHighlights()) {
      if (active) {
        const highlight = new HighlightConstructor(active.range);
        // Above the all-matches highlight wherever the two overlap.
        highlight.priority = 1;
        highlightRegistry.set(ACTIVE_HIGHLIGHT, highlight);
      } else {
        highlightRegistry.delete(ACTIVE_HIGHLIGHT);
      }
    }
    for (const match of state.matches) {
      if (!match.mark) {
        continue;
      }
      if (match === active) {
        match.mark.setAttribute(ACTIVE_ATTR, "");
      } else {
        match.mark.removeAttribute(ACTIVE_ATTR);
      }
    }
  }

  function highlightMatches() {
    if (supportsHighlights()) {
      if (state.matches.length > 0) {
        highlightRegistry.set(MATCH_HIGHLIGHT, new HighlightConstructor(...state.matches.map((match) => match.range)));
      }
    } else {
      wrapMatchesInMarks(state.matches);
    }
    applyActiveHighlight();
  }

  function updateCounter() {
    if (!state.counter) {
      return;
    }
    const current = state.activeIndex >= 0 ? state.activeIndex + 1 : 0;
    state.counter.textContent = `${current}/${state.matches.length}${state.truncated ? "+" : ""}`;
    state.status.textContent = state.query && state.matches.length === 0 ? "No results" : "";
  }

  function scrollActiveIntoView() {
    const active = state.matches[state.activeIndex];
    if (!active) {
      return;
    }
    let target = active.mark;
    if (!target) {
      const container = active.range.startContainer;
      target = container.nodeType === 1 ? container : container.parentElement;
    }
    if (target && typeof target.scrollIntoView === "function") {
      target.scrollIntoView({ block: "center", inline: "nearest" });
    }
  }

  function onMutations(records) {
    if (!state.isOpen || !state.query) {
      return;
    }
    const outsidePanel = records.some((record) => !(state.panel && state.panel.contains(record.target)));
    if (outsidePanel) {
      followPage();
    }
  }

  function startObserving() {
    if (!state.isOpen || !document.body || !MutationObserverConstructor) {
      return;
    }
    if (!state.observer) {
      state.observer = new MutationObserverConstructor(onMutations);
    }
    state.observer.observe(document.body, { childList: true, characterData: true, subtree: true });
  }

  function stopObserving() {
    if (state.observer) {
      state.observer.disconnect();
    }
  }

  function cancelPendingSearch() {
    if (state.searchTimer !== null) {
      clearTimeout(state.searchTimer);
      state.searchTimer = null;
    }
  }

  // A page that keeps changing (a streaming answer) would put a debounced search
  // off for as long as it changes: the search follows it at most one delay
  // after the first change instead. Typing in the input still debounces.
  function followPage() {
    if (state.searchTimer !== null) {
      return;
    }
    state.searchTimer = setTimeout(() => {
      state.searchTimer = null;
      runSearch(state.query, true);
    }, SEARCH_DEBOUNCE_MS);
  }

  function debounceSearch(query) {
    cancelPendingSearch();
    state.searchTimer = setTimeout(() => {
      state.searchTimer = null;
      runSearch(query);
    }, SEARCH_DEBOUNCE_MS);
  }

  // The match that stands for the current one after the page changed: the same
  // text node at the same offset (the page's own nodes keep their text and
  // offsets through the mark fallback too), or else the one at the same place in
  // the order, as long as there are that many.
  function keptIndex(previous, matches) {
    const same = matches.findIndex((match) => match.node === previous.node && match.start === previous.start);
    if (same !== -1) {
      return same;
    }
    return Math.min(previous.index, matches.length - 1);
  }

  // `followingPage`: the same query again because the page changed. The current
  // match then stays current and the view stays where the user has it.
  function runSearch(query, followingPage) {
    cancelPendingSearch();
    const previousQuery = state.query;
    state.query = query === undefined ? state.query : String(query);
    const active = state.matches[state.activeIndex];
    const previous =
      followingPage && active && state.query === previousQuery
        ? { node: active.node, start: active.start, index: state.activeIndex }
        : null;
    stopObserving();
    try {
      removeHighlights();
      if (!state.query) {
        state.matches = [];
        state.activeIndex = -1;
        state.truncated = false;
        updateCounter();
        return getState();
      }
      const { matches, truncated } = collectMatches(state.query);
      state.matches = matches;
      state.truncated = truncated;
      if (matches.length === 0) {
        state.activeIndex = -1;
      } else {
        state.activeIndex = previous ? keptIndex(previous, matches) : 0;
      }
      highlightMatches();
      updateCounter();
      if (!previous) {
        scrollActiveIntoView();
      }
      return getState();
    } finally {
      startObserving();
    }
  }

  function step(delta) {
    if (!state.query && state.input && state.input.value) {
      runSearch(state.input.value);
    }
    const count = state.matches.length;
    if (count === 0) {
      return getState();
    }
    state.activeIndex = (((state.activeIndex + delta) % count) + count) % count;
    applyActiveHighlight();
    updateCounter();
    scrollActiveIntoView();
    return getState();
  }

  function next() {
    return step(1);
  }

  function previous() {
    return step(-1);
  }

  function open() {
    buildPanel();
    // Pages that rebuild their body's content take the panel out with it.
    if (!state.panel.isConnected) {
      (document.body || document.documentElement).appendChild(state.panel);
    }
    state.panel.setAttribute("data-visible", "true");
    state.isOpen = true;
    startObserving();
    const input = state.input;
    const focusInput = () => {
      input.focus();
      input.select();
    };
    if (typeof requestAnimationFrame === "function") {
      requestAnimationFrame(focusInput);
    } else {
      setTimeout(focusInput, 0);
    }
    if (input.value) {
      runSearch(input.value);
    } else {
      updateCounter();
    }
    return getState();
  }

  function close() {
    cancelPendingSearch();
    state.isOpen = false;
    if (state.panel) {
      state.panel.setAttribute("data-visible", "false");
    }
    stopObserving();
    removeHighlights();
    state.matches = [];
    state.activeIndex = -1;
    state.truncated = false;
    updateCounter();
    return getState();
  }

  function search(query) {
    const text = query === undefined || query === null ? state.query : String(query);
    if (state.input) {
      state.input.value = text;
    }
    return runSearch(text);
  }

  function getFindShortcutAction(event) {
    if (/macintosh|mac os x/i.test(navigator.userAgent || "")) {
      return "";
    }
    if (!event || !event.ctrlKey || event.metaKey || event.altKey) {
      return "";
    }
    const key = String(event.key || "").toLowerCase();
    if (key === "f") {
      return event.shiftKey ? "" : "open";
    }
    if (key === "g") {
      return event.shiftKey ? "previous" : "next";
    }
    return "";
  }

  // The page's own handlers see the key first (an editor has its own find): the
  // panel acts once the key's dispatch is over, unless the page cancelled it.
  // The engine does nothing of its own on these keys, so nothing needs cancelling
  // here, and the page's stopping the key's propagation does not matter.
  function handleFindShortcut(event) {
    const action = getFindShortcutAction(event);
    if (!action) {
      return;
    }
    setTimeout(() => {
      if (!event.defaultPrevented) {
        api[action]();
      }
    }, 0);
  }

  function handleInputKeydown(event) {
    if (event.key === "Enter") {
      event.preventDefault();
      event.stopPropagation();
      if (event.shiftKey) {
        previous();
      } else {
        next();
      }
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  }

  // The shortcut keeps this object even if the site replaces window.tarnFind.
  const api = {
    open,
    close,
    next,
    previous,
    search,
    getState,
    getFindShortcutAction,
  };
  window.tarnFind = api;

  window.addEventListener("keydown", handleFindShortcut, true);
})();
//# sourceURL=tarn://scripts/find_in_page.js
