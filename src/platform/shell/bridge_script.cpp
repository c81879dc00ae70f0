#include "platform/shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace qb {
namespace {

constexpr const char* kBridgeBody = R"JS(
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorbital;
  if (!handler || window.__QUORBITAL__) return;
  const secret = init.secret;
  const windowLabel = init.label;
  const listeners = new Map();

  async function post(message) {
    const text = await handler.postMessage(JSON.stringify(Object.assign({ secret }, message)));
    const reply = JSON.parse(text);
    if (!reply.ok) throw reply.error;
    return reply.value;
  }

  function invoke(cmd, args = {}) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      return post({ cmd, bytes: true, args: '{}' });
    }
    return post({ cmd, args: JSON.stringify(args == null ? {} : args) });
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
  Object.defineProperty(window, '__QUORBITAL__', constant(Object.freeze({
    invoke, listen, unlisten, emit, emitTo, windowLabel,
  })));
  Object.defineProperty(window, 'isQuorbitalDesktop', constant(true));
)JS";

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

constexpr const char* kEventProbe = R"JS((() => {
  const bridge = window.__QUORBITAL__;
  if (!bridge) return;
  bridge.listen('test-probe', (event) => {
    bridge.emitTo('main', 'test-probe-seen', { window: bridge.windowLabel, payload: event.payload });
  });
})();)JS";

}  // namespace

std::string bridge_script(const std::string& window_label, const std::string& secret) {
  const nlohmann::json init = {{"label", window_label}, {"secret", secret}};
  return "(() => {\n  const init = " + init.dump() + ";\n" + kBridgeBody + "})();";
}

std::string first_paint_observer_script() { return kFirstPaintObserver; }

std::string event_probe_script() { return kEventProbe; }

}  // namespace qb
