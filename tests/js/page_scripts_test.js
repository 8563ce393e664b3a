// The bridge's page scripts run as code under Node, in a fake window: the callback registry and
// the rules of both transports. Usage: node page_scripts_test.js <dump_page_scripts binary>
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');
const { webcrypto } = require('node:crypto');

const KEY = '0123456789abcdefghij';
const scripts = JSON.parse(execFileSync(process.argv[2], [KEY], { encoding: 'utf8' }));

// A fresh window with the scripts of a new document; `fetch` and the message handler record
// what the page sends, and the test decides how fetch settles.
function newDocument() {
  const posted = [];
  const fetches = [];
  const warnings = [];
  const window = {
    console: { log() {}, error() {}, warn: (...a) => warnings.push(a.join(' ')) },
    crypto: webcrypto,
    setTimeout, clearTimeout, setInterval, clearInterval,
    Headers, Promise, Uint8Array, Uint32Array, ArrayBuffer, Map, JSON, Object, Array, TypeError,
    webkit: { messageHandlers: { ipc: { postMessage: (text) => posted.push(text) } } },
    fetch(url, options) {
      return new Promise((resolve, reject) => fetches.push({ url, options, resolve, reject }));
    },
  };
  window.window = window;
  const context = vm.createContext(window);
  for (const source of [...scripts.bridge, scripts.ipc, ...scripts.plugins]) {
    vm.runInContext(source, context);
  }
  return { window, bridge: window.__LUMETO_BRIDGE__, posted, fetches, warnings };
}

