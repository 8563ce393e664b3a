// Start-up: pattern, ipc, callback registry, invoke, file addresses and event dispatch.
(function () {
  const bridge = window.__LUMETO_BRIDGE__;
  function define(target, name, value) {
    Object.defineProperty(target, name, { value, writable: false, configurable: false, enumerable: true });
  }
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }

  // Pattern: messages go straight to the host.
  const pattern = deepFreeze({ pattern: 'brownfield' });
  define(bridge, '__LUMETO_PATTERN__', pattern);
  define(bridge, 'ipc', function (message) {
    if (pattern.pattern === 'brownfield') bridge.postMessage(message);
  });

  // Core: one-shot callbacks keyed by random 32-bit ids.
  const callbacks = new Map();
  define(bridge, 'callbacks', callbacks);
  function newId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }
  define(bridge, 'registerCallback', function (callback, once) {
    let id = newId();
    while (callbacks.has(id)) id = newId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  });
  define(bridge, 'unregisterCallback', function (id) {
    callbacks.delete(id);
  });
  define(bridge, 'runCallback', function (id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn('Lumeto: no callback with id ' + id +
                   '; the page was probably reloaded while a command was running.');
    }
  });

  // Hand-overs made before `ipc` exists wait in a queue checked every 50 ms.
  const pending = [];
  let poll = null;
  function handOver(message) {
    if (typeof bridge.ipc === 'function' && pending.length === 0) {
      bridge.ipc(message);
      return;
    }
    pending.push(message);
    if (poll !== null) return;
    poll = setInterval(() => {
      if (typeof bridge.ipc !== 'function') return;
      clearInterval(poll);
      poll = null;
      while (pending.length > 0) bridge.ipc(pending.shift());
    }, 50);
  }

  define(bridge, 'invoke', function (cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = bridge.registerCallback((result) => {
        resolve(result);
        bridge.unregisterCallback(error);
      }, true);
      const error = bridge.registerCallback((failure) => {
        reject(failure);
        bridge.unregisterCallback(callback);
      }, true);
      handOver({ cmd, callback, error, payload, options });
    });
  });

  define(bridge, 'fileUrl', function (filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  });

  // Events: the host calls the dispatch function with an event record and listener ids.
  Object.defineProperty(window, '__LUMETO_EVENT_DISPATCH__', {
    value: function (eventData, ids) {
      const registry = window.__LUMETO_EVENT_LISTENERS__;
      const listeners = registry && registry[eventData.event];
      if (!listeners) return;
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          eventData.id = id;
          bridge.runCallback(listener.handlerId, eventData);
        }
      }
    },
    writable: false,
    configurable: false,
  });
})();
