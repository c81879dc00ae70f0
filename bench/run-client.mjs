// Task run client benchmark: 10,000 mixed sequenced run events through the run client, fed
// directly and over the reference service's Socket.IO, and 100 older pages of events, each beside
// a baseline in the same process that only parses the same JSON. Prints name=value lines, each the
// median of 5 runs. Run with `scripts/bench run-client` (Node with --expose-gc).
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { heapUsed, mean, median, nowUs, percentile } from './lib/stats.mjs';
import { importWebModule, webRequire } from './lib/web-module.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const runs = 5;
const eventCount = 10_000;
const olderPages = 100;
const pageSize = 100;
const projectId = 'project-bench';
const taskId = 'task-bench';
const sessionId = 'thread-bench';

if (typeof globalThis.gc !== 'function') throw new Error('run with node --expose-gc (scripts/bench run-client)');

// Browser storage for the interface's registry, which the client's sign-in state reads.
const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
  removeItem: (key) => storage.delete(key),
  clear: () => storage.clear(),
};
globalThis.sessionStorage = globalThis.localStorage;
globalThis.window ??= globalThis;

async function loadRunClient() {
  const entry = `
    export { useTaskExecutionRunClient } from './app/composables/execution/useTaskExecutionRunClient'
    export { installServiceApi } from './app/utils/service-api'
    export { effectScope } from 'vue'
    export { createPinia, setActivePinia } from 'pinia'
  `;
  return importWebModule(entry, 'run-client', { define: { 'process.env.NODE_ENV': '"production"' } });
}

// What a run says while it works: agent text, tool calls, TODO moves and plain progress.
function mixedEvent(sequence) {
  const executionId = `ex-${Math.floor(sequence / 500)}`;
  switch (sequence % 10) {
    case 0: case 1: case 2: case 3:
      return { eventType: 'agent.output', metadata: { executionId, segment: sequence % 7, text: `Working through step ${sequence} of the plan, reading the files it names.` } };
    case 4: case 5: case 6:
      return { eventType: 'agent.tool_call', metadata: { executionId, toolCallId: `call-${sequence >> 1}`, name: 'read_file', status: sequence % 2 ? 'completed' : 'running', arguments: `{"path":"src/file-${sequence}.ts"}` } };
    case 7: case 8:
      return { eventType: 'todo.status_changed', metadata: { todoId: `todo-${sequence % 20}`, to: sequence % 3 ? 'in_progress' : 'completed' } };
    default:
      return { eventType: 'progress', metadata: { step: sequence } };
  }
}

function envelopes(runId) {
  const texts = [];
  for (let sequence = 1; sequence <= eventCount; sequence += 1) {
    const { eventType, metadata } = mixedEvent(sequence);
    texts.push(JSON.stringify({
      id: String(sequence),
      type: 'task-execution',
      scope: { projectId, sessionId },
      data: { projectId, sessionId, runId, sequence, eventType, data: metadata, timestamp: '2026-01-01T00:00:00.000Z' },
    }));
  }
  return texts;
}

const todos = Array.from({ length: 20 }, (_, index) => ({ id: `todo-${index}`, title: `TODO ${index}`, status: 'pending' }));

// A service client that answers from memory: the run, and event pages read from JSON text.
function memoryService(engine, runId, pageTexts = new Map()) {
  engine.installServiceApi({
    apiBase: 'http://127.0.0.1:1/api/v1',
    navigate: () => {},
    currentPath: () => '/',
    api: async (path, options = {}) => {
      if (path.endsWith('/task-execution')) return { run: { id: runId, projectId, roadmapTaskId: taskId, sessionId, status: 'running', todos } };
      if (path.endsWith('/usage')) return { promptTokens: 0, completionTokens: 0, totalTokens: 0 };
      if (path.endsWith('/events')) {
        const before = options.query?.beforeSequence;
        const text = pageTexts.get(before);
        return text ? JSON.parse(text) : { events: [], nextSequence: null };
      }
      throw new Error(`unexpected request ${path}`);
    },
  });
}

