/*
 * Builds the JavaScript that links a page to the native core, as two scripts in separate script
 * worlds plus two test scripts. A page call gets a number, waits in a map of pending promises and
 * travels as a DOM event to the bridge world, which adds the secret and posts it to the native
 * handler. The reply comes back as an event with the same number and settles the promise. Events
 * from the core take another path: they enter through deliver(), which runs the matching
 * listeners.
 */
#include "platform/shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace qb {
namespace {

// Runs in the bridge's own script world, the only one where the native message handler exists:
// page script and frames can neither see the handler and the secret nor wrap what this world
// uses (its JSON, its prototypes). Calls arrive as JSON text in a DOM event on the document,
// which both worlds share; answers go back the same way, as "{id} {reply}". The two scripts start
// in either order, so this world says "ready" when it starts and whenever the page asks.
constexpr const char* kBridgeWorldBody = R"JS(
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorbital;
  if (!handler) return;
  const secret = init.secret;

  function answer(id, text) {
    document.dispatchEvent(new CustomEvent('quorbital-bridge-reply', { detail: id + ' ' + text }));
  }

  document.addEventListener('quorbital-bridge-call', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || !Number.isSafeInteger(call.id) || typeof call.cmd !== 'string' || typeof call.args !== 'string') return;
    const message = { secret, cmd: call.cmd, args: call.args };
    if (call.bytes === true) message.bytes = true;
    handler.postMessage(JSON.stringify(message)).then(
      (text) => answer(call.id, text),
      (error) => answer(call.id, JSON.stringify({ ok: false, error: String((error && error.message) || error) })));
  });

  const announce = () => document.dispatchEvent(new CustomEvent('quorbital-bridge-ready'));
  document.addEventListener('quorbital-bridge-hello', announce);
  announce();
)JS";

