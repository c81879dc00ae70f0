// Thread engine benchmark: a burst of streamed-answer pieces through the thread's event filter and
// run-state handlers (in process and over real Socket.IO from the reference service), and a long
// thread of 5,000 stored messages. Prints name=value lines, each the median of 5 runs, with ratios
// against a baseline in the same process that parses the same envelopes into a plain string.
// Run with `scripts/bench thread-store` (Node with --expose-gc).
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { heapUsed, mean, median, nowUs, percentile } from './lib/stats.mjs';
import { importWebModule, webRequire } from './lib/web-module.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const runs = 5;
const burstSize = 10_000;
const longThreadSize = 5_000;
const sessionId = 'thread-bench';
const projectId = 'project-bench';

if (typeof globalThis.gc !== 'function') throw new Error('run with node --expose-gc (scripts/bench thread-store)');

// The interface's own modules, bundled once for Node.
async function loadThreadEngine() {
  const entry = `
    export { applyAssistantDelta, createAppliedDeltaSequences } from './app/utils/research/assistant-delta'
    export { isDeliveredToThread } from './app/utils/research/session-event-filter'
    export { toDisplayMessages } from './app/utils/research/display-messages'
    export { useResearchPanelState } from './app/composables/research/useResearchPanelState'
    export { useResearchRunState } from './app/composables/research/useResearchRunState'
    export { useResearchRunStatusCache } from './app/composables/research/useResearchRunStatusCache'
    export { useResearchConversation } from './app/composables/research/useResearchConversation'
    export { effectScope, ref, shallowRef } from 'vue'
  `;
  return importWebModule(entry, 'thread-engine', { define: { 'process.env.NODE_ENV': '"production"' } });
}

// About 20 characters of text per piece, as a streamed answer sends them.
function deltaEnvelopes(runId) {
  const texts = [];
  for (let sequence = 1; sequence <= burstSize; sequence += 1) {
    const delta = `piece ${String(sequence).padStart(5, '0')} of answer `;
    texts.push(JSON.stringify({
      id: String(sequence),
      type: 'research-assistant-delta',
      scope: { sessionId, projectId },
      data: { sessionId, projectId, researchRunId: runId, sequence, delta },
    }));
  }
  return texts;
}

// One open panel's run state, its handlers registered by type as the thread's event filter holds them.
function openRunState(engine) {
  const scope = engine.effectScope();
  const panel = scope.run(() => {
    const state = engine.useResearchPanelState({ sessionId, playTone: () => {} });
    const streamedAssistant = engine.shallowRef(null);
    const handlers = new Map();
    const filter = { onEvent: (type, handler) => (handlers.set(type, handler), () => handlers.delete(type)) };
    engine.useResearchRunState({
      state,
      projectId,
      streamedAssistant,
      storedMessageIds: () => new Set(),
      filter,
      reconnectGeneration: engine.ref(0),
      cache: engine.useResearchRunStatusCache(projectId, sessionId),
      store: { stopResearch: async () => ({ stopped: true }) },
      retryLastUserMessage: () => {},
      placeKey: () => 'bench',
    });
    return { state, streamedAssistant, handlers };
  });
  const target = { sessionId, projectId };
  return {
    ...panel,
    receive(event) {
      if (!engine.isDeliveredToThread(event, target)) return;
      panel.handlers.get(event.type)?.(event);
    },
    close: () => scope.stop(),
  };
}

function burstInProcess(engine, texts) {
  const panel = openRunState(engine);
  const times = new Float64Array(texts.length);
  const before = heapUsed();
  for (let index = 0; index < texts.length; index += 1) {
    const start = nowUs();
    panel.receive(JSON.parse(texts[index]));
    times[index] = nowUs() - start;
  }
  const grown = heapUsed() - before;
  const content = panel.streamedAssistant.value?.content ?? '';
  panel.close();
  if (content.length === 0) throw new Error('the burst produced no streamed answer');
  return {
    meanUs: mean(times),
    p99Us: percentile(times, 0.99),
    flatRatio: mean(times.subarray(texts.length - 1000)) / mean(times.subarray(0, 1000)),
    heapRatio: grown / content.length,
  };
}

function burstBaseline(texts) {
  const times = new Float64Array(texts.length);
  let text = '';
  const pieces = [];
  for (let index = 0; index < texts.length; index += 1) {
    const start = nowUs();
    const event = JSON.parse(texts[index]);
    text += event.data.delta;
    pieces.push(event.data.delta);
    times[index] = nowUs() - start;
  }
  if (text.length === 0 || pieces.length !== texts.length) throw new Error('the baseline read nothing');
  return { meanUs: mean(times), p99Us: percentile(times, 0.99) };
}

async function startService() {
  const { startDevservice } = await import(pathToFileURL(join(root, 'devservice/test/support/service_process.js')).href);
  const service = await startDevservice();
  await service.fixture('seed', { threads: [{ id: sessionId }] });
  const { token } = await service.fixture('session', { action: 'issue' });
  return { service, token };
}

