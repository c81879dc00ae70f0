import { Server as EngineServer } from 'engine.io';
import { Server as SocketServer } from 'socket.io';
import { findSessionById, sessionProblem } from '../auth/sessions.js';
import { membershipOf } from '../store/teams.js';
import { audienceSees } from './event_log.js';
import { consumeTicket } from './tickets.js';

const maxEventTypes = 200;
const maxLoggedEntries = 500;

function eventTypeList(value) {
  if (typeof value === 'string') return [value];
  if (!Array.isArray(value)) return [];
  return value.filter((type) => typeof type === 'string' && type.length > 0 && type.length <= 100).slice(0, maxEventTypes);
}

// "lastEventId" as a number when it is a decimal id; anything else gives no replay.
function resumeAfter(value) {
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return value;
  if (typeof value === 'string' && /^\d{1,15}$/.test(value)) return Number(value);
  return undefined;
}

function refusal(message, code) {
  const error = new Error(message);
  error.data = { status: 401, code };
  return error;
}

function describeAuth(auth) {
  return {
    ticket: typeof auth.ticket === 'string' ? '***' : auth.ticket,
    lastEventId: auth.lastEventId,
    eventTypes: auth.eventTypes,
  };
}

// What the tests read back: every connect attempt as the service judged it, and every
// subscription message in the order it arrived. Bounded, and never holding a ticket.
function createRealtimeLog() {
  const connects = [];
  const subscriptions = [];
  const keep = (list, entry) => {
    list.push(entry);
    if (list.length > maxLoggedEntries) list.shift();
  };
  return {
    connect: (entry) => keep(connects, entry),
    subscription: (entry) => keep(subscriptions, entry),
    read: () => ({ connects: structuredClone(connects), subscriptions: structuredClone(subscriptions) }),
    reset() {
      connects.length = 0;
      subscriptions.length = 0;
    },
  };
}

// The Socket.IO endpoint of the event stream. Each connection is authenticated by a one-time
// ticket bound to a session and a team; events reach only sockets of their audience that asked
// for their type.
export function createSocketChannel({ state, clock, events, runs, log, pingIntervalMs }) {
  const engine = new EngineServer({
    pingInterval: pingIntervalMs,
    pingTimeout: 20_000,
    maxHttpBufferSize: 1_000_000,
    transports: ['polling', 'websocket'],
    allowUpgrades: true,
    cookie: false,
  });
  const io = new SocketServer({ serveClient: false, connectTimeout: 20_000 });
  io.bind(engine);

  const liveSockets = () => [...io.of('/').sockets.values()];
  const realtimeLog = createRealtimeLog();

  function send(socket, entry) {
    const { envelope, asText } = entry;
    socket.emit('sse:event', asText ? JSON.stringify(envelope) : envelope);
  }

  io.use((socket, next) => {
    const auth = socket.handshake.auth ?? {};
    const attempt = { ...describeAuth(auth), origin: socket.handshake.headers.origin ?? null };
    const refuse = (message, code) => {
      realtimeLog.connect({ ...attempt, ticketValid: code !== 'websocket_ticket_invalid', accepted: false, refusal: message });
      next(refusal(message, code));
    };
    const { record, refusal: reason } = consumeTicket(state, clock, auth.ticket);
    if (!record) {
      log.warn('realtime', `connection refused: ${reason}`);
      refuse(reason, 'websocket_ticket_invalid');
      return;
    }
    const session = findSessionById(state, record.sessionId);
    const problem = sessionProblem(state, clock, session);
    if (problem) {
      refuse('The service session of this ticket has ended', problem);
      return;
    }
    if (record.teamId && !membershipOf(state, record.teamId, record.userId)) {
      refuse('The ticket names a team this user no longer belongs to', 'team_forbidden');
      return;
    }
    realtimeLog.connect({ ...attempt, ticketValid: true, accepted: true, socketId: socket.id });
    socket.data = {
      sessionId: record.sessionId,
      userId: record.userId,
      teamId: record.teamId,
      subscriptions: new Set(eventTypeList(auth.eventTypes)),
      auth: describeAuth(auth),
    };
    next();
  });

  io.on('connection', (socket) => {
    const viewer = socket.data;
    log.info('realtime', `socket ${socket.id} connected for ${viewer.userId} in ${viewer.teamId ?? 'personal scope'}`);

    const after = resumeAfter(socket.handshake.auth?.lastEventId);
    if (after !== undefined && after <= events.newestId()) {
      for (const entry of events.after(after)) {
        if (audienceSees(entry.audience, viewer) && viewer.subscriptions.has(entry.envelope.type)) send(socket, entry);
      }
    }
    if (viewer.subscriptions.has('agent-status')) {
      for (const announcement of runs.announcementsFor(viewer)) {
        send(socket, { envelope: events.unretained('agent-status', announcement.scope, announcement.data) });
      }
    }

    socket.on('sse:subscribe', (types) => {
      realtimeLog.subscription({ socketId: socket.id, action: 'subscribe', types });
      for (const type of eventTypeList(types)) {
        if (viewer.subscriptions.size < maxEventTypes) viewer.subscriptions.add(type);
      }
    });
    socket.on('sse:unsubscribe', (types) => {
      realtimeLog.subscription({ socketId: socket.id, action: 'unsubscribe', types });
      for (const type of eventTypeList(types)) viewer.subscriptions.delete(type);
    });
    socket.on('disconnect', (reason) => log.info('realtime', `socket ${socket.id} disconnected: ${reason}`));
  });

  const stopListening = events.onPublish((entry) => {
    for (const socket of liveSockets()) {
      if (audienceSees(entry.audience, socket.data) && socket.data.subscriptions.has(entry.envelope.type)) {
        send(socket, entry);
      }
    }
  });

  return {
    handleRequest: (req, res) => engine.handleRequest(req, res),
    handleUpgrade: (req, socket, head) => engine.handleUpgrade(req, socket, head),
    // Closes the sockets for which `predicate(socket.data)` holds; answers how many.
    disconnectWhere(predicate) {
      let count = 0;
      for (const socket of liveSockets()) {
        if (predicate(socket.data)) {
          socket.disconnect(true);
          count += 1;
        }
      }
      return count;
    },
    // Sends `payload` as it is to every socket of the audience, whatever it subscribed to, and
    // keeps nothing for replay: for clients that must cope with envelopes no service should send.
    sendRaw(audience, payload) {
      let count = 0;
      for (const socket of liveSockets()) {
        if (audienceSees(audience, socket.data)) {
          socket.emit('sse:event', payload);
          count += 1;
        }
      }
      return count;
    },
    log: () => realtimeLog.read(),
    resetLog: () => realtimeLog.reset(),
    // Heartbeat values announced to the sockets that connect from now on.
    setPing({ intervalMs, timeoutMs }) {
      engine.opts.pingInterval = intervalMs;
      engine.opts.pingTimeout = timeoutMs;
    },
    describe() {
      return liveSockets().map((socket) => ({
        id: socket.id,
        transport: socket.conn.transport.name,
        sessionId: socket.data.sessionId,
        userId: socket.data.userId,
        teamId: socket.data.teamId,
        auth: socket.data.auth,
        subscriptions: [...socket.data.subscriptions].sort(),
      }));
    },
    close() {
      stopListening();
      return io.close();
    },
  };
}
