import { io } from 'socket.io-client';

const waitLimitMs = 10_000;

export async function ticketFor(service, token, team) {
  const response = await service.api('POST', '/auth/websocket-ticket', { body: {}, token, team });
  if (response.status !== 200) throw new Error(`ticket request answered ${response.status}`);
  return response.body.ticket;
}

// Waits until `check()` answers something truthy; fails after a generous bound.
export async function eventually(check, what) {
  const deadline = Date.now() + waitLimitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// Opens a Socket.IO client to the event stream and collects the envelopes it receives.
export function openSocket(service, auth, { transports = ['polling', 'websocket'], addTrailingSlash = true } = {}) {
  const socket = io(service.origin, {
    path: `${service.base}/api/v1/ws/events`,
    addTrailingSlash,
    transports,
    auth,
    reconnection: false,
    forceNew: true,
    timeout: waitLimitMs,
  });
  const events = [];
  socket.on('sse:event', (payload) => events.push(typeof payload === 'string' ? { text: true, ...JSON.parse(payload) } : payload));
  const outcome = new Promise((resolve) => {
    socket.once('connect', () => resolve({ connected: true }));
    socket.once('connect_error', (error) => resolve({ connected: false, message: error.message, data: error.data }));
  });
  return {
    socket,
    events,
    outcome,
    waitForEvent: (predicate, what = 'an event') => eventually(() => events.find(predicate), what),
    waitForDisconnect: () =>
      socket.disconnected && socket.io.engine?.readyState !== 'open'
        ? Promise.resolve()
        : new Promise((resolve) => socket.once('disconnect', resolve)),
    close: () => socket.close(),
  };
}

// Signs a socket in with a fresh ticket and waits until it is connected.
export async function connectedSocket(service, token, { team, lastEventId, eventTypes = [], transports } = {}) {
  const auth = { ticket: await ticketFor(service, token, team), eventTypes };
  if (lastEventId !== undefined) auth.lastEventId = lastEventId;
  const client = openSocket(service, auth, { transports });
  const outcome = await client.outcome;
  if (!outcome.connected) throw new Error(`socket refused: ${outcome.message}`);
  return client;
}
