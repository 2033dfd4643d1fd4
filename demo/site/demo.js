// The demo page's buttons. Everything Tarn adds is reached the way a site reaches it: web APIs
// (Notification, setAppBadge, links, window.open) and the page functions Tarn injects.
(function () {
  'use strict';

  function status(name, text) {
    var element = document.querySelector('[data-status="' + name + '"]');
    if (element) element.textContent = text;
  }

  var badge = 0;

  function notify() {
    var notification = new Notification('Hello from Tarn Demo', {
      body: 'Click this notification: the page hears it.'
    });
    notification.onclick = function () {
      status('notify', 'The notification was clicked.');
      new Notification('Back in Tarn Demo', { body: 'The click reached the page.' });
    };
    status('notify', 'Sent. Look for it on the desktop.');
  }

  function downloadThroughTarn() {
    var address = document.getElementById('download-url').value.trim();
    if (!address) return;
    // A site's own download link, as Tarn sees it: the program fetches it.
    var link = document.createElement('a');
    link.href = address;
    link.download = '';
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
    status('download-command', 'Asked for ' + address + '.');
  }

  // Files the program serves itself are read by the page and handed to the engine as blob: and
  // data: addresses, the kind of download only the engine makes.
  function saveNote() {
    fetch('files/tarn-notes.txt').then(function (response) {
      return response.blob();
    }).then(function (note) {
      var link = document.createElement('a');
      link.href = URL.createObjectURL(note);
      link.download = 'tarn-notes.txt';
      link.style.display = 'none';
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
    });
  }

  // The logo as a data: address, so that "Download Image" in its context menu saves it.
  function inlineLogo() {
    var logo = document.getElementById('logo');
    fetch(logo.getAttribute('src')).then(function (response) {
      return response.text();
    }).then(function (svg) {
      logo.src = 'data:image/svg+xml;base64,' + btoa(svg);
    });
  }

  function showZoom() {
    var zoom = null;
    try {
      zoom = window.localStorage.getItem('htmlZoom');
    } catch (error) {
      zoom = null;
    }
    status('zoom', 'Zoom: ' + (zoom || '100%'));
  }

  // The same steps as Ctrl + and Ctrl -: the page's zoom through the host, remembered per site
  // under the key the app reads back at the next start.
  function changeZoom(change) {
    var stored = null;
    try {
      stored = window.localStorage.getItem('htmlZoom');
    } catch (error) {
      stored = null;
    }
    var percent = change(parseInt(stored || '100', 10) || 100);
    var veld = window.__VELD__;
    if (veld && veld.core) veld.core.invoke('set_zoom', { percent: percent }).catch(function () {});
    try {
      window.localStorage.setItem('htmlZoom', percent + '%');
    } catch (error) {
      // Storage refused: the zoom still applies for now.
    }
    showZoom();
  }

  var actions = {
    notify: notify,
    'badge-up': function () {
      badge += 1;
      navigator.setAppBadge(badge);
      status('badge', 'Badge: ' + badge);
    },
    'badge-clear': function () {
      badge = 0;
      navigator.clearAppBadge();
      status('badge', 'Badge cleared.');
    },
    'download-command': downloadThroughTarn,
    'download-engine': saveNote,
    popup: function () {
      window.open('popup.html', 'tarn-demo-popup', 'width=460,height=360');
    },
    'zoom-in': function () { changeZoom(function (current) { return Math.min(current + 10, 200); }); },
    'zoom-out': function () { changeZoom(function (current) { return Math.max(current - 10, 30); }); },
    'zoom-reset': function () { changeZoom(function () { return 100; }); },
    find: function () {
      if (!window.tarnFind) return;
      window.tarnFind.open();
      window.tarnFind.search('Tarn');
    }
  };

  document.addEventListener('click', function (event) {
    var button = event.target.closest ? event.target.closest('[data-action]') : null;
    if (button && actions[button.dataset.action]) actions[button.dataset.action]();
  });

  // The key on each button presses it, unless the user is typing.
  var keys = {};
  document.querySelectorAll('[data-key]').forEach(function (element) {
    keys[element.dataset.key] = element;
    var hint = document.createElement('kbd');
    hint.textContent = element.dataset.key.toUpperCase();
    element.appendChild(hint);
  });
  document.addEventListener('keydown', function (event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    var focus = document.activeElement;
    if (focus && (focus.tagName === 'INPUT' || focus.tagName === 'TEXTAREA' || focus.isContentEditable)) return;
    var element = keys[event.key.toLowerCase()];
    if (!element) return;
    event.preventDefault();
    element.click();
  });

  var config = window.tarnConfig || {};
  status('shortcut', config.activation_shortcut
    ? 'Press ' + config.activation_shortcut + ' anywhere to hide or show this window.'
    : 'No show/hide shortcut is configured.');
  showZoom();
  inlineLogo();
  if (location.hash === '#another-window') {
    document.querySelector('header h1').textContent = 'Tarn Demo: another window';
  }
})();