async function socketBurst(engine, service, token, run) {
  const { io } = webRequire('socket.io-client');
  const ticket = (await service.api('POST', '/auth/websocket-ticket', { body: {}, token })).body.ticket;
  const socket = io(service.origin, {
    path: '/api/v1/ws/events', auth: { ticket, eventTypes: ['research-assistant-delta'] }, reconnection: false, forceNew: true,
  });
  await new Promise((resolveConnect, rejectConnect) => {
    socket.once('connect', resolveConnect);
    socket.once('connect_error', rejectConnect);
  });
  const panel = openRunState(engine);
  const researchRunId = `run-socket-${run}`;
  let received = 0;
  const done = new Promise((resolveDone) => {
    socket.on('sse:event', (payload) => {
      const event = typeof payload === 'string' ? JSON.parse(payload) : payload;
      if (event.data?.researchRunId !== researchRunId) return;
      panel.receive(event);
      received += 1;
      if (received === burstSize) resolveDone();
    });
  });
  const start = performance.now();
  await service.fixture('research-deltas', { sessionId, count: burstSize, researchRunId, text: 'streamed answer text' });
  await done;
  const seconds = (performance.now() - start) / 1000;
  const streamed = panel.streamedAssistant.value;
  panel.close();
  socket.close();
  if (streamed?.sequence !== burstSize) throw new Error(`the socket burst ended at sequence ${streamed?.sequence}`);
  return burstSize / seconds;
}

function longThreadMessages() {
  const messages = [];
  const start = Date.UTC(2026, 0, 1);
  for (let index = 0; index < longThreadSize; index += 1) {
    const role = index % 2 ? 'assistant' : 'user';
    const attachments = [];
    if (index % 50 === 1) attachments.push({ kind: 'research-change-set', changes: [{ id: `c${index}` }], changeSetId: `cs-${index}`, summary: { added: 1, updated: 0, removed: 0 } });
    if (index % 50 === 3) attachments.push({ kind: 'research-apply-result', proposalMessageId: `m${index - 2}`, appliedChangeIds: [`c${index - 2}`], conflictedChangeIds: [], pendingChangeIds: [] });
    if (index % 40 === 0) attachments.push({ kind: 'research-image', id: `img-${index}`, fileName: 'screen.png', bytes: 2048, width: 64, height: 48 });
    messages.push({
      id: `m${index}`, sessionId, role,
      content: `${role === 'user' ? 'Question' : 'Answer'} number ${index}: ${'text of the message '.repeat(6)}`,
      timestamp: new Date(start + index * 1000).toISOString(), attachments,
    });
  }
  return messages;
}

async function longThread(engine, json) {
  const stored = JSON.parse(json);
  const displayStart = performance.now();
  const shown = engine.toDisplayMessages(stored);
  const displayMs = performance.now() - displayStart;
  if (shown.length !== longThreadSize) throw new Error(`shown ${shown.length} messages`);

  const before = heapUsed();
  const scope = engine.effectScope();
  const conversation = scope.run(() => engine.useResearchConversation({
    sessionId, connected: false, getMessages: async () => JSON.parse(json),
  }));
  await conversation.loadSnapshot(sessionId);
  if (conversation.messages.value.length !== longThreadSize) throw new Error('the long thread did not load');
  const heldRatio = (heapUsed() - before) / json.length;

  const eventTimes = [];
  const last = Date.UTC(2026, 0, 1) + longThreadSize * 1000;
  for (let index = 0; index < 40; index += 1) {
    const replace = index % 2 === 1;
    const id = replace ? `m${longThreadSize - 1 - index}` : `live-${index}`;
    const event = { id, sessionId, role: 'assistant', content: `live ${index}`, timestamp: new Date(last + index * 1000).toISOString(), attachments: [] };
    const start = performance.now();
    conversation.applyMessageEvent(event);
    const count = conversation.messages.value.length;
    eventTimes.push(performance.now() - start);
    if (count < longThreadSize) throw new Error('the live event lost messages');
  }
  scope.stop();
  return { displayMs, eventMs: median(eventTimes), heldRatio };
}

const print = (name, value) => console.log(`${name}=${Number.isInteger(value) ? value : value.toFixed(3)}`);

async function main() {
  const engine = await loadThreadEngine();
  const texts = deltaEnvelopes('run-bench');
  burstInProcess(engine, texts);
  burstBaseline(texts);

  const bursts = [];
  const baselines = [];
  for (let run = 0; run < runs; run += 1) {
    bursts.push(burstInProcess(engine, texts));
    baselines.push(burstBaseline(texts));
  }
  const deltaMean = median(bursts.map((burst) => burst.meanUs));
  const baselineMean = median(baselines.map((burst) => burst.meanUs));
  print('delta.mean_us', deltaMean);
  print('delta.p99_us', median(bursts.map((burst) => burst.p99Us)));
  print('delta.flat_ratio', median(bursts.map((burst) => burst.flatRatio)));
  print('delta.heap_ratio', median(bursts.map((burst) => burst.heapRatio)));
  print('delta.baseline_mean_us', baselineMean);
  print('delta.baseline_p99_us', median(baselines.map((burst) => burst.p99Us)));
  print('delta.mean_ratio_to_baseline', deltaMean / baselineMean);

  const { service, token } = await startService();
  try {
    await socketBurst(engine, service, token, 'warm');
    const rates = [];
    for (let run = 0; run < runs; run += 1) rates.push(await socketBurst(engine, service, token, run));
    print('socket.events_per_s', Math.round(median(rates)));
  } finally {
    await service.stop();
  }

  const json = JSON.stringify(longThreadMessages());
  await longThread(engine, json);
  const threads = [];
  for (let run = 0; run < runs; run += 1) threads.push(await longThread(engine, json));
  const baselineParse = [];
  for (let run = 0; run < runs; run += 1) {
    const start = performance.now();
    JSON.parse(json);
    baselineParse.push(performance.now() - start);
  }
  const displayMs = median(threads.map((thread) => thread.displayMs));
  const parseMs = median(baselineParse);
  print('thread5000.display_ms', displayMs);
  print('thread5000.event_ms', median(threads.map((thread) => thread.eventMs)));
  print('thread5000.heap_ratio', median(threads.map((thread) => thread.heldRatio)));
  print('thread5000.baseline_parse_ms', parseMs);
  print('thread5000.display_ratio_to_baseline', displayMs / parseMs);
}

await main();