async function openClient(engine) {
  engine.setActivePinia(engine.createPinia());
  const scope = engine.effectScope();
  let receive = () => {};
  const client = scope.run(() => engine.useTaskExecutionRunClient({
    projectId, taskId, sessionId,
    subscribe: (handler) => { receive = handler; return () => {}; },
    subscribeUsage: () => () => {},
    connected: true,
  }));
  for (let turn = 0; turn < 100 && (client.loading.value || !client.run.value); turn += 1) await new Promise((done) => setTimeout(done, 1));
  if (!client.run.value) throw new Error('the run did not load');
  return { client, receive: (event) => receive(event), close: () => scope.stop() };
}

async function directFeed(engine, texts, runId) {
  memoryService(engine, runId);
  const opened = await openClient(engine);
  const times = new Float64Array(texts.length);
  const jsonBytes = texts.reduce((sum, text) => sum + text.length, 0);
  const before = heapUsed();
  for (let index = 0; index < texts.length; index += 1) {
    const start = nowUs();
    opened.receive(JSON.parse(texts[index]));
    times[index] = nowUs() - start;
  }
  const grown = heapUsed() - before;
  const applied = opened.client.events.value.length;
  opened.close();
  if (applied !== texts.length) throw new Error(`applied ${applied} of ${texts.length} events`);
  return {
    meanUs: mean(times),
    p99Us: percentile(times, 0.99),
    flatRatio: mean(times.subarray(texts.length - 1000)) / mean(times.subarray(0, 1000)),
    heapRatio: grown / jsonBytes,
  };
}

function parseBaseline(texts) {
  const times = new Float64Array(texts.length);
  const kept = [];
  for (let index = 0; index < texts.length; index += 1) {
    const start = nowUs();
    kept.push(JSON.parse(texts[index]).data);
    times[index] = nowUs() - start;
  }
  if (kept.length !== texts.length) throw new Error('the baseline read nothing');
  return { meanUs: mean(times), p99Us: percentile(times, 0.99) };
}

async function startService() {
  const { startDevservice } = await import(pathToFileURL(join(root, 'devservice/test/support/service_process.js')).href);
  const service = await startDevservice();
  await service.fixture('seed', { projects: [{ id: projectId, name: 'Bench', ownerId: 'user-demo' }] });
  const { token } = await service.fixture('session', { action: 'issue' });
  return { service, token };
}

async function socketFeed(engine, service, token, run) {
  const { io } = webRequire('socket.io-client');
  const runId = `run-socket-${run}`;
  await service.fixture('runs', { taskRuns: [{ id: runId, projectId, taskId, sessionId }] });
  const ticket = (await service.api('POST', '/auth/websocket-ticket', { body: {}, token })).body.ticket;
  const socket = io(service.origin, {
    path: '/api/v1/ws/events', auth: { ticket, eventTypes: ['task-execution'] }, reconnection: false, forceNew: true,
  });
  await new Promise((resolveConnect, rejectConnect) => {
    socket.once('connect', resolveConnect);
    socket.once('connect_error', rejectConnect);
  });
  memoryService(engine, runId);
  const opened = await openClient(engine);
  const times = [];
  let received = 0;
  const done = new Promise((resolveDone) => {
    socket.on('sse:event', (payload) => {
      const event = typeof payload === 'string' ? JSON.parse(payload) : payload;
      if (event.data?.runId !== runId) return;
      const start = nowUs();
      opened.receive(event);
      times.push(nowUs() - start);
      received += 1;
      if (received === eventCount) resolveDone();
    });
  });
  const events = Array.from({ length: eventCount }, (_, index) => ({ sequence: index + 1, ...mixedEvent(index + 1) }));
  const start = performance.now();
  // In chunks the service's request size allows; each chunk is published as it arrives.
  for (let first = 0; first < events.length; first += 1000) {
    await service.fixture('task-run-events', { runId, events: events.slice(first, first + 1000), live: true });
  }
  await done;
  const seconds = (performance.now() - start) / 1000;
  const applied = opened.client.events.value.length;
  opened.close();
  socket.close();
  if (applied !== eventCount) throw new Error(`the socket feed applied ${applied} events`);
  return {
    perSecond: eventCount / seconds, meanUs: mean(times), p99Us: percentile(times, 0.99),
    flatRatio: mean(times.slice(-1000)) / mean(times.slice(0, 1000)),
  };
}

