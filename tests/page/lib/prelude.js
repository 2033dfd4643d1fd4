// Stand-in for what the host injects ahead of Tarn's own scripts: the page
// bridge (window.__VELD__) and a console tap. Every bridge call and console
// line is reported to the test process (WebKit: script message handler;
// Chromium: a CDP binding), so records survive navigations of the page.
// The harness puts its options (a JSON object) in place of the placeholder below.
(function () {
  var options = __TARN_TEST_OPTIONS__;
  var isTop = (function () { try { return window === window.top; } catch (e) { return false; } })();
  if (!isTop && options.bridgeInFrames === false) return;

  function post(record) {
    record.frame = isTop ? "top" : "sub";
    try { record.href = String(location.href); } catch (e) { record.href = ""; }
    try {
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.tarnTest) { handlers.tarnTest.postMessage(JSON.parse(JSON.stringify(record))); return; }
      if (typeof window.__tarnTestBinding === "function") window.__tarnTestBinding(JSON.stringify(record));
    } catch (e) { /* a record that cannot be serialised is dropped */ }
  }

  function describe(value) {
    if (typeof value === "string") return value;
    if (value instanceof Error) return String(value);
    try { var text = JSON.stringify(value); return text === undefined ? String(value) : text; }
    catch (e) { return String(value); }
  }

  ["log", "info", "warn", "error", "debug"].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      var parts = Array.prototype.map.call(arguments, describe);
      post({ kind: "console", level: level, args: parts, text: parts.join(" ") });
      return original.apply(console, arguments);
    };
  });

  // Trusted input reaching this document, so the WebKit driver knows when the page has
  // seen what it sent (its own capture listeners come first: nothing can stop them).
  ["keydown", "keyup", "mousedown", "mouseup"].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.isTrusted) post({ kind: "input", type: type });
    }, true);
  });

  if (options.bridge === false) return;

  var replies = options.replies || {};
  var fullscreen = false;
  var pending = [];

  function settle(entry, outcome) {
    if (outcome && Object.prototype.hasOwnProperty.call(outcome, "reject")) entry.reject(outcome.reject);
    else entry.resolve(outcome && outcome.resolve !== undefined ? outcome.resolve : null);
  }

  // What the host does for commands the test did not configure.
  function hostDefault(command, args) {
    switch (command) {
      case "window.isFullscreen": return { resolve: fullscreen };
      case "window.setFullscreen": fullscreen = !!(args && args.flag); return { resolve: null };
      case "send_notification": return { resolve: { nativeClick: false, suppressed: false } };
      case "webview_navigate":
        setTimeout(function () {
          var action = args && args.action;
          if (action === "back") history.back();
          else if (action === "forward") history.forward();
          else if (action === "reload") location.reload();
        }, 0);
        return { resolve: null };
      default: return { resolve: null };
    }
  }

  function call(command, args) {
    var copy;
    try { copy = args === undefined ? null : JSON.parse(JSON.stringify(args)); } catch (e) { copy = String(args); }
    post({ kind: "invoke", cmd: command, args: copy });
    return new Promise(function (resolve, reject) {
      var entry = { cmd: command, args: copy, resolve: resolve, reject: reject };
      var configured = Object.prototype.hasOwnProperty.call(replies, command) ? replies[command] : null;
      if (configured && configured.pending) { pending.push(entry); return; }
      var outcome = configured || hostDefault(command, args);
      // The host answers over IPC: never in the same task as the call.
      setTimeout(function () { settle(entry, outcome); }, (configured && configured.delay) || 0);
    });
  }

  var handle = {
    isFullscreen: function () { return call("window.isFullscreen"); },
    setFullscreen: function (flag) { return call("window.setFullscreen", { flag: flag }); },
    startDragging: function () { return call("window.startDragging"); }
  };

  window.__VELD__ = {
    core: { invoke: call },
    window: { getCurrentWindow: function () { return handle; } }
  };

  // Test-side control of this document's bridge (not part of the host's bridge).
  Object.defineProperty(window, "__tarnTestBridge", {
    value: {
      replies: replies,
      pending: pending,
      settle: function (index, outcome) { var e = pending.splice(index, 1)[0]; if (e) settle(e, outcome); return !!e; },
      get fullscreen() { return fullscreen; },
      set fullscreen(v) { fullscreen = !!v; }
    },
    enumerable: false
  });
})();
