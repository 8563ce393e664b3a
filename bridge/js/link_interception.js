// Links meant for a new window (target "_blank", or Ctrl/Shift held) go to the opener's open_url
// instead of the web view.
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const anchor = event.composedPath().find(
    (node) => node instanceof Node && String(node.nodeName).toUpperCase() === 'A');
  if (!anchor) return;
  const href = typeof anchor.href === 'string' ? anchor.href : anchor.href && anchor.href.baseVal;
  if (!href) return;
  if (anchor.getAttribute('target') !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  let url;
  try {
    url = new URL(href, document.baseURI);
  } catch (_) {
    return;
  }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
  event.preventDefault();
  window.__LUMETO_BRIDGE__.invoke('plugin:opener|open_url', { url: url.toString() }).catch(() => {});
});
