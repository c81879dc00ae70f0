// A desktop window stood in for inside Chromium: the page gets a bridge whose service requests go
// out through the page's own fetch, whose keyring holds the given session token, and whose voice
// commands answer as scripted. Every command is recorded in `window.__scriptedDesktop.calls`;
// events are sent with `window.__scriptedDesktop.send(event, payload)`. Commands it does not know
// answer null: this stands in for the window, not for the dispatcher's checks. Each call carries
// the page's time it was made (`at`).
// With `speechCompletes`, every queued speech chunk is reported played shortly after it is queued.
export async function installScriptedDesktop(context, { token, windowLabel = 'main', answers = {}, speechCompletes = false } = {}) {
  await context.addInitScript(({ token: sessionToken, label, scripted, completes }) => {
    const listeners = new Map();
    const requests = new Map();
    const bodies = new Map();
    let next = 1;
    const calls = [];
    const toBase64 = (bytes) => btoa(String.fromCharCode(...bytes));
    const handlers = {
      'plugin:http|fetch': (args) => {
        const rid = next++;
        const body = typeof args.bodyBase64 === 'string' ? Uint8Array.from(atob(args.bodyBase64), (c) => c.charCodeAt(0)) : undefined;
        requests.set(rid, { method: args.method, url: args.url, headers: args.headers, body });
        return rid;
      },
      'plugin:http|fetch_write_body': ({ rid, data }) => {
        const request = requests.get(rid);
        request.body = new Blob([request.body ?? new Uint8Array(), Uint8Array.from(atob(data), (c) => c.charCodeAt(0))]);
        return null;
      },
      'plugin:http|fetch_send': async ({ rid }) => {
        const request = requests.get(rid);
        const response = await fetch(request.url, { method: request.method, headers: request.headers, body: request.body });
        bodies.set(rid, new Uint8Array(await response.arrayBuffer()));
        return { status: response.status, statusText: response.statusText, headers: [...response.headers.entries()], url: response.url, rid };
      },
      'plugin:http|fetch_read_body': ({ rid }) => {
        const bytes = bodies.get(rid) ?? new Uint8Array();
        bodies.delete(rid);
        return { data: toBase64(bytes), end: true };
      },
      read_auth_credential: ({ name }) => (name.startsWith('service-session-token:') ? sessionToken : null),
      voice_enqueue_speech: ({ messageId }) => {
        if (completes) setTimeout(() => window.__scriptedDesktop.send('voice-speech-queue-event', { messageId, status: 'completed', error: null }), 50);
        return null;
      },
    };
    window.__scriptedDesktop = {
      calls,
      send(event, payload) {
        for (const [id, entry] of listeners) if (entry.event === event) entry.handler({ event, id, payload });
      },
    };
    window.__QUORBITAL__ = {
      windowLabel: label,
      invoke: async (command, args = {}) => {
        calls.push({ command, args, at: performance.now() });
        if (handlers[command]) return handlers[command](args);
        if (command in scripted) {
          const answer = scripted[command];
          if (answer && typeof answer === 'object' && 'fails' in answer) throw answer.fails;
          return answer;
        }
        return null;
      },
      listen: (event, handler) => {
        const id = next++;
        listeners.set(id, { event, handler });
        return Promise.resolve(() => { listeners.delete(id); });
      },
    };
  }, { token, label: windowLabel, scripted: answers, completes: speechCompletes });
}
