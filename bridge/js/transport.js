// Transport: the bridge's postMessage. Requests go over the "ipc" scheme; once that fails in this
// document, they go through the script-message channel instead.
(function () {
  const invokeKey = @INVOKE_KEY@;
  const osName = @OS_NAME@;
  const fetchChannelDataCommand = @CHANNEL_FETCH_KEY@;
  const serializeHookKey = '__LUMETO_SERIALIZE__';
  const bridge = window.__LUMETO_BRIDGE__;
  const ipcBase =
    osName === 'windows' || osName === 'android' ? 'http://ipc.localhost/' : 'ipc://localhost/';
  let customProtocolIpcFailed = false;

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && serializeHookKey in value &&
        typeof value[serializeHookKey] === 'function') {
      return value[serializeHookKey]();
    }
    return value;
  }

  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    if (Array.isArray(payload)) {
      // A plain array travels as the bytes it lists (fetch would otherwise send "1,2,3").
      return { contentType: 'application/octet-stream', data: Uint8Array.from(payload) };
    }
    return { contentType: 'application/json', data: JSON.stringify(payload, replacer) };
  }

  function sendThroughMessageChannel(message) {
    const { cmd, callback, error, payload, options } = message;
    // The key goes first: the host checks it before it parses anything else. The ids follow
    // it, so that a message the host refuses unread still settles its promise.
    const data = {
      __invokeKey: invokeKey,
      callback,
      error,
      cmd,
      payload,
      options: Object.assign({}, options, { customProtocolIpcBlocked: customProtocolIpcFailed }),
    };
    window.ipc.postMessage(JSON.stringify(data, replacer));
  }

  function readBody(response) {
    const type = (response.headers.get('content-type') || '').split(/[;,]/)[0].trim().toLowerCase();
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  // The bridge's own headers replace any of the same name in the call's options. Without such
  // options they go as a plain record, which the engine takes in less time than a Headers object
  // (about 0.05 ms less a call, a tenth of the round trip).
  function requestHeaders(options, own) {
    if (!options || !options.headers) return own;
    const headers = new Headers(options.headers);
    for (const name of Object.keys(own)) headers.set(name, own[name]);
    return headers;
  }

  function sendMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    if (customProtocolIpcFailed && cmd !== fetchChannelDataCommand) {
      sendThroughMessageChannel(message);
      return;
    }
    let encoded;
    try {
      encoded = encodePayload(payload);
    } catch (e) {
      bridge.runCallback(error, String(e));
      return;
    }
    const headers = requestHeaders(options, {
      'Content-Type': encoded.contentType,
      'Lumeto-Callback': String(callback),
      'Lumeto-Error': String(error),
      'Lumeto-Invoke-Key': invokeKey,
    });
    fetch(ipcBase + encodeURIComponent(cmd), { method: 'POST', body: encoded.data, headers }).then(
      (response) => {
        const id = response.headers.get('Lumeto-Response') === 'ok' ? callback : error;
        return readBody(response).then((body) => bridge.runCallback(id, body));
      },
      (e) => {
        console.warn(
          'Lumeto: the ipc scheme request failed; this document uses the message channel from now on.',
          e);
        customProtocolIpcFailed = true;
        sendThroughMessageChannel(message);
      });
  }

  Object.defineProperty(bridge, 'postMessage', { value: sendMessage, writable: false });
})();
