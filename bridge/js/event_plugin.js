Object.defineProperty(window, '__LUMETO_EVENT_PLUGIN__', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const registry = window.__LUMETO_EVENT_LISTENERS__;
      const listeners = registry && registry[event];
      if (!listeners || !(eventId in listeners)) return;
      const listener = listeners[eventId];
      delete listeners[eventId];
      window.__LUMETO_BRIDGE__.unregisterCallback(listener.handlerId);
    },
  }),
  writable: false,
  configurable: false,
});