// Runs in the page's world: the interface's side of the bridge. It holds no secret and reaches
// the native core only through the bridge world's events.
constexpr const char* kBridgePageBody = R"JS(
  if (window.__QUORBITAL__) return;
  const windowLabel = init.label;
  const bodyKey = init.bodyKey;
  const pageFetch = window.fetch.bind(window);
  const listeners = new Map();
  const pending = new Map();
  let lastCall = 0;

  document.addEventListener('quorbital-bridge-reply', (event) => {
    if (typeof event.detail !== 'string') return;
    const space = event.detail.indexOf(' ');
    const id = Number(event.detail.slice(0, space));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let reply;
    try {
      reply = JSON.parse(event.detail.slice(space + 1));
    } catch (error) {
      call.reject(String(error));
      return;
    }
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });

  // Calls made before the bridge world has started wait for its "ready".
  let waiting = [];
  const send = (detail) => document.dispatchEvent(new CustomEvent('quorbital-bridge-call', { detail }));
  document.addEventListener('quorbital-bridge-ready', () => {
    const queued = waiting;
    waiting = null;
    if (queued) queued.forEach(send);
  });
  document.dispatchEvent(new CustomEvent('quorbital-bridge-hello'));

  function post(message) {
    return new Promise((resolve, reject) => {
      lastCall += 1;
      pending.set(lastCall, { resolve, reject });
      const detail = JSON.stringify(Object.assign({ id: lastCall }, message));
      if (waiting) waiting.push(detail);
      else send(detail);
    });
  }

  function invoke(cmd, args = {}) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      return post({ cmd, bytes: true, args: '{}' });
    }
    return post({ cmd, args: JSON.stringify(args == null ? {} : args) });
  }

  // A call whose bytes go to the native core as they are, in a POST of the application's own
  // origin: no text encoding, no JSON around them.
  async function invokeWithBytes(cmd, args, bytes) {
    const query = 'cmd=' + encodeURIComponent(cmd) + '&args=' + encodeURIComponent(JSON.stringify(args == null ? {} : args));
    const response = await pageFetch('/.bridge/call?' + query, {
      method: 'POST', mode: 'same-origin', headers: { 'X-Quorbital-Body-Key': bodyKey }, body: bytes, cache: 'no-store',
    });
    const reply = JSON.parse(await response.text());
    if (reply.ok) return reply.value;
    throw reply.error;
  }

  async function listen(event, handle, options = {}) {
    const target = options && typeof options.target === 'string' ? options.target : null;
    const id = await invoke('plugin:event|listen', { event, target });
    listeners.set(id, { event, target, handle });
    return () => unlisten(event, id);
  }

  function unlisten(event, id) {
    if (!listeners.delete(id)) return Promise.resolve(null);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target, event, payload: payload === undefined ? null : payload });
  }

  function deliver(text) {
    const message = JSON.parse(text);
    for (const [id, listener] of listeners) {
      if (listener.event !== message.event) continue;
      if (listener.target !== null && listener.target !== message.target) continue;
      try {
        listener.handle({ event: message.event, id, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const constant = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__QUORBITAL_INTERNALS__', constant(Object.freeze({ deliver })));
  const bridge = { invoke, listen, unlisten, emit, emitTo, windowLabel };
  if (bodyKey) bridge.invokeWithBytes = invokeWithBytes;
  Object.defineProperty(window, '__QUORBITAL__', constant(Object.freeze(bridge)));
  Object.defineProperty(window, 'isQuorbitalDesktop', constant(true));
)JS";

// Puts the values in front of the body as a JavaScript object literal, with JSON escaping any
// quotes in them. {"label": "main"} becomes `const init = {"label":"main"};`. The surrounding
// arrow function keeps all names out of the global scope and lets a body stop early with `return`.
std::string wrapped(const nlohmann::json& init, const char* body) {
  return "(() => {\n  const init = " + init.dump() + ";\n" + body + "})();";
}

// `buffered: true` also delivers a paint that happened before the observer was registered, so a
// late start loses nothing. In the fallback, callbacks run before their frame is painted, so the
// second one shows that a frame has passed since the first. The bridge is looked up only when
// reporting, and without one nothing is sent.
constexpr const char* kFirstPaintObserver = R"JS((() => {
  const report = (how, paintMs) => {
    const bridge = window.__QUORBITAL__;
    if (bridge) bridge.invoke('plugin:test|first_paint', { how, paintMs, nowMs: performance.now() }).catch(() => {});
  };
  const types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
  if (types.includes('paint')) {
    const observer = new PerformanceObserver((list, self) => {
      const entry = list.getEntries().find((item) => item.name === 'first-contentful-paint');
      if (!entry) return;
      self.disconnect();
      report('first-contentful-paint', entry.startTime);
    });
    observer.observe({ type: 'paint', buffered: true });
    return;
  }
  window.addEventListener('load', () => {
    requestAnimationFrame(() => requestAnimationFrame(() => report('second-animation-frame', performance.now())));
  });
})();)JS";

// Looks for the bridge as soon as it runs, so the page script must have run first; otherwise it
// does nothing. It listens without a target, which makes deliver() pass it the event whatever
// target was named. In a window labelled "settings", payload 5 is answered to "main" as {window:
// "settings", payload: 5}.
constexpr const char* kEventProbe = R"JS((() => {
  const bridge = window.__QUORBITAL__;
  if (!bridge) return;
  bridge.listen('test-probe', (event) => {
    bridge.emitTo('main', 'test-probe-seen', { window: bridge.windowLabel, payload: event.payload });
  });
})();)JS";

}  // namespace

// The page's arguments stay a string inside the message: a call of "x" with {a: 1} is posted with
// `cmd` "x" and `args` "{\"a\":1}". A call whose id, command or arguments have the wrong type is
// dropped before it reaches the handler. A rejected handler promise is turned into an {ok: false,
// error} reply, so the page's promise is rejected too.
std::string bridge_world_script(const std::string& secret) {
  return wrapped({{"secret", secret}}, kBridgeWorldBody);
}

// Calls made early are queued and sent in order at the first "ready"; the script must register for
// "ready" before it says "hello", because the answer can arrive during that dispatch. The reply `7
// {"ok":true,"value":null}` is split at its first space, giving call 7 and the JSON. An empty
// `body_key` is false in JavaScript, so invokeWithBytes is then left out. A second run in the same
// page stops at its first line and keeps the existing listeners and pending calls.
std::string bridge_page_script(const std::string& window_label, const std::string& body_key) {
  return wrapped({{"label", window_label}, {"bodyKey", body_key}}, kBridgePageBody);
}

// Needs no wrapped(): the script brings its own function scope and takes no values from here.
std::string first_paint_observer_script() { return kFirstPaintObserver; }

std::string event_probe_script() { return kEventProbe; }

}  // namespace qb
