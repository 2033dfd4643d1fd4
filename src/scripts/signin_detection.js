// Recognises sign-in (OAuth, single sign-on) addresses and pop-ups, which must
// stay inside the application instead of going to the system browser. Runs in
// every frame; the three functions are configurable window properties (see
// shared_routing.js for why).
(function () {
  "use strict";

  function expose(name, value) {
    Object.defineProperty(window, name, { value: value, writable: true, configurable: true, enumerable: false });
  }

  // The engine's own parser, whatever the site later calls URL.
  var URLConstructor = window.URL;

  var AUTH_WINDOW_NAMES = ['AppleAuthentication', 'oauth2', 'oauth', 'google-auth', 'auth-popup', 'signin', 'login'];

  // Google account sign-in under com, a country domain, or com./co. plus a country domain.
  var AUTH_PROVIDER_HOSTS = [
    /^accounts\.google\.com$/,
    /^accounts\.google\.[a-z]{2}$/,
    /^accounts\.google\.com\.[a-z]{2}$/,
    /^accounts\.google\.co\.[a-z]{2}$/,
    /^login\.microsoftonline\.com$/,
    /^appleid\.apple\.com$/
  ];

  var AUTH_PATH = /\/(?:oauth|oauth2|auth|authorize|signin|login|servicelogin)(?:\/|$)/;
  var FACEBOOK_HOST = /^(?:www\.)?facebook\.com$/;
  var FACEBOOK_DIALOG_PATH = /^\/(?:[^/]+\/)?dialog(?:\/.*)?$/;
  var ENTERPRISE_HOST = /(?:^|\.)(?:okta\.com|onelogin\.com)$/;
  var ENTERPRISE_PATHS = [
    /\/saml2?\/(?:sso|acs|login|metadata|consume|redirect|callback|continue)/,
    /\/sso\/(?:saml|oidc|oauth|login|authorize|redirect|callback|acs|start|continue|metadata)/,
    /\/adfs\/ls\b/
  ];

  function matchesAuthUrl(url, baseUrl) {
    var parsed;
    try {
      parsed = new URLConstructor(url, baseUrl === undefined ? window.location.href : baseUrl);
    } catch (error) {
      return false;
    }
    var host = parsed.hostname.toLowerCase();
    var path = parsed.pathname.toLowerCase();
    var matched =
      AUTH_PROVIDER_HOSTS.some(function (pattern) { return pattern.test(host); }) ||
      AUTH_PATH.test(path) ||
      (FACEBOOK_HOST.test(host) && FACEBOOK_DIALOG_PATH.test(path)) ||
      ENTERPRISE_HOST.test(host) ||
      ENTERPRISE_PATHS.some(function (pattern) { return pattern.test(path); });
    if (matched) console.log('[Tarn] OAuth URL detected:', url);
    return matched;
  }

  function isAuthLink(url) {
    return matchesAuthUrl(url);
  }

  function isAuthPopup(url, name) {
    if (AUTH_WINDOW_NAMES.indexOf(name) !== -1) return true;
    return matchesAuthUrl(url);
  }

  expose('matchesAuthUrl', matchesAuthUrl);
  expose('isAuthLink', isAuthLink);
  expose('isAuthPopup', isAuthPopup);
})();
//# sourceURL=tarn://scripts/signin_detection.js
