// Conversation panel benchmark, in Chromium against the reference service: a thread of 5,000
// messages beside one of 50 (the fixed mix of prose, code, lists and tables). Opening until the
// newest message is painted at the bottom, one older page until the view is back in place, frame
// times while the wheel walks the thread up and down, heap growth over the JSON of the older pages the list
// takes in once its code has run, DOM nodes, a new message painted, and frames while an answer streams at
// 30 pieces a second.
// Prints name=value lines, medians of 3 runs.
// Run with `scripts/bench thread-render` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { signedInWithModel, startFrameRecording, stopFrameRecording, wheelWalkFrames } from './lib/browser-page.mjs';
import { median, percentile } from './lib/stats.mjs';

const runs = Number(process.env.QB_BENCH_RUNS ?? 3);
const trace = (text) => { if (process.env.QB_BENCH_TRACE) console.error(new Date().toISOString(), text); };
const project = 'project-demo-personal';
const sizes = { small: 50, large: 5000 };
const wheelSteps = Number(process.env.QB_BENCH_WHEEL_STEPS ?? 120);
const warmPages = 2;
const measuredPages = 5;
const appends = 15;
const streamSeconds = 10;
const streamRate = 30;

const round = (value, digits = 1) => Number(value.toFixed(digits));

async function seedThread(service, id, count) {
  await service.fixture('seed', { threads: [{ id, projectId: project, ownerId: 'user-demo', title: `Bench ${count}` }] });
  await service.fixture('thread-messages', { sessionId: id, count });
}

const lastId = (id, count) => `${id}-m${String(count - 1).padStart(5, '0')}`;

// Milliseconds from navigation start until the newest message is painted at the bottom of the list.
async function openThread(page, origin, id, count) {
  await page.goto(`${origin}/projects/${project}/threads/${id}`, { waitUntil: 'commit' });
  return page.evaluate(async (newest) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (;;) {
      const list = document.querySelector('[data-testid=thread-messages]');
      const card = list?.querySelector(`[data-message-id="${newest}"]`);
      if (card && list.scrollHeight - list.scrollTop - list.clientHeight <= 32) {
        await frame();
        return performance.now();
      }
      await frame();
    }
  }, lastId(id, count));
}

// One older page: from the scroll that asks for it until the first visible message is back in place.
// The page answers 200 ms late, so the view is read before it arrives.
async function loadOlderPage(page, service, id) {
  await service.fixture('delay', { method: 'GET', path: `/api/v1/chat/sessions/${id}/messages*`, ms: 200 });
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const list = document.querySelector('[data-testid=thread-messages]');
    const visibleFirst = () => [...list.querySelectorAll('[data-message-id]')]
      .find((card) => card.getBoundingClientRect().bottom > list.getBoundingClientRect().top + 40);
    const height = list.scrollHeight;
    const started = performance.now();
    list.scrollTop = 0;
    await frame();
    await frame();
    const anchorId = visibleFirst().dataset.messageId;
    // Found again each time: a row drawn anew after the page came is another element.
    const offset = () => list.querySelector(`[data-message-id="${anchorId}"]`).getBoundingClientRect().top - list.getBoundingClientRect().top;
    const before = offset();
    while (list.scrollHeight === height) {
      await frame();
      if (performance.now() - started > 10_000) throw new Error('no older page came');
    }
    // Settled once the measured rows stop changing the height for five frames.
    let steady = 0;
    let last = list.scrollHeight;
    while (steady < 5) {
      await frame();
      steady = list.scrollHeight === last ? steady + 1 : 0;
      last = list.scrollHeight;
    }
    return { ms: performance.now() - started, drift: Math.abs(offset() - before) };
  });
}

// `count` older pages, each asked for by scrolling to the top of the list and waited for until the
// measured rows stop changing the height.
function loadOlderPages(page, count) {
  return page.evaluate(async (pages) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const list = document.querySelector('[data-testid=thread-messages]');
    for (let loaded = 0; loaded < pages; loaded += 1) {
      const height = list.scrollHeight;
      const started = performance.now();
      list.scrollTop = 0;
      while (list.scrollHeight === height) {
        await frame();
        if (performance.now() - started > 10_000) throw new Error('no older page came');
      }
      let steady = 0;
      let last = list.scrollHeight;
      while (steady < 5) {
        await frame();
        steady = list.scrollHeight === last ? steady + 1 : 0;
        last = list.scrollHeight;
      }
    }
  }, count);
}

// Frame intervals while the wheel walks up `steps` notches and back down.
function wheelWalk(page, steps) {
  return wheelWalkFrames(page, page.locator('[data-testid=thread-messages]'), steps, { firstDelta: -400 });
}

async function heapUsed(session) {
  await session.send('HeapProfiler.collectGarbage');
  await session.send('HeapProfiler.collectGarbage');
  return (await session.send('Runtime.getHeapUsage')).usedSize;
}

const domNodes = (page) => page.evaluate(() => document.getElementsByTagName('*').length);

