// Shell marker and the bridge object.
Object.defineProperty(window, 'isLumeto', {
  value: true,
  writable: false,
  configurable: false,
  enumerable: false,
});
if (!('__LUMETO_BRIDGE__' in window)) {
  const bridge = {};
  Object.defineProperty(bridge, 'plugins', { value: {}, writable: false, enumerable: true });
  Object.defineProperty(window, '__LUMETO_BRIDGE__', {
    value: bridge,
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
