// The message-channel entry: window.ipc.postMessage forwards text to the host's "ipc" handler.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: Object.freeze(function (message) {
      window.webkit.messageHandlers.ipc.postMessage(message);
    }),
  }),
  writable: false,
  configurable: false,
});
