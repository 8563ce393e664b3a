Object.defineProperty(window.__LUMETO_BRIDGE__.plugins, 'path', {
  value: Object.freeze({ sep: '/', delimiter: ':' }),
  writable: false,
  enumerable: true,
});
