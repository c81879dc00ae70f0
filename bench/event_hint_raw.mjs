// The baseline of bench/event_hint: a bare socket.io-client on the reference service's event stream,
// signed in with its own ticket like the program's native stream.
//   node event_hint_raw.mjs ORIGIN TOKEN TEAM EVENT_TYPE
// Prints "ready" once connected. Each line "report" on standard input prints the envelopes received
// since the last report as JSON [[id, arrival ms since the epoch], ...].
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';

const require = createRequire(new URL('../devservice/package.json', import.meta.url));
const { io } = require('socket.io-client');

const [origin, token, team, eventType] = process.argv.slice(2);
const answer = await fetch(`${origin}/api/v1/auth/websocket-ticket`, {
  method: 'POST',
  headers: { Authorization: `Bearer ${token}`, 'X-Quorbital-Team-Id': team, 'Content-Type': 'application/json' },
  body: '{}',
});
if (!answer.ok) throw new Error(`the ticket request answered ${answer.status}`);
const { ticket } = await answer.json();

let arrivals = [];
const socket = io(origin, {
  path: '/api/v1/ws/events',
  transports: ['websocket'],
  auth: { ticket, eventTypes: [eventType] },
  reconnection: false,
  forceNew: true,
});
socket.on('sse:event', (payload) => {
  const envelope = typeof payload === 'string' ? JSON.parse(payload) : payload;
  arrivals.push([envelope.id, Date.now()]);
});
socket.once('connect', () => console.log('ready'));
socket.once('connect_error', (error) => {
  console.error(`the event stream refused the socket: ${error.message}`);
  process.exit(1);
});

for await (const line of createInterface({ input: process.stdin })) {
  if (line.trim() !== 'report') continue;
  console.log(JSON.stringify(arrivals));
  arrivals = [];
}
socket.close();