// A new message sent by the service until it is painted, `appends` times.
async function appendTimes(page, service, id) {
  await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const list = document.querySelector('[data-testid=thread-messages]');
    for (let round = 0; round < 10; round += 1) {
      list.scrollTop = list.scrollHeight;
      await frame();
    }
  });
  const times = [];
  for (let index = 0; index < appends; index += 1) {
    const messageId = `${id}-append-${index}`;
    const waiting = page.evaluate(async (wanted) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const started = performance.now();
      while (!document.querySelector(`[data-message-id="${wanted}"]`)) {
        await frame();
        if (performance.now() - started > 10_000) throw new Error(`message ${wanted} was never painted`);
      }
      await frame();
      return Date.now();
    }, messageId);
    waiting.catch(() => {});
    const started = Date.now();
    await service.fixture('emit', {
      type: 'message', userId: 'user-demo', scope: { sessionId: id, projectId: project },
      data: { id: messageId, sessionId: id, role: 'assistant', content: `Appended answer ${index} with **bold** text.`, timestamp: new Date().toISOString(), attachments: [] },
    });
    times.push((await waiting) - started);
  }
  return times;
}

// Frame intervals while an answer streams at 30 pieces a second for 10 seconds.
async function streamFrames(page, service, id) {
  await startFrameRecording(page);
  const total = streamSeconds * streamRate;
  const started = Date.now();
  for (let sequence = 1; sequence <= total; sequence += 1) {
    await service.fixture('emit', {
      type: 'research-assistant-delta', userId: 'user-demo', scope: { sessionId: id, projectId: project },
      data: { sessionId: id, projectId: project, researchRunId: 'run-bench', sequence, delta: `piece ${sequence} of the streamed answer, ` },
    });
    const due = started + (sequence * 1000) / streamRate;
    const wait = due - Date.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  }
  await page.getByTestId('streamed-answer').waitFor();
  return stopFrameRecording(page);
}

async function oneRun(server, service) {
  await service.reset();
  await seedThread(service, 'bench-small', sizes.small);
  await seedThread(service, 'bench-large', sizes.large);
  const { browser, page } = await signedInWithModel(server, service, { width: 1280, height: 900 });
  try {
    const session = await page.context().newCDPSession(page);
    let messageBytes = 0;
    page.on('response', async (response) => {
      if (!/\/chat\/sessions\/bench-large\/messages/.test(response.url())) return;
      messageBytes += (await response.body().catch(() => Buffer.alloc(0))).length;
    });

    trace('open small');
    const openSmall = await openThread(page, server.origin, 'bench-small', sizes.small);
    await page.waitForTimeout(500);
    const nodesSmall = await domNodes(page);

    trace('open large');
    const openLarge = await openThread(page, server.origin, 'bench-large', sizes.large);
    await page.waitForTimeout(500);
    const nodesLarge = await domNodes(page);
    trace('older');
    const older = await loadOlderPage(page, service, 'bench-large');
    trace('wheel');
    const frames = await wheelWalk(page, wheelSteps);
    // Heap growth while the list takes in further older pages, against the JSON of those pages.
    // Paging, measuring and drawing rows have run (and been compiled) on the pages before, and no
    // walk mounts and drops rows meanwhile, so what grows is what the messages hold.
    trace('memory');
    await loadOlderPages(page, warmPages);
    const heapBefore = await heapUsed(session);
    const bytesBefore = messageBytes;
    await loadOlderPages(page, measuredPages);
    const heapAfter = await heapUsed(session);
    const pageBytes = messageBytes - bytesBefore;
    trace(`heap ${heapBefore} → ${heapAfter}, messages JSON ${pageBytes}`);
    trace('append');
    const appended = await appendTimes(page, service, 'bench-large');
    trace('stream');
    const streamed = await streamFrames(page, service, 'bench-large');

    return {
      openFirst: openLarge,
      openRatio: openLarge / openSmall,
      olderMs: older.ms,
      olderDrift: older.drift,
      scrollP95: percentile(frames, 0.95),
      scrollP99: percentile(frames, 0.99),
      longFrames: (100 * frames.filter((duration) => duration > 50).length) / frames.length,
      heapRatio: Math.max(0, heapAfter - heapBefore) / Math.max(1, pageBytes),
      nodesRatio: nodesLarge / nodesSmall,
      appendP50: percentile(appended, 0.5),
      streamP95: percentile(streamed, 0.95),
    };
  } finally {
    await browser.close();
  }
}

assertBuiltInterface();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
try {
  const results = [];
  for (let run = 0; run < runs; run += 1) results.push(await oneRun(server, service));
  const figure = (key) => median(results.map((result) => result[key]));
  console.log(`open.first_ms=${round(figure('openFirst'))}`);
  console.log(`open.ratio=${round(figure('openRatio'), 2)}`);
  console.log(`older.page_ms=${round(figure('olderMs'))}`);
  console.log(`older.anchor_drift_px=${round(figure('olderDrift'), 1)}`);
  console.log(`scroll.frame_p95_ms=${round(figure('scrollP95'))}`);
  console.log(`scroll.frame_p99_ms=${round(figure('scrollP99'))}`);
  console.log(`scroll.long_frames_pct=${round(figure('longFrames'), 2)}`);
  console.log(`mem.heap_ratio=${round(figure('heapRatio'), 2)}`);
  console.log(`dom.nodes_ratio=${round(figure('nodesRatio'), 2)}`);
  console.log(`append.p50_ms=${round(figure('appendP50'))}`);
  console.log(`stream.frame_p95_ms=${round(figure('streamP95'))}`);
} finally {
  await service.stop();
  await server.close();
}
