// The labels of the window and the webview this document is shown in.
Object.defineProperty(window.__LUMETO_BRIDGE__, 'metadata', {
  value: Object.freeze({
    currentWindow: Object.freeze({ label: @WINDOW_LABEL@ }),
    currentWebview: Object.freeze({ label: @WEBVIEW_LABEL@ }),
  }),
  writable: false,
  enumerable: true,
});
