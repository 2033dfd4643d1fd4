// The event script: keyboard shortcuts, zoom, page navigation, link routing and
// download interception, the context menu for media and links, and the clipboard
// keys. It runs at document start in the top-level document.
//
// Layout: (1) helpers and replaced APIs that must exist from document start,
// because the site's own scripts must already find the replacements; (2) one
// DOMContentLoaded setup that runs one installer per feature; (3) two trailing
// helpers used by both; (4) the names other scripts, the host and the tests call.
(function () {
  'use strict';

  // A top-level function or var of this script would be a non-configurable
  // property of the window: a site declaring the same name with let, const or
  // class would fail to run, and a site function of that name would replace ours.
  // So everything here is private, and the few names that other scripts, the host
  // and the tests call are configurable window properties, set at the end.
  function expose(name, value) {
    Object.defineProperty(window, name, { value: value, writable: true, configurable: true, enumerable: false });
  }

  // Taken at document start, before the site's scripts run: a site that later
  // declares or replaces one of these names does not redirect our handlers.
  var tarnConfig = window.tarnConfig || {};
  var nativeDownloads = window.tarnNativeDownloads;
  var normalizePopupUrl = window.normalizePopupUrl;
  var createInternalUrlMatcher = window.createInternalUrlMatcher;
  var handleProtocolLinkClick = window.handleProtocolLinkClick;
  // The user's recent clicks and keys in this document (see shared_routing.js).
  var hasRecentUserAction = window.tarnHasRecentUserAction;
  var isAuthLink = window.isAuthLink;
  var isAuthPopup = window.isAuthPopup;
  var tarnFindEventAnchor = window.tarnFindEventAnchor;
  var tarnAnchorHref = window.tarnAnchorHref;
  var tarnAnchorRawHref = window.tarnAnchorRawHref;
  // The engine's URL parser and window.open, before a site can shadow or wrap them.
  var URLConstructor = window.URL;
  var originalWindowOpen = window.open;

  // ===========================================================================
  // 1a. Platform, language, navigation, zoom and window shortcuts
  // ===========================================================================

  function tarnGetBridge() {
    var veld = window.__VELD__;
    if (!veld || !veld.core || typeof veld.core.invoke !== 'function') return null;
    return veld;
  }

  // Host commands answer with promises; a command that throws at once is treated
  // like one that rejects.
  function tarnInvokeHost(command, args) {
    var veld = tarnGetBridge();
    if (!veld) return Promise.reject(new Error('page bridge unavailable'));
    try {
      return Promise.resolve(veld.core.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function getDesktopPlatform() {
    var candidates = [
      navigator.userAgentData && navigator.userAgentData.platform,
      navigator.platform,
      navigator.userAgent
    ];
    for (var i = 0; i < candidates.length; i++) {
      if (typeof candidates[i] === 'string' && candidates[i] !== '') return candidates[i];
    }
    return '';
  }

  function isNonMacDesktop() {
    return /win|linux/i.test(getDesktopPlatform());
  }

  function hasImmersiveHeader(config) {
    if (config === undefined) config = tarnConfig;
    if (!config) config = {};
    if (/mac/i.test(getDesktopPlatform())) return config.hide_title_bar === true;
    return config.hide_window_decorations === true;
  }

  function getUserLanguage() {
    return navigator.language || navigator.userLanguage;
  }

  function isChineseLanguage(language) {
    if (language === undefined) language = getUserLanguage();
    if (!language) return false;
    language = String(language);
    return language.indexOf('zh') === 0 || /CN|TW|HK/.test(language);
  }

  // The host navigates natively so that reload, back and forward still work on
  // error pages that have no script context.
  function nativeNavigate(action) {
    if (!tarnGetBridge()) {
      fallbackNavigate(action);
      return;
    }
    tarnInvokeHost('webview_navigate', { action: action }).catch(function () {
      fallbackNavigate(action);
    });
  }

  function fallbackNavigate(action) {
    if (action === 'reload') window.location.reload();
    else if (action === 'back') window.history.back();
    else if (action === 'forward') window.history.forward();
  }

  function normalizeZoomPercent(zoom) {
    var percent = parseFloat(zoom);
    return isFinite(percent) ? percent : 100;
  }

  function tarnReadStoredZoom() {
    try {
      return window.localStorage.getItem('htmlZoom');
    } catch (error) {
      return null;
    }
  }

  function setZoom(zoom) {
    var percent = normalizeZoomPercent(zoom);
    if (tarnGetBridge()) tarnInvokeHost('set_zoom', { percent: percent }).catch(function () {});
    try {
      window.localStorage.setItem('htmlZoom', percent + '%');
    } catch (error) {
      // Storage refused (opaque origin, quota): the zoom still applies for this page.
    }
  }

  function zoomCommon(change) {
    var current = normalizeZoomPercent(tarnReadStoredZoom() || '100%');
    setZoom(change(current));
  }

  function zoomIn() {
    zoomCommon(function (current) { return Math.min(current + 10, 200) + '%'; });
  }

  function zoomOut() {
    zoomCommon(function (current) { return Math.max(current - 10, 30) + '%'; });
  }

  function handleShortcut(event) {
    var shortcuts = {
      '[': function () { nativeNavigate('back'); },
      ']': function () { nativeNavigate('forward'); },
      '-': zoomOut,
      '=': zoomIn,
      '+': zoomIn,
      '0': function () { setZoom('100%'); },
      'r': function () { nativeNavigate('reload'); },
      'ArrowUp': function () { window.scrollTo(0, 0); },
      'ArrowDown': function () { window.scrollTo(0, document.body ? document.body.scrollHeight : 0); }
    };
    if (!Object.prototype.hasOwnProperty.call(shortcuts, event.key)) return;
    shortcuts[event.key]();
  }

  // The page's own handlers have the first say on a key, as in a browser: a
  // shortcut whose key press the page cancelled (a web mail's Ctrl+R for reply, an
  // editor's Ctrl+] for indent) is the page's. Every press is remembered by the
  // first listener of all, and its outcome is read once its dispatch is over; by
  // key release it is. A page that only stops the press from propagating has not
  // cancelled it, and the shortcut still applies.
  var keyPresses = {};

  function keyIdentity(event) {
    return String(event.code || event.key || '');
  }

  window.addEventListener('keydown', function (event) {
    keyPresses[keyIdentity(event)] = event;
  }, true);

  function pressWasCancelled(release) {
    var id = keyIdentity(release);
    var press = keyPresses[id];
    delete keyPresses[id];
    return !!press && press.defaultPrevented === true;
  }

  // Window shortcuts act on key release, which needs no default of the engine
  // suppressed: the release is seen first of all, on the window in the capture
  // phase, and acted on unless the press was cancelled.
  function handleWebShortcutRelease(event) {
    if (pressWasCancelled(event)) return;
    handleWebShortcut(event);
  }

  function handleWebShortcut(event) {
    if (isNonMacDesktop()) {
      if (event.ctrlKey) handleShortcut(event);
      return;
    }
    if (/mac/i.test(getDesktopPlatform()) && event.metaKey &&
        (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
      handleShortcut(event);
    }
  }

  function handleWindowFullscreenShortcut(event) {
    if (event.isTrusted !== true || event.repeat || event.key !== 'F11' || !isNonMacDesktop()) return;
    var handle = null;
    try {
      var veld = window.__VELD__;
      if (veld && veld.window && typeof veld.window.getCurrentWindow === 'function') {
        handle = veld.window.getCurrentWindow();
      }
    } catch (error) {
      handle = null;
    }
    if (!handle) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    toggleNativeFullscreen(handle);
  }

  // An element in fullscreen (a video) leaves it first; the window keeps its state.
  function toggleNativeFullscreen(appWindow) {
    function report(error) {
      console.warn('[Tarn] Failed to toggle native fullscreen:', error);
    }
    try {
      Promise.resolve(appWindow.isFullscreen()).then(function (isFullscreen) {
        if (document.fullscreenElement && typeof document.exitFullscreen === 'function') {
          return document.exitFullscreen();
        }
        return appWindow.setFullscreen(!isFullscreen);
      }).catch(report);
    } catch (error) {
      report(error);
    }
  }

  // ===========================================================================
  // 1b. Clipboard keys and the paste fallback
  // ===========================================================================

  var NON_TEXT_INPUT_TYPES = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  var CLIPBOARD_PASTE_FALLBACK_TTL_MS = 5000;
  var clipboardPasteFallbackTarget;
  var clipboardPasteFallbackArmedAt = 0;
  var pasteAsPlainTextPending = false;

  function isEditableElement(element) {
    if (!element) return false;
    return element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable === true;
  }

  function hasSelectedText() {
    var selection = window.getSelection ? window.getSelection() : null;
    return !!selection && selection.toString() !== '';
  }

  function isTextInputElement(element) {
    if (!element || element.tagName !== 'INPUT') return false;
    var type = String(element.type || 'text').toLowerCase();
    return NON_TEXT_INPUT_TYPES.indexOf(type) === -1;
  }

  function selectEditableElement(element) {
    if (typeof element.select === 'function') {
      element.select();
      return true;
    }
    if (element.isContentEditable) {
      var selection = window.getSelection ? window.getSelection() : null;
      if (!selection) return false;
      var range = document.createRange();
      range.selectNodeContents(element);
      selection.removeAllRanges();
      selection.addRange(range);
      return true;
    }
    return false;
  }

  function canPasteIntoEditableElement(element) {
    if (!isEditableElement(element)) return false;
    if (element.tagName === 'INPUT') return isTextInputElement(element) && !element.disabled && !element.readOnly;
    if (element.tagName === 'TEXTAREA') return !element.disabled && !element.readOnly;
    return true;
  }

  // The text belongs to the element that was armed. The editing command writes into
  // whatever has the focus, so it is used only while that is still the element;
  // otherwise the text goes straight into the field's value.
  function insertTextIntoEditableElement(element, text) {
    if (!text) return false;
    if (document.activeElement === element) {
      try {
        if (document.execCommand('insertText', false, text)) return true;
      } catch (error) {
        // fall through to the field's own editing
      }
    }
    if ((isTextInputElement(element) || element.tagName === 'TEXTAREA') && typeof element.setRangeText === 'function') {
      try {
        var start = typeof element.selectionStart === 'number' ? element.selectionStart : element.value.length;
        var end = typeof element.selectionEnd === 'number' ? element.selectionEnd : start;
        element.setRangeText(text, start, end, 'end');
      } catch (error) {
        return false; // input types without a text selection (email, number)
      }
      element.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    }
    return false;
  }

  function pasteClipboardText(element) {
    var clipboard = navigator.clipboard;
    if (!clipboard || typeof clipboard.readText !== 'function') return;
    clipboard.readText().then(function (text) {
      insertTextIntoEditableElement(element, text);
    }, function () {});
  }

  // Copy, cut and select-all replace the engine's own action, which only a
  // cancelled key press suppresses; so they run while the press is dispatched, as
  // its last listener (on the window, bubbling), and not at all if the page
  // cancelled it. A page that stopped the press keeps the engine's own action.
  function handleClipboardShortcut(event) {
    if (event.isTrusted !== true || event.defaultPrevented || !isNonMacDesktop()) return;
    if (!event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    var key = String(event.key || '').toLowerCase();
    var active = document.activeElement;
    if (key === 'c') {
      if (isEditableElement(active) || hasSelectedText()) {
        document.execCommand('copy');
        event.preventDefault();
      }
    } else if (key === 'x') {
      if (isEditableElement(active)) {
        document.execCommand('cut');
        event.preventDefault();
      }
    } else if (key === 'v') {
      // The engine's own paste keeps images, files and rich formats; the fallback
      // only acts if no paste event follows before the key is released.
      if (canPasteIntoEditableElement(active)) {
        if (!event.repeat) {
          clipboardPasteFallbackTarget = active;
          clipboardPasteFallbackArmedAt = Date.now();
        } else if (clipboardPasteFallbackTarget === active) {
          clipboardPasteFallbackArmedAt = Date.now();
        }
      }
    } else if (key === 'a') {
      if (isEditableElement(active) && selectEditableElement(active)) event.preventDefault();
    }
  }

  function handleClipboardPasteFallback(event) {
    if (event.isTrusted !== true || !isNonMacDesktop()) return;
    if (String(event.key || '').toLowerCase() !== 'v') return;
    var target = clipboardPasteFallbackTarget;
    var armedAt = clipboardPasteFallbackArmedAt;
    clipboardPasteFallbackTarget = undefined;
    if (!target) return;
    // A stale arming is a key release the window never saw (switched away mid-press).
    if (Date.now() - armedAt > CLIPBOARD_PASTE_FALLBACK_TTL_MS) return;
    if (document.activeElement !== target || !canPasteIntoEditableElement(target)) return;
    pasteClipboardText(target);
  }

  function handlePaste(event) {
    clipboardPasteFallbackTarget = undefined;
    if (!pasteAsPlainTextPending) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text) document.execCommand('insertText', false, text);
  }

  function triggerPasteAsPlainText() {
    pasteAsPlainTextPending = true;
    try {
      document.execCommand('paste');
    } finally {
      setTimeout(function () { pasteAsPlainTextPending = false; }, 100);
    }
  }

  // ===========================================================================
  // 1c. Link and download helpers, sign-in navigation, the frame-link receiver
  // ===========================================================================

  var DOWNLOADABLE_FILE_EXTENSIONS = {
    documents: ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'txt', 'rtf', 'odt', 'ods', 'odp', 'pages', 'numbers', 'key', 'epub', 'mobi'],
    archives: ['zip', 'rar', '7z', 'tar', 'gz', 'gzip', 'bz2', 'xz', 'lzma', 'deb', 'rpm', 'pkg', 'msi', 'exe', 'dmg', 'apk', 'ipa'],
    data: ['csv', 'sql', 'db', 'sqlite'],
    scripts: ['sh', 'bat', 'ps1'],
    fonts: ['ttf', 'otf', 'woff', 'woff2', 'eot'],
    design: ['ai', 'psd', 'sketch', 'fig', 'xd'],
    system: ['iso', 'img', 'bin', 'torrent', 'jar', 'war', 'indd', 'fla', 'swf', 'raw']
  };
  var ALL_DOWNLOADABLE_EXTENSIONS = Object.keys(DOWNLOADABLE_FILE_EXTENSIONS).reduce(function (all, category) {
    return all.concat(DOWNLOADABLE_FILE_EXTENSIONS[category]);
  }, []);
  var PREVIEWABLE_MEDIA_EXTENSIONS = [
    'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'tiff', 'tif', 'avif', 'heic', 'heif',
    'mp4', 'webm', 'mov', 'm4v', 'mkv', 'avi', 'ogv', 'mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a'
  ];
  // Kept this narrow: asset, release or attachment folders are ordinary routes of
  // single-page applications.
  var DOWNLOAD_PATH_PATTERNS = ['/download/'];
  var APPLE_AUTH_HOST = 'appleid.apple.com';

  function getExtension(url) {
    var path;
    try {
      path = new URLConstructor(url).pathname.toLowerCase();
    } catch (error) {
      return '';
    }
    var dot = path.lastIndexOf('.');
    return dot === -1 ? '' : path.slice(dot + 1);
  }

  function isPreviewableMedia(url) {
    return PREVIEWABLE_MEDIA_EXTENSIONS.indexOf(getExtension(url)) !== -1;
  }

  function isDownloadableFile(url) {
    if (isPreviewableMedia(url)) return false;
    var parsed;
    try {
      parsed = new URLConstructor(url);
    } catch (error) {
      return false;
    }
    if (parsed.searchParams.has('download') || parsed.searchParams.has('attachment')) return true;
    if (ALL_DOWNLOADABLE_EXTENSIONS.indexOf(getExtension(url)) !== -1) return true;
    var path = parsed.pathname.toLowerCase();
    return DOWNLOAD_PATH_PATTERNS.some(function (fragment) { return path.indexOf(fragment) !== -1; });
  }

  function normalizeAnchorHref(raw) {
    return typeof raw === 'string' ? raw.trim() : '';
  }

  function shouldBypassTarnLinkHandling(raw) {
    var value = normalizeAnchorHref(raw).toLowerCase();
    return value !== '' && (value.indexOf('javascript:') === 0 || value.charAt(0) === '#');
  }

  function showDownloadError(filename) {
    var chinese = isChineseLanguage();
    var message = (chinese ? '下载失败: ' : 'Download failed: ') + filename;
    var NotificationClass = window.Notification;
    if (typeof NotificationClass === 'function' && NotificationClass.permission === 'granted') {
      try {
        new NotificationClass(chinese ? '下载错误' : 'Download Error', { body: message });
        return;
      } catch (error) {
        // fall back to the console
      }
    }
    console.error(message);
  }

  // On Windows sign-in pop-ups keep the web view's pop-up path.
  function shouldNavigateAuthInCurrentWindow() {
    return /mac|linux/i.test(getDesktopPlatform());
  }

  function canNavigateAuthUrl(url) {
    var value = normalizeAnchorHref(url).toLowerCase();
    return value !== '' && value !== 'about:blank';
  }

  function isAppleAuthPopup(url, name) {
    if (name === 'AppleAuthentication') return true;
    try {
      return new URLConstructor(url, window.location.href).hostname.toLowerCase() === APPLE_AUTH_HOST;
    } catch (error) {
      return false;
    }
  }

  function navigateInCurrentWindow(url) {
    window.location.href = url;
    return window;
  }

  function openAuthNavigation(open, url, name, specs) {
    if (isAppleAuthPopup(url, name)) {
      var applePopup = open.call(window, url, name, specs);
      if (applePopup) return applePopup;
    }
    if (shouldNavigateAuthInCurrentWindow() && canNavigateAuthUrl(url)) return navigateInCurrentWindow(url);
    var popup = open.call(window, url, name, specs);
    if (!popup) {
      navigateInCurrentWindow(url);
      return window;
    }
    return popup;
  }


  // Routing of this page, fixed at document start: the window.open replacement
  // must be in place before the site's first script (a module or a deferred script
  // may keep a reference to window.open before DOMContentLoaded).
  var forceInternalNavigation = tarnConfig.force_internal_navigation === true;
  var opensNewWindows = !!tarnConfig.new_window;
  var internalMatcher = createInternalUrlMatcher(tarnConfig.internal_url_regex);

  function isInternalUrl(url) {
    return internalMatcher(url, window.location.href);
  }

  function isSpecialUrl(url) {
    var text = String(url);
    return text.indexOf('blob') === 0 || text.indexOf('data') === 0;
  }

  function openExternal(url) {
    if (isSpecialUrl(url)) {
      console.warn('Cannot open special URL with shell:', url);
      return;
    }
    tarnInvokeHost('plugin:shell|open', { path: url }).catch(function (error) {
      console.error('Failed to open URL with shell:', url, error);
    });
  }

  // A page script may call window.open or click a link by itself, as often as it
  // likes; only a user's action may open the system browser.
  function handleExternalLink(url) {
    if (!hasRecentUserAction()) {
      console.warn('[Tarn] Refused to open an external address without a user action:', url);
      return;
    }
    openExternal(url);
  }

  function routedWindowOpen(url, name, specs) {
    url = normalizePopupUrl(url);
    var normalized = normalizeAnchorHref(url);
    // A two-stage pop-up needs a window proxy of its own.
    if (/^about:blank(?:[?#]|$)/i.test(normalized)) return originalWindowOpen.call(window, url, name, specs);
    if (normalized.charAt(0) === '#') {
      return navigateInCurrentWindow(new URLConstructor(normalized, window.location.href).href);
    }
    if (shouldBypassTarnLinkHandling(url)) return originalWindowOpen.call(window, url, name, specs);
    var base = window.location.origin + window.location.pathname;
    var resolved;
    if (isAuthPopup(url, name)) {
      try {
        resolved = new URLConstructor(url, base).href;
      } catch (error) {
        resolved = url;
      }
      return openAuthNavigation(originalWindowOpen, resolved, name, specs);
    }
    try {
      resolved = new URLConstructor(url, base).href;
    } catch (error) {
      return originalWindowOpen.call(window, url, name, specs);
    }
    if (!isInternalUrl(resolved)) {
      if (forceInternalNavigation) return originalWindowOpen.call(window, resolved, name, specs);
      handleExternalLink(resolved);
      return null;
    }
    if (!opensNewWindows) return navigateInCurrentWindow(resolved);
    return originalWindowOpen.call(window, resolved, name, specs);
  }

  // Without the page bridge the engine's own behaviour stays.
  if (tarnGetBridge()) window.open = routedWindowOpen;

  // Frame links. Any script of a frame can post to this page, so a frame's links
  // come only over a channel this page hands to the frame's bridge script, which
  // lets one address through per user action in its frame. This page checks on
  // arrival that the user's action went to that frame: it holds the focus and the
  // engine reports the user's activation. Links may arrive before the routing block
  // exists and then wait for it.
  var openFrameLink = null;
  var pendingFrameLinks = [];
  var MessageChannelConstructor = window.MessageChannel;

  function isDescendantFrame(source, root) {
    function search(parent) {
      var count = parent.frames.length;
      for (var i = 0; i < count; i++) {
        var child = parent.frames[i];
        if (child === source || search(child)) return true;
      }
      return false;
    }
    return search(root || window);
  }

  function focusedFrameHolds(source) {
    var active = document.activeElement;
    while (active && active.shadowRoot && active.shadowRoot.activeElement) active = active.shadowRoot.activeElement;
    var focused = active && active.contentWindow;
    if (!focused) return false;
    return focused === source || isDescendantFrame(source, focused);
  }

  function receiveFrameLink(source, href) {
    try {
      // Only this page's own frames may ask, and only while they are still attached.
      if (!isDescendantFrame(source)) return;
      var url = new URLConstructor(href);
      if (url.protocol !== 'http:' && url.protocol !== 'https:' && url.protocol !== 'mailto:' && url.protocol !== 'tel:') return;
      if (!hasRecentUserAction() || !focusedFrameHolds(source)) {
        console.warn('[Tarn] Refused a frame link without a user action in that frame:', url.href);
        return;
      }
      if (openFrameLink) openFrameLink(url.href);
      else pendingFrameLinks.push({ source: source, href: url.href });
    } catch (error) {
      console.error('[Tarn] Failed to route frame link:', error);
    }
  }

  function openFrameChannel(source) {
    if (typeof MessageChannelConstructor !== 'function' || !isDescendantFrame(source)) return;
    var channel = new MessageChannelConstructor();
    channel.port1.onmessage = function (event) {
      var data = event.data;
      if (!data || data.type !== 'tarn:frame-external-link' || typeof data.url !== 'string') return;
      receiveFrameLink(source, data.url);
    };
    source.postMessage({ type: 'tarn:frame-channel' }, '*', [channel.port2]);
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || !event.source || event.source === window) return;
    if (data.type === 'tarn:frame-hello') {
      openFrameChannel(event.source);
    } else if (data.type === 'tarn:frame-external-link' && typeof data.url === 'string') {
      console.warn('[Tarn] Refused a frame link posted by a script:', data.url);
    }
  });

  window.addEventListener('pagehide', function () {
    pendingFrameLinks.length = 0;
  });

  // ===========================================================================
  // 1d. Notification and badge shim
  //
  // The shim replaces window.Notification and navigator.setAppBadge /
  // clearAppBadge right here, at document start, so that the site's feature
  // detection already finds the replacements. showDownloadError above raises its
  // notification through whatever window.Notification is at that moment.
  // ===========================================================================

  (function installTarnNotificationShim() {
    if (!tarnGetBridge() || typeof EventTarget !== 'function' || typeof Event !== 'function') return;

    var FOCUS_CLICK_WINDOW_MS = 60000;
    var MAX_TRACKED_NOTIFICATIONS = 200;
    var MAX_BADGE_COUNT = 99999;
    var HANDLER_TYPES = ['click', 'close', 'show', 'error'];

    var permVal = 'granted';
    var pageManagedBadge = false;
    var autoBadgeActive = false;
    var liveNotifications = new Map();
    var notifSeq = 0;
    var pendingFocusClick = null;
    var interactionSeq = 0;

    function invoke(command, args) {
      return tarnInvokeHost(command, args);
    }

    // Badge commands may fail (no main window); the page's promise still resolves.
    function badgeCommand(command, args) {
      return invoke(command, args).then(function () {}, function () {});
    }

    function normalizeBadgeCount(count) {
      if (typeof count !== 'number' || !isFinite(count)) throw new TypeError('Badge count must be a finite number.');
      var n = Math.floor(count);
      return n > 0 ? Math.min(n, MAX_BADGE_COUNT) : null;
    }

    function setBadge(count) {
      pageManagedBadge = true;
      autoBadgeActive = false;
      return badgeCommand('set_dock_badge', { count: count });
    }

    function setLabel(label) {
      pageManagedBadge = true;
      autoBadgeActive = false;
      return badgeCommand('set_dock_badge_label', { label: label });
    }

    function clearBadge() {
      return badgeCommand('clear_dock_badge');
    }

    function incrementAutoBadge() {
      if (pageManagedBadge) return;
      autoBadgeActive = true;
      badgeCommand('increment_dock_badge');
    }

    function setAppBadge(count) {
      if (count === undefined) return setLabel('\u2022');
      var n;
      try {
        n = normalizeBadgeCount(count);
      } catch (error) {
        return Promise.reject(error);
      }
      if (n === null) {
        pageManagedBadge = false;
        autoBadgeActive = false;
        return clearBadge();
      }
      return setBadge(n);
    }

    function clearAppBadge() {
      pageManagedBadge = false;
      autoBadgeActive = false;
      return clearBadge();
    }

    function withdrawNotification(id) {
      invoke('close_notification', { id: id }).catch(function (error) {
        console.warn('[Tarn] Failed to withdraw notification:', error);
      });
    }

    function isLive(notification) {
      return liveNotifications.get(notification._id) === notification;
    }

    function forgetNotification(notification) {
      liveNotifications.delete(notification._id);
      if (pendingFocusClick && pendingFocusClick.id === notification._id) pendingFocusClick = null;
    }

    // Internal closes go through here, not through the object's (replaceable) method.
    function closeNotification(notification) {
      if (!isLive(notification)) return;
      forgetNotification(notification);
      withdrawNotification(notification._id);
      // Later, so a close handler that raises a same-tag notification does not run
      // inside the constructor that is replacing this one.
      setTimeout(function () { notification.dispatchEvent(new Event('close')); }, 0);
    }

    function clickNotification(id) {
      var notification = liveNotifications.get(String(id));
      if (!notification) return;
      pendingFocusClick = null;
      notification.dispatchEvent(new Event('click'));
    }

    function nextNotificationId() {
      notifSeq += 1;
      var random = Math.random().toString(36);
      var digits = random.indexOf('0.') === 0 ? random.slice(2, 10) : '';
      return 'tarn-' + notifSeq + '-' + digits;
    }

    // The site hands in whatever it likes; the host's reader takes only strings and
    // booleans, so the values are converted the way the standard constructor does.
    function optionText(value, fallback) {
      return value === null || value === undefined ? fallback : String(value);
    }

    function optionFlag(value) {
      return value === null || value === undefined ? false : Boolean(value);
    }

    function resolveIcon(icon) {
      if (icon === null || icon === undefined || icon === '') return '';
      icon = String(icon);
      // A protocol-relative address names another host, not a path on this origin.
      if (icon.indexOf('//') === 0) return window.location.protocol + icon;
      if (icon.charAt(0) === '/') return window.location.origin + icon;
      return icon;
    }

    // Some engines cannot construct EventTarget directly; a document fragment is a
    // real event target that can wear the notification's prototype instead.
    var NotificationBase = EventTarget;
    try {
      new EventTarget();
    } catch (error) {
      NotificationBase = class extends EventTarget {
        constructor() {
          var fragment = document.createDocumentFragment();
          Object.setPrototypeOf(fragment, new.target.prototype);
          return fragment;
        }
      };
    }

    class TarnNotification extends NotificationBase {
      constructor(title, options) {
        super();
        var opts = options === null || options === undefined ? {} : options;
        this.title = title === undefined ? '' : String(title);
        this.body = optionText(opts.body, '');
        this.tag = optionText(opts.tag, '');
        this.data = opts.data === null || opts.data === undefined ? null : opts.data;
        this.dir = optionText(opts.dir, 'auto');
        this.lang = optionText(opts.lang, '');
        this.silent = optionFlag(opts.silent);
        this.requireInteraction = optionFlag(opts.requireInteraction);
        this.timestamp = opts.timestamp === null || opts.timestamp === undefined ? Date.now() : opts.timestamp;
        this.icon = resolveIcon(opts.icon);
        Object.defineProperty(this, '_id', { value: nextNotificationId() });
        Object.defineProperty(this, '_handlers', { value: Object.create(null) });

        var self = this;
        var id = this._id;
        if (this.tag !== '') {
          var sameTag = [];
          liveNotifications.forEach(function (live) { if (live.tag === self.tag) sameTag.push(live); });
          sameTag.forEach(closeNotification);
        }
        liveNotifications.set(id, this);
        while (liveNotifications.size > MAX_TRACKED_NOTIFICATIONS) {
          closeNotification(liveNotifications.values().next().value);
        }

        var background = typeof document.hasFocus === 'function' ? !document.hasFocus() : true;
        var raisedAt = Date.now();
        var seenInteraction = interactionSeq;
        var seenSeq = notifSeq;
        // Replies may come out of order: an older candidate stops counting now.
        pendingFocusClick = null;

        invoke('send_notification', {
          params: { id: id, title: this.title, body: this.body, icon: this.icon, silent: this.silent }
        }).then(function (outcome) {
          if (!isLive(self)) {
            // Closed or replaced while the host was showing it: withdraw it again.
            withdrawNotification(id);
            return;
          }
          var unread = interactionSeq === seenInteraction;
          if (outcome && outcome.suppressed === true) {
            forgetNotification(self);
            // The window that did show it counted it; a click here must still clear that badge.
            if (unread && !pageManagedBadge) autoBadgeActive = true;
            return;
          }
          var nativeClick = !!outcome && outcome.nativeClick === true;
          if (unread && notifSeq === seenSeq && background && !nativeClick) {
            pendingFocusClick = { id: id, at: raisedAt };
          }
          self.dispatchEvent(new Event('show'));
          if (unread) incrementAutoBadge();
        }, function () {
          if (!isLive(self)) return;
          forgetNotification(self);
          self.dispatchEvent(new Event('error'));
        });
      }

      close() {
        closeNotification(this);
      }

      static requestPermission(callback) {
        if (typeof callback === 'function') callback(permVal);
        return Promise.resolve(permVal);
      }
    }

    Object.defineProperty(TarnNotification, 'permission', {
      get: function () { return permVal; },
      set: function (value) { permVal = String(value); },
      enumerable: true,
      configurable: true
    });

    HANDLER_TYPES.forEach(function (type) {
      Object.defineProperty(TarnNotification.prototype, 'on' + type, {
        get: function () {
          return this._handlers[type] || null;
        },
        set: function (handler) {
          var previous = this._handlers[type];
          if (previous) this.removeEventListener(type, previous);
          if (typeof handler === 'function') {
            this._handlers[type] = handler;
            this.addEventListener(type, handler);
          } else {
            delete this._handlers[type];
          }
        },
        enumerable: true,
        configurable: true
      });
    });

    window.addEventListener('focus', function (event) {
      if (event.target !== window) return;
      interactionSeq += 1;
      var candidate = pendingFocusClick;
      pendingFocusClick = null;
      if (candidate && Date.now() - candidate.at <= FOCUS_CLICK_WINDOW_MS) clickNotification(candidate.id);
    });

    function handleInteraction() {
      interactionSeq += 1;
      // A user already reading the page switches windows by hand later.
      pendingFocusClick = null;
      if (!pageManagedBadge && autoBadgeActive) {
        autoBadgeActive = false;
        clearBadge();
      }
    }
    document.addEventListener('click', handleInteraction, true);
    document.addEventListener('keydown', handleInteraction, true);

    function define(target, name, value) {
      try {
        Object.defineProperty(target, name, { value: value, configurable: true, writable: true });
      } catch (error) {
        // a frozen or exotic target keeps its own
      }
    }
    define(window, 'Notification', TarnNotification);
    define(window, '__tarnNotificationClick', clickNotification);
    define(navigator, 'setAppBadge', setAppBadge);
    define(navigator, 'clearAppBadge', clearAppBadge);
  })();

  // ===========================================================================
  // 2. DOMContentLoaded setup
  //
  // One installer per feature. installTarnEventHandlers runs them in a fixed
  // order, which is also the order in which their listeners are registered.
  // ===========================================================================

  var tarnEventInstallers = (function () {
    // Title-bar drag strip for windows without a native title bar.
    function installDragStrip(appWindow) {
      var strip = document.getElementById('tarn-top-dom');
      if (!strip && hasImmersiveHeader() && document.body) {
        strip = document.createElement('div');
        strip.id = 'tarn-top-dom';
        document.body.appendChild(strip);
      }
      if (!strip || !appWindow) return;
      function startDragging() {
        Promise.resolve(appWindow.startDragging()).catch(function () {});
      }
      strip.addEventListener('touchstart', startDragging);
      strip.addEventListener('mousedown', function (event) {
        event.preventDefault();
        // The second press of a double click must not start a move: it toggles fullscreen.
        if (event.buttons === 1 && event.detail !== 2) startDragging();
      });
      strip.addEventListener('dblclick', function () {
        toggleNativeFullscreen(appWindow);
      });
    }

    // Window shortcuts (on key release) and the F11 key.
    function installWindowShortcuts(config) {
      if (config.disabled_web_shortcuts !== true) {
        window.addEventListener('keyup', handleWebShortcutRelease, true);
        document.addEventListener('keydown', handleWindowFullscreenShortcut, true);
      }
    }

    // Clipboard keys: installed even when the page's shortcuts are disabled.
    function installClipboardKeys() {
      window.addEventListener('keydown', handleClipboardShortcut, false);
      document.addEventListener('keyup', handleClipboardPasteFallback, true);
      document.addEventListener('paste', handlePaste, true);
    }

    // The link routing and the context menu download through the same helpers, so
    // that the anchors of the engine's own downloads, which the click router lets
    // pass, are known to both.
    function createDownloads(invoke) {
      var nativeDownloadAnchors = new WeakSet();

      var isSpecialDownload = isSpecialUrl;

      // Lets the engine download the address itself: the host's download handler saves
      // it. Serves blob: and data: addresses and downloads the bridge may not run.
      function triggerNativeDownload(url, filename) {
        var anchor = document.createElement('a');
        anchor.href = url;
        anchor.download = filename || '';
        anchor.style.display = 'none';
        nativeDownloadAnchors.add(anchor);
        (document.body || document.documentElement).appendChild(anchor);
        anchor.click();
        anchor.remove();
      }

      function isSameOriginUrl(url) {
        try {
          return new URLConstructor(url, window.location.href).origin === window.location.origin;
        } catch (error) {
          return false;
        }
      }

      function downloadFile(url, filename) {
        if (nativeDownloads === true && (isSpecialDownload(url) || isSameOriginUrl(url))) {
          triggerNativeDownload(url, filename);
          return Promise.resolve();
        }
        var params = {
          url: url,
          filename: filename,
          language: getUserLanguage(),
          user_agent: navigator.userAgent,
          page_url: window.location.href
        };
        return invoke('download_file', { params: params }).then(function () {}, function (error) {
          // Not permitted to this page: the engine's own download still works.
          if (/^(?:Command )?download_file not allowed\b/.test(String(error))) {
            triggerNativeDownload(url, filename);
            return;
          }
          console.error('Failed to download file:', filename, error);
          showDownloadError(filename);
        });
      }

      return {
        isNativeDownloadAnchor: function (anchor) { return nativeDownloadAnchors.has(anchor); },
        isSpecialDownload: isSpecialDownload,
        triggerNativeDownload: triggerNativeDownload,
        downloadFile: downloadFile
      };
    }

    // Link routing, download interception and window.open.
    function installLinkRouting(invoke, config, downloads) {
      // As in browsers, only a link to this page's own origin (or to data it holds, a
      // blob: or data: address) may ask for a download or name the file: another
      // site's link would otherwise name a file of the user's as it likes.
      function honoursDownloadAttribute(url, anchor) {
        if (!anchor || !anchor.hasAttribute('download')) return false;
        if (downloads.isSpecialDownload(url)) return true;
        try {
          return new URLConstructor(url, window.location.href).origin === window.location.origin;
        } catch (error) {
          return false;
        }
      }

      // A bare download attribute asks for a download as much as a named one does.
      function isDownloadRequired(url, anchor) {
        return honoursDownloadAttribute(url, anchor) || isDownloadableFile(url);
      }

      function cancelClick(event) {
        event.preventDefault();
        event.stopImmediatePropagation();
      }

      function detectAnchorElementClick(event) {
        // The event's path: a link inside a shadow root or in inline SVG counts too.
        var anchor = tarnFindEventAnchor(event);
        if (!anchor || downloads.isNativeDownloadAnchor(anchor)) return;
        var url = tarnAnchorHref(anchor);
        if (url === '') return;
        if (shouldBypassTarnLinkHandling(tarnAnchorRawHref(anchor))) return;
        var parsed;
        try {
          parsed = new URLConstructor(url);
        } catch (error) {
          return;
        }
        if (parsed.protocol === 'mailto:' || parsed.protocol === 'tel:') return;
        var filename = (honoursDownloadAttribute(url, anchor) && anchor.download) || getFilenameFromUrl(url);
        var target = String(anchor.getAttribute('target') || '').toLowerCase();

        if (isAuthLink(url)) {
          console.log('[Tarn] Handling OAuth navigation in-app:', url);
          cancelClick(event);
          if (opensNewWindows) openAuthNavigation(originalWindowOpen, url, '_blank', 'width=1200,height=800,scrollbars=yes,resizable=yes');
          else navigateInCurrentWindow(url);
          return;
        }

        if (target === '_blank') {
          if (forceInternalNavigation) {
            cancelClick(event);
            navigateInCurrentWindow(url);
          } else if (isInternalUrl(url)) {
            // The host refuses new windows for web addresses unless new_window is on.
            if (!opensNewWindows) anchor.setAttribute('target', '_self');
          } else {
            cancelClick(event);
            handleExternalLink(url);
          }
          return;
        }

        if (target === '_new') {
          if (forceInternalNavigation) {
            cancelClick(event);
            navigateInCurrentWindow(url);
          } else {
            event.preventDefault();
            handleExternalLink(url);
          }
          return;
        }

        if (isDownloadRequired(url, anchor)) {
          if (downloads.isSpecialDownload(url)) return;
          cancelClick(event);
          downloads.downloadFile(url, filename);
          return;
        }

        // In the top document _top and _parent are this window.
        if (target === '' || target === '_self' || target === '_top' || target === '_parent') {
          if (isPreviewableMedia(url) || isInternalUrl(url) || forceInternalNavigation) return;
          cancelClick(event);
          handleExternalLink(url);
        }
        // Any other target (a named frame) is the page's own layout.
      }

      window.addEventListener('click', function (event) {
        handleProtocolLinkClick(event, handleExternalLink);
      }, false);
      document.addEventListener('click', detectAnchorElementClick, true);

      // A frame can only ever open an external link: never navigate this page or
      // start a sign-in window.
      openFrameLink = function (url) {
        if (forceInternalNavigation || isInternalUrl(url) || isAuthLink(url)) return;
        openExternal(url);
      };
      // The frame may have gone while the page loaded.
      pendingFrameLinks.splice(0).forEach(function (entry) {
        if (isDescendantFrame(entry.source)) openFrameLink(entry.href);
      });
    }

    // A stored or configured zoom for this origin.
    function installZoomRestore() {
      try {
        setDefaultZoom();
      } catch (error) {
        console.log(error);
      }
    }

    // Input-method Enter guard: the method commits its text, the page does not
    // see an Enter that was only meant for the method.
    function installImeEnterGuard() {
      document.addEventListener('keydown', function (event) {
        if ((event.key === 'Enter' && event.keyCode === 229) || event.key === 'Process') event.stopPropagation();
      }, true);
    }

    // Context menu for media and links.
    function installContextMenu(invoke, downloads) {
      var MENU_TEXTS = isChineseLanguage()
        ? { downloadImage: '下载图片', downloadVideo: '下载视频', downloadFile: '下载文件', copyAddress: '复制地址', openInBrowser: '浏览器打开' }
        : { downloadImage: 'Download Image', downloadVideo: 'Download Video', downloadFile: 'Download File', copyAddress: 'Copy Address', openInBrowser: 'Open in Browser' };
      var MENU_THEMES = {
        dark: { background: '#2d2d2d', border: '1px solid #404040', color: '#ffffff', shadow: '0 4px 16px rgba(0, 0, 0, 0.4)', divider: '#404040', hover: '#404040' },
        light: { background: '#ffffff', border: '1px solid #e0e0e0', color: '#333333', shadow: '0 4px 16px rgba(0, 0, 0, 0.15)', divider: '#f0f0f0', hover: '#d0d0d0' }
      };
      var MENU_CONFIG = {
        id: 'tarn-context-menu',
        minWidth: '120px',
        borderRadius: '6px',
        fontSize: '13px',
        zIndex: '999999',
        fontFamily: "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
        itemPadding: '8px 16px',
        itemLineHeight: '1.2',
        itemBorderRadius: '3px',
        itemTransition: 'background-color 0.1s ease'
      };

      function getTheme() {
        return window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
      }

      function getMenuStyles(theme) {
        return MENU_THEMES[theme] || MENU_THEMES.light;
      }

      function createContextMenu() {
        var styles = getMenuStyles(getTheme());
        var menu = document.createElement('div');
        menu.id = MENU_CONFIG.id;
        var s = menu.style;
        s.position = 'fixed';
        s.background = styles.background;
        s.border = styles.border;
        s.boxShadow = styles.shadow;
        s.borderRadius = MENU_CONFIG.borderRadius;
        s.padding = '4px 0';
        s.minWidth = MENU_CONFIG.minWidth;
        s.fontFamily = MENU_CONFIG.fontFamily;
        s.fontSize = MENU_CONFIG.fontSize;
        s.color = styles.color;
        s.zIndex = MENU_CONFIG.zIndex;
        s.display = 'none';
        s.userSelect = 'none';
        s.webkitUserSelect = 'none';
        (document.body || document.documentElement).appendChild(menu);
        return menu;
      }

      function createMenuItem(text, onClick, divider) {
        var styles = getMenuStyles(getTheme());
        var item = document.createElement('div');
        item.textContent = text;
        var s = item.style;
        s.padding = MENU_CONFIG.itemPadding;
        s.cursor = 'pointer';
        s.userSelect = 'none';
        s.webkitUserSelect = 'none';
        s.fontWeight = '400';
        s.lineHeight = MENU_CONFIG.itemLineHeight;
        s.transition = MENU_CONFIG.itemTransition;
        s.whiteSpace = 'nowrap';
        s.borderRadius = MENU_CONFIG.itemBorderRadius;
        s.margin = '2px 4px';
        s.borderBottom = divider ? '1px solid ' + styles.divider : 'none';
        item.addEventListener('mouseenter', function () { item.style.backgroundColor = styles.hover; });
        item.addEventListener('mouseleave', function () { item.style.backgroundColor = 'transparent'; });
        item.addEventListener('click', function (event) {
          event.preventDefault();
          event.stopPropagation();
          onClick();
          hideContextMenu();
        });
        return item;
      }

      function showContextMenu(x, y, items) {
        // Rebuilt on every opening so that it always has the current theme.
        var existing = document.getElementById(MENU_CONFIG.id);
        if (existing) existing.remove();
        var menu = createContextMenu();
        items.forEach(function (item) {
          menu.appendChild(createMenuItem(item.text, item.action, item.divider));
        });
        menu.style.left = x + 'px';
        menu.style.top = y + 'px';
        menu.style.display = 'block';
        var rect = menu.getBoundingClientRect();
        if (rect.right > window.innerWidth) menu.style.left = (x - rect.width) + 'px';
        if (rect.bottom > window.innerHeight) menu.style.top = (y - rect.height) + 'px';
      }

      function hideContextMenu() {
        var menu = document.getElementById(MENU_CONFIG.id);
        if (menu) menu.style.display = 'none';
      }

      function downloadImage(url) {
        var address = String(url);
        try {
          if (address.indexOf('//') === 0) {
            // Scheme-relative: the origin must not be put in front of it.
            address = new URLConstructor(address, window.location.href).href;
          } else if (address.charAt(0) === '/') {
            address = window.location.origin + address;
          } else if (address.indexOf('./') === 0) {
            address = new URLConstructor(address, window.location.href).href;
          } else if (address.indexOf('http') !== 0 && address.indexOf('data:') !== 0 && address.indexOf('blob:') !== 0) {
            address = new URLConstructor(address, window.location.href).href;
          }
        } catch (error) {
          // keep the address as found
        }
        var filename = getFilenameFromUrl(address) || 'image';
        if (downloads.isSpecialDownload(address)) downloads.triggerNativeDownload(address, filename);
        else downloads.downloadFile(address, filename);
      }

      function getMediaInfo(target) {
        var none = { isMedia: false, url: '', type: '' };
        if (!target || target.nodeType !== 1) return none;
        var tag = String(target.tagName).toUpperCase();
        if (tag === 'IMG') return { isMedia: true, url: target.src, type: 'image' };
        if (tag === 'VIDEO') return { isMedia: true, url: target.src || target.currentSrc, type: 'video' };
        var pattern = /url\(["']?([^"')]+)["']?\)/;
        var own = target.style && target.style.backgroundImage ? target.style.backgroundImage.match(pattern) : null;
        if (own) return { isMedia: true, url: own[1], type: 'image' };
        var holder = typeof target.closest === 'function' ? target.closest('[style*="background-image"]') : null;
        var inherited = holder && holder.style && holder.style.backgroundImage ? holder.style.backgroundImage.match(pattern) : null;
        if (inherited) return { isMedia: true, url: inherited[1], type: 'image' };
        return none;
      }

      function copyToClipboard(text) {
        if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
          navigator.clipboard.writeText(text).catch(function () {});
        }
      }

      function openInBrowser(url) {
        invoke('plugin:shell|open', { path: url }).catch(function () {});
      }

      function buildMenuItems(type, data) {
        var address = data.url;
        var items = [];
        if (type === 'image' || type === 'video') {
          items.push({ text: type === 'video' ? MENU_TEXTS.downloadVideo : MENU_TEXTS.downloadImage, action: function () { downloadImage(address); } });
        } else if (isDownloadableFile(address)) {
          items.push({ text: MENU_TEXTS.downloadFile, action: function () { downloads.downloadFile(address, getFilenameFromUrl(address)); } });
        }
        items.push({ text: MENU_TEXTS.copyAddress, action: function () { copyToClipboard(address); } });
        items.push({ text: MENU_TEXTS.openInBrowser, action: function () { openInBrowser(address); } });
        return items;
      }

      // Text fields and editors need the engine's own menu (cut, copy, paste), even
      // when their look includes a background image or they sit in a link.
      function isInsideEditable(element) {
        if (!element) return false;
        if (element.isContentEditable === true) return true;
        return typeof element.closest === 'function' && element.closest('input, textarea') !== null;
      }

      document.addEventListener('contextmenu', function (event) {
        var target = event.target;
        if (target && target.nodeType !== 1) target = target.parentElement;
        if (isInsideEditable(target)) return;
        var media = getMediaInfo(target);
        var anchor = target && typeof target.closest === 'function' ? target.closest('a') : null;
        var href = anchor && typeof anchor.href === 'string' ? anchor.href : '';
        var isLink = href !== '' && !media.isMedia;
        if (!media.isMedia && !isLink) return;
        event.preventDefault();
        event.stopPropagation();
        var items = media.isMedia ? buildMenuItems(media.type, media) : buildMenuItems('link', { url: href });
        showContextMenu(event.clientX, event.clientY, items);
      }, true);
      document.addEventListener('click', hideContextMenu, false);
      document.addEventListener('keydown', function (event) {
        if (event.key === 'Escape') hideContextMenu();
      }, false);
    }

    return {
      installDragStrip: installDragStrip,
      installWindowShortcuts: installWindowShortcuts,
      installClipboardKeys: installClipboardKeys,
      createDownloads: createDownloads,
      installLinkRouting: installLinkRouting,
      installZoomRestore: installZoomRestore,
      installImeEnterGuard: installImeEnterGuard,
      installContextMenu: installContextMenu
    };
  })();

  function installTarnEventHandlers() {
    var bridge = tarnGetBridge();
    // Everything below talks to the host; a page without the bridge keeps the
    // engine's own behaviour throughout.
    if (!bridge) return;
    var invoke = function (command, args) { return tarnInvokeHost(command, args); };
    var appWindow = null;
    try {
      appWindow = bridge.window && typeof bridge.window.getCurrentWindow === 'function' ? bridge.window.getCurrentWindow() : null;
    } catch (error) {
      appWindow = null;
    }
    var config = tarnConfig;
    var installers = tarnEventInstallers;

    installers.installDragStrip(appWindow);
    installers.installWindowShortcuts(config);
    installers.installClipboardKeys();
    var downloads = installers.createDownloads(invoke);
    installers.installLinkRouting(invoke, config, downloads);
    installers.installZoomRestore();
    installers.installImeEnterGuard();
    installers.installContextMenu(invoke, downloads);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', installTarnEventHandlers);
  } else {
    installTarnEventHandlers();
  }

  // ===========================================================================
  // 3. Trailing helpers
  // ===========================================================================

  // A stored zoom wins over the configured one: the first load of an origin stores
  // what it applies.
  function setDefaultZoom() {
    var stored = window.localStorage.getItem('htmlZoom');
    if (stored) {
      setZoom(stored);
      return;
    }
    var configured = tarnConfig.zoom;
    if (configured && configured !== 100) setZoom(configured + '%');
  }

  function getFilenameFromUrl(url) {
    var stamp = new Date().toISOString().replace(/[:.]/g, '-');
    var text = String(url);
    var parsed;
    try {
      parsed = new URLConstructor(text);
    } catch (error) {
      return 'image-' + stamp + '.png';
    }
    // A data: address has no file name, and its payload must not become one.
    if (parsed.protocol !== 'data:') {
      var segments = parsed.pathname.split('/');
      var last = segments[segments.length - 1];
      if (last && last.indexOf('.') !== -1) return last;
    }
    if (text.indexOf('data:image/') === 0) {
      var rest = text.slice(11);
      var end = rest.search(/[;,]/);
      var subtype = (end === -1 ? rest : rest.slice(0, end)).split('+')[0];
      if (subtype === 'jpeg') subtype = 'jpg';
      return 'image-' + stamp + '.' + subtype;
    }
    var extension = 'png';
    if (text.indexOf('jpg') !== -1 || text.indexOf('jpeg') !== -1) extension = 'jpg';
    else if (text.indexOf('png') !== -1) extension = 'png';
    else if (text.indexOf('gif') !== -1) extension = 'gif';
    else if (text.indexOf('webp') !== -1) extension = 'webp';
    else if (text.indexOf('svg') !== -1) extension = 'svg';
    return 'image-' + stamp + '.' + extension;
  }

  // ===========================================================================
  // 4. Names called from outside
  // ===========================================================================

  expose('getDesktopPlatform', getDesktopPlatform);
  expose('hasImmersiveHeader', hasImmersiveHeader);
  expose('getUserLanguage', getUserLanguage);
  expose('isChineseLanguage', isChineseLanguage);
  // Reached by the tests only: the plain-text paste has no caller of its own yet,
  // and the download error is otherwise raised only by a failed host download.
  expose('triggerPasteAsPlainText', triggerPasteAsPlainText);
  expose('showDownloadError', showDownloadError);
})();
//# sourceURL=tarn://scripts/event.js