function response(status, kind, type, body) {
  return {
    status,
    headers: new Headers({ 'Lumeto-Response': kind, 'Content-Type': type }),
    json: () => Promise.resolve(JSON.parse(body)),
    text: () => Promise.resolve(body),
    arrayBuffer: () => Promise.resolve(new TextEncoder().encode(body).buffer),
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

test('callbacks are one-shot entries of a Map under fresh random ids', () => {
  const { bridge, warnings } = newDocument();
  let calls = 0;
  const once = bridge.registerCallback(() => ++calls, true);
  const kept = bridge.registerCallback(() => ++calls, false);
  assert.notStrictEqual(once, kept);
  assert.ok(bridge.callbacks instanceof Map);
  assert.ok(bridge.callbacks.has(once) && bridge.callbacks.has(kept));
  bridge.runCallback(once, 1);
  bridge.runCallback(once, 1);  // gone: only a warning
  bridge.runCallback(kept, 1);
  bridge.runCallback(kept, 1);
  assert.strictEqual(calls, 3);
  assert.strictEqual(bridge.callbacks.has(once), false);
  assert.strictEqual(warnings.length, 1);
  // A plain property is not a callback: the registry reads only its Map entries.
  bridge.callbacks[7] = () => ++calls;
  bridge.runCallback(7, 1);
  assert.strictEqual(calls, 3);
});

test('invoke goes over the ipc scheme with the ids it registered and the key', async () => {
  const { bridge, fetches, posted } = newDocument();
  // A document starts with an empty registry.
  assert.strictEqual(bridge.callbacks.size, 0);
  const result = bridge.invoke('plugin:app|version', { a: [1, 2] });
  await tick();
  assert.strictEqual(fetches.length, 1);
  const { url, options } = fetches[0];
  assert.strictEqual(url, 'ipc://localhost/plugin%3Aapp%7Cversion');
  assert.strictEqual(options.method, 'POST');
  assert.strictEqual(options.body, '{"a":[1,2]}');
  // Whatever form the headers take, they are read as fetch reads them.
  const headers = new Headers(options.headers);
  assert.strictEqual(headers.get('Content-Type'), 'application/json');
  assert.strictEqual(headers.get('Lumeto-Invoke-Key'), KEY);
  const callback = Number(headers.get('Lumeto-Callback'));
  const error = Number(headers.get('Lumeto-Error'));
  assert.ok(bridge.callbacks.has(callback) && bridge.callbacks.has(error));
  fetches[0].resolve(response(200, 'ok', 'application/json', '"1.0.0"'));
  assert.strictEqual(await result, '1.0.0');
  // Both ids are released once the call settles.
  assert.strictEqual(bridge.callbacks.has(callback) || bridge.callbacks.has(error), false);
  assert.strictEqual(posted.length, 0);
});

test('an error answer rejects, and byte payloads travel as octet streams', async () => {
  const { bridge, fetches } = newDocument();
  const failed = bridge.invoke('plugin:app|version');
  await tick();
  fetches[0].resolve(response(200, 'error', 'application/json', '"not allowed"'));
  await assert.rejects(failed, (e) => e === 'not allowed');
  bridge.invoke('plugin:image|from_bytes', [1, 2, 255]);
  bridge.invoke('plugin:image|from_bytes', new Uint8Array([9]).buffer);
  await tick();
  for (const f of fetches.slice(1)) {
    assert.strictEqual(new Headers(f.options.headers).get('Content-Type'),
                       'application/octet-stream');
  }
  assert.deepStrictEqual(Array.from(fetches[1].options.body), [1, 2, 255]);
});

test('headers of the call go along, and never replace the bridge\'s own', async () => {
  const { bridge, fetches } = newDocument();
  const given = [
    { 'Lumeto-Channel-Id': '3', 'lumeto-invoke-key': 'forged', 'content-type': 'text/plain' },
    new Headers({ 'Lumeto-Channel-Id': '3', 'LUMETO-CALLBACK': '1' }),
    [['Lumeto-Channel-Id', '3'], ['Lumeto-Error', '2']],
  ];
  for (const headers of given) bridge.invoke('plugin:__channel__|fetch', null, { headers });
  await tick();
  assert.strictEqual(fetches.length, given.length);
  for (const f of fetches) {
    const sent = new Headers(f.options.headers);
    assert.strictEqual(sent.get('Lumeto-Channel-Id'), '3');
    assert.strictEqual(sent.get('Lumeto-Invoke-Key'), KEY);
    assert.strictEqual(sent.get('Content-Type'), 'application/json');
    const callback = Number(sent.get('Lumeto-Callback'));
    const error = Number(sent.get('Lumeto-Error'));
    assert.ok(bridge.callbacks.has(callback) && bridge.callbacks.has(error));
  }
});

test('a failed scheme request moves the document to the message channel, key first', async () => {
  const { bridge, fetches, posted } = newDocument();
  const first = bridge.invoke('plugin:app|version', { x: 1 });
  await tick();
  fetches[0].reject(new TypeError('blocked'));
  await tick();
  assert.strictEqual(posted.length, 1);
  // The host checks the key before parsing: it must lead the text, and the ids follow it so a
  // message refused unread can still be rejected.
  assert.ok(posted[0].startsWith('{"__invokeKey":"' + KEY + '",'), posted[0]);
  const message = JSON.parse(posted[0]);
  assert.ok(posted[0].startsWith('{"__invokeKey":"' + KEY + '","callback":' + message.callback +
                                 ',"error":' + message.error + ','), posted[0]);
  assert.strictEqual(message.cmd, 'plugin:app|version');
  assert.deepStrictEqual(message.payload, { x: 1 });
  assert.strictEqual(message.options.customProtocolIpcBlocked, true);
  assert.ok(bridge.callbacks.has(message.callback) && bridge.callbacks.has(message.error));
  // The host answers by running the callback.
  bridge.runCallback(message.callback, 'v');
  assert.strictEqual(await first, 'v');
  // From now on this document skips the scheme, except for channel fetches.
  bridge.invoke('plugin:app|name');
  await tick();
  assert.strictEqual(fetches.length, 1);
  assert.strictEqual(posted.length, 2);
  bridge.invoke('plugin:__channel__|fetch', null, { headers: { 'Lumeto-Channel-Id': '3' } });
  await tick();
  assert.strictEqual(fetches.length, 2);
});

test('the ipc global forwards text to the host handler and cannot be replaced', () => {
  const { window, posted } = newDocument();
  window.ipc.postMessage('hello');
  assert.deepStrictEqual(posted, ['hello']);
  assert.ok(Object.isFrozen(window.ipc));
  assert.throws(() => vm.runInContext('"use strict"; window.ipc = {}', vm.createContext(window)));
});
