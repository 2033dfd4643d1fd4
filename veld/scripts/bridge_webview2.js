// Installs the page bridge in one document of a WebView2 engine, before any script of the document
// runs. Calls go to the host as web messages on the engine's own channel, which names the sending
// frame's document by itself; answers come back on it carrying the call's id. The ids start with a
// token of this document, so an answer meant for an earlier document of the frame never settles a
// call of this one. The bridge the page reaches is the one every engine has (bridge.js): the
// backend passes it in as `installBridge` and this gives it the channel.
(function (installBridge) {
  "use strict";
  const channel = globalThis.chrome && globalThis.chrome.webview;
  if (!channel || Object.prototype.hasOwnProperty.call(globalThis, "__VELD__")) return;
  const post = channel.postMessage.bind(channel);
  const listen = channel.addEventListener.bind(channel);
  const MapType = Map;
  const words = new Uint32Array(4);
  crypto.getRandomValues(words);
  const token = Array.prototype.map.call(words, (word) => word.toString(36)).join("");
  const waiting = new MapType();
  const mapGet = MapType.prototype.get;
  const mapSet = MapType.prototype.set;
  const mapDelete = MapType.prototype.delete;
  const apply = Reflect.apply;
  let next = 0;

  listen("message", function (event) {
    const answer = event.data;
    if (!answer || answer.veld !== "reply" || typeof answer.id !== "string") return;
    const call = apply(mapGet, waiting, [answer.id]);
    if (!call) return;
    apply(mapDelete, waiting, [answer.id]);
    if (answer.ok) {
      call.resolve(answer.value);
    } else {
      call.reject(answer.value);
    }
  });

  installBridge(function (command, args, resolve, reject) {
    next += 1;
    const id = token + ":" + next;
    apply(mapSet, waiting, [id, { resolve: resolve, reject: reject }]);
    try {
      post({ veld: "invoke", id: id, command: String(command), args: args === undefined ? {} : args });
    } catch (failure) {
      apply(mapDelete, waiting, [id]);
      reject(String(failure && failure.message ? failure.message : failure));
    }
  });
})
//# sourceURL=veld://scripts/bridge_webview2.js
