// In-page toast: the host shows short status texts (download progress) by
// evaluating `window.tarnToast(message)` in the page. The message is plain
// text: sites that enforce Trusted Types refuse any HTML assignment.
(function () {
  "use strict";

  const TOAST_STYLE =
    "max-width:60%;min-width: 80px;padding:0 12px;height: 32px;color: rgb(255, 255, 255);line-height: 32px;text-align: center;border-radius: 8px;position: fixed; bottom:24px;right: 28px;z-index: 999999;background: rgba(0, 0, 0,.8);font-size: 13px;";
  const VISIBLE_MS = 3000;
  const FADE_SECONDS = 0.5;

  window.addEventListener("DOMContentLoaded", () => {
    function tarnToast(message) {
      const toast = document.createElement("div");
      toast.textContent = String(message);
      toast.style.cssText = TOAST_STYLE;
      document.body.appendChild(toast);
      setTimeout(() => {
        toast.style.transition = `transform ${FADE_SECONDS}s ease-in, opacity ${FADE_SECONDS}s ease-in`;
        toast.style.opacity = "0";
        setTimeout(() => {
          toast.remove();
        }, FADE_SECONDS * 1000);
      }, VISIBLE_MS);
    }
    window.tarnToast = tarnToast;
  });
})();
//# sourceURL=tarn://scripts/toast.js
