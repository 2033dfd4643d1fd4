// Installs the page bridge in one document. The web process extension evaluates this before any
// script of the document runs and calls it with `post`, a native function bound to this frame and
// this document; everything the page can reach is frozen, so later scripts cannot swap it out.
(function (post) {
  "use strict";
  const PromiseType = Promise;
  const freeze = Object.freeze;

  function invoke(command, args) {
    return new PromiseType(function (resolve, reject) {
      post(command, args, resolve, reject);
    });
  }

  const currentWindow = freeze({
    isFullscreen: function () {
      return invoke("plugin:window|is_fullscreen", {});
    },
    setFullscreen: function (flag) {
      return invoke("plugin:window|set_fullscreen", { fullscreen: flag });
    },
    startDragging: function () {
      return invoke("plugin:window|start_dragging", {});
    },
  });

  const bridge = freeze({
    core: freeze({ invoke: invoke }),
    window: freeze({
      getCurrentWindow: function () {
        return currentWindow;
      },
    }),
  });

  Object.defineProperty(globalThis, "__VELD__", {
    value: bridge,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})
//# sourceURL=veld://scripts/bridge.js