// 100 older pages below a newest one, each the JSON text the service would send.
function olderPageTexts(runId) {
  const texts = new Map();
  const total = (olderPages + 1) * pageSize;
  for (let page = 0; page <= olderPages; page += 1) {
    const last = total - page * pageSize;
    const first = last - pageSize + 1;
    const events = [];
    for (let sequence = first; sequence <= last; sequence += 1) events.push({ sequence, ...mixedEvent(sequence), timestamp: '2026-01-01T00:00:00.000Z' });
    const before = page === 0 ? 9007199254740991 : last + 1;
    texts.set(before, JSON.stringify({ events, nextSequence: first > 1 ? first : null }));
  }
  return texts;
}

async function pagingRun(engine, run) {
  const runId = `run-pages-${run}`;
  const texts = olderPageTexts(runId);
  memoryService(engine, runId, texts);
  const opened = await openClient(engine);
  const start = performance.now();
  for (let page = 0; page < olderPages; page += 1) await opened.client.loadMoreEvents();
  const clientMs = performance.now() - start;
  const held = opened.client.events.value.length;
  opened.close();
  if (held !== (olderPages + 1) * pageSize) throw new Error(`held ${held} events after paging`);
  const ordered = [...texts.entries()].sort((a, b) => b[0] - a[0]).slice(1).map(([, text]) => text);
  const baselineStart = performance.now();
  const kept = [];
  for (const text of ordered) kept.unshift(...JSON.parse(text).events);
  const baselineMs = performance.now() - baselineStart;
  if (kept.length !== olderPages * pageSize) throw new Error('the paging baseline read nothing');
  return { clientMs, baselineMs };
}

const print = (name, value) => console.log(`${name}=${Number.isInteger(value) ? value : value.toFixed(3)}`);

async function main() {
  const engine = await loadRunClient();
  const texts = envelopes('run-direct');
  await directFeed(engine, texts, 'run-direct');
  parseBaseline(texts);

  const direct = [];
  const baselines = [];
  for (let run = 0; run < runs; run += 1) {
    direct.push(await directFeed(engine, texts, 'run-direct'));
    baselines.push(parseBaseline(texts));
  }
  print('direct_event_mean_us', median(direct.map((result) => result.meanUs)));
  print('direct_event_p99_us', median(direct.map((result) => result.p99Us)));
  print('baseline_event_mean_us', median(baselines.map((result) => result.meanUs)));
  print('baseline_event_p99_us', median(baselines.map((result) => result.p99Us)));
  print('flat_ratio', median(direct.map((result) => result.flatRatio)));
  print('heap_ratio', median(direct.map((result) => result.heapRatio)));

  const { service, token } = await startService();
  try {
    const socket = [];
    for (let run = 0; run < runs; run += 1) socket.push(await socketFeed(engine, service, token, run));
    print('socket_events_per_second', median(socket.map((result) => result.perSecond)));
    print('socket_event_mean_us', median(socket.map((result) => result.meanUs)));
    print('socket_event_p99_us', median(socket.map((result) => result.p99Us)));
    print('socket_flat_ratio', median(socket.map((result) => result.flatRatio)));
  } finally {
    await service.stop();
  }

  const paging = [];
  for (let run = 0; run < runs; run += 1) paging.push(await pagingRun(engine, run));
  print('older_pages_ms', median(paging.map((result) => result.clientMs)));
  print('older_pages_baseline_ms', median(paging.map((result) => result.baselineMs)));
  print('older_pages_ratio', median(paging.map((result) => result.clientMs / result.baselineMs)));
  process.exit(0);
}

await main();
