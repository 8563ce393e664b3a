// Elements marked with data-lumeto-drag-region move (single click) or maximise (double click)
// the window.
const attribute = 'data-lumeto-drag-region';
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set(
  ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

function isClickable(element) {
  if (clickableTags.has(element.tagName)) return true;
  if (element.isContentEditable) return true;
  const tabIndex = element.getAttribute('tabindex');
  if (tabIndex !== null && tabIndex !== '-1') return true;
  const role = element.getAttribute('role');
  return role !== null && clickableRoles.has(role);
}

function startsDrag(event) {
  for (const node of event.composedPath()) {
    if (!(node instanceof HTMLElement)) continue;
    const value = node.getAttribute(attribute);
    if (value === null) {
      if (isClickable(node)) return false;
      continue;
    }
    if (value === '' || value === 'true') return node === event.target;
    if (value === 'deep') return true;
    if (value === 'false') return false;
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!startsDrag(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const cmd = event.detail === 2 ? 'plugin:window|internal_toggle_maximize'
                                 : 'plugin:window|start_dragging';
  window.__LUMETO_BRIDGE__.invoke(cmd).catch(() => {});
});
