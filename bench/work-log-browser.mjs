// The work log of a thread in Chromium against the reference service: a thread whose agent made
// 10,000 work entries beside one of 100 (calls in groups of nine between lines of text). Opening until
// the work log is painted, DOM nodes, a live call until it is painted, and frame times while the
// wheel walks the long log. Prints name=value lines, medians of 3 runs.
// Run with `scripts/bench work-log` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { signedInWithModel, wheelWalkFrames } from './lib/browser-page.mjs';
import { median, percentile } from './lib/stats.mjs';

const runs = Number(process.env.QB_BENCH_RUNS ?? 3);
const project = 'project-demo-personal';
const sizes = { small: 100, large: 10_000 };
const appends = 15;
const wheelSteps = 80;
const tools = ['file_read', 'shell_execute', 'search_in_files', 'createTask', 'knowledge_store', 'mcp__maps__route'];
const round = (value, digits = 1) => Number(value.toFixed(digits));

// Every tenth entry is the agent's text; the others are calls that completed.
function researchEvents(count) {
  const events = [];
  for (let index = 1; index <= count; index += 1) {
    const createdAt = new Date(Date.UTC(2026, 11, 1) + index * 1000).toISOString();
    if (index % 10 === 0) {
      events.push({ type: 'agent.text', createdAt, metadata: { text: `Step ${index}: looked at the files.` } });
      continue;
    }
    const toolName = tools[index % tools.length];
    events.push({
      type: 'tool_call.completed', createdAt,
      metadata: { toolCallId: `call-${index}`, toolName, arguments: { filename: `src/file-${index}.ts`, command: `make test-${index}`, pattern: 'TODO' }, output: `ok ${index}` },
    });
  }
  return events;
}

async function seedThread(service, id, count) {
  await service.fixture('seed', { threads: [{ id, projectId: project, ownerId: 'user-demo', title: `Work ${count}`, messages: [] }] });
  const events = researchEvents(count);
  for (let start = 0; start < events.length; start += 2000) {
    await service.fixture('research-events', { sessionId: id, events: events.slice(start, start + 2000) });
  }
}

// Milliseconds from navigation start until the work log is painted with its last group drawn.
async function openThread(page, origin, id) {
  await page.goto(`${origin}/projects/${project}/threads/${id}`, { waitUntil: 'commit' });
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (;;) {
      const log = document.querySelector('[data-testid=work-log]');
      if (log && log.querySelector('[data-testid=work-text], [data-testid=work-call-group]')) {
        await frame();
        return performance.now();
      }
      await frame();
      if (performance.now() > 60_000) throw new Error('the work log was never painted');
    }
  });
}

const domNodes = (page) => page.evaluate(() => document.getElementsByTagName('*').length);

// What changes in the log when an entry is added: the height of its rows, and the elements drawn.
const logSignature = () => {
  const log = document.querySelector('[data-testid=work-log]');
  const rows = log?.querySelector('[data-testid=work-log-rows] > div');
  return `${rows?.style.height ?? ''}/${log?.getElementsByTagName('*').length ?? 0}`;
};

// A live call of the agent until the log has drawn it, `appends` times.
async function appendTimes(page, service, id) {
  const times = [];
  for (let index = 0; index < appends; index += 1) {
    const before = await page.evaluate(logSignature);
    const waiting = page.evaluate(async ([signature, was]) => {
      const read = new Function(`return (${signature})()`);
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const started = performance.now();
      while (read() === was) {
        await frame();
        if (performance.now() - started > 10_000) throw new Error('the live call was never drawn');
      }
      await frame();
      return Date.now();
    }, [logSignature.toString(), before]);
    waiting.catch(() => {});
    const started = Date.now();
    await service.fixture('emit', {
      type: 'research-event', userId: 'user-demo', scope: { sessionId: id, projectId: project },
      data: {
        id: `${id}-live-${index}`, sessionId: id, researchRunId: 'run-seeded', sequence: 100_000 + index, type: 'tool_call.started',
        createdAt: new Date(Date.UTC(2026, 11, 2) + index * 1000).toISOString(), metadata: { toolCallId: `live-${index}`, toolName: 'shell_execute', arguments: { command: `make live-${index}` } },
      },
    });
    times.push((await waiting) - started);
  }
  return times;
}

// Frame intervals while the wheel walks the log's rows down `steps` notches and back up.
function wheelWalk(page, steps) {
  return wheelWalkFrames(page, page.getByTestId('work-log-rows'), steps, { maxPointerY: 200 });
}

async function oneRun(server, service) {
  await service.reset();
  await seedThread(service, 'work-small', sizes.small);
  await seedThread(service, 'work-large', sizes.large);
  const { browser, page } = await signedInWithModel(server, service, { width: 1280, height: 900 });
  try {
    const openSmall = await openThread(page, server.origin, 'work-small');
    await page.waitForTimeout(500);
    const nodesSmall = await domNodes(page);
    const openLarge = await openThread(page, server.origin, 'work-large');
    await page.waitForTimeout(500);
    const nodesLarge = await domNodes(page);
    const frames = await wheelWalk(page, wheelSteps);
    const appended = await appendTimes(page, service, 'work-large');
    return {
      openFirst: openLarge,
      openRatio: openLarge / openSmall,
      nodesRatio: nodesLarge / nodesSmall,
      appendP95: percentile(appended, 0.95),
      scrollP95: percentile(frames, 0.95),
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
  console.log(`dom.nodes_ratio=${round(figure('nodesRatio'), 2)}`);
  console.log(`append.p95_ms=${round(figure('appendP95'))}`);
  console.log(`scroll.frame_p95_ms=${round(figure('scrollP95'))}`);
} finally {
  await service.stop();
  await server.close();
}
