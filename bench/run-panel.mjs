// Run panel benchmark, in Chromium against the reference service: a run of 10,000 events beside
// one of 100, and a diff of 20,000 lines beside one of 200, each the run of the one task of a
// thread's roadmap run, shown in the thread page's canvas. Opening the task's run from the canvas
// until the activity heading is painted; with every page loaded, opening "Earlier activity" and
// its DOM nodes; live events until their row is painted while the list is open; frame times while
// the wheel walks the list and the diff; opening a diff until its rows are painted.
// Prints name=value lines, medians of 3 runs.
// Run with `scripts/bench run-panel` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, signInAsNewUser, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { openThreadCanvas, seedThreadWithTaskRun } from '../tests/e2e/browser/harness/thread_run_view.js';
import { wheelWalkFrames } from './lib/browser-page.mjs';
import { median, percentile } from './lib/stats.mjs';

const runs = Number(process.env.QB_BENCH_RUNS ?? 3);
const trace = (text) => { if (process.env.QB_BENCH_TRACE) console.error(new Date().toISOString(), text); };
const project = 'project-demo-personal';
const sizes = { small: 100, large: 10_000 };
const diffLines = { small: 200, large: 20_000 };
const wheelSteps = Number(process.env.QB_BENCH_WHEEL_STEPS ?? 80);
const appends = 15;
const round = (value, digits = 1) => Number(value.toFixed(digits));
const start = Date.parse('2026-03-01T10:00:00.000Z');

function events(count) {
  return Array.from({ length: count }, (_, index) => {
    const kind = index % 4;
    const timestamp = new Date(start + index * 1000).toISOString();
    if (kind === 0) return { eventType: 'agent.tool_call', metadata: { label: `Read file src/module-${index}.ts` }, timestamp };
    if (kind === 1) return { eventType: 'todo.status_changed', metadata: { todoId: 't1', from: 'pending', to: 'in_progress' }, timestamp, durationMs: index };
    if (kind === 2) return { eventType: 'agent.output', metadata: { role: 'executor', text: `Looked at module ${index}.${index % 8 === 2 ? '\nIt holds the parser and its tests; the tests cover every rule.' : ''}` }, timestamp };
    return { eventType: 'checkpoint.progress', type: 'checkpoint.progress', metadata: { summary: `Checkpoint ${index}`, stage: 'execution', verdict: 'pending' }, timestamp };
  });
}

function diff(lines) {
  const body = Array.from({ length: lines }, (_, index) => (index % 6 === 0 ? `+const added${index} = compute(${index});` : index % 9 === 0 ? `-const removed${index} = old(${index});` : ` const same${index} = keep(${index});`));
  return ['diff --git a/src/big.ts b/src/big.ts', '--- a/src/big.ts', '+++ b/src/big.ts', `@@ -1,${lines} +1,${lines} @@`, ...body].join('\n');
}

const threadOf = (id) => ({ projectId: project, threadId: `thread-${id}`, taskId: `task-${id}`, runId: id, title: `Parse the ${id} input` });

async function seedRun(service, id, count, lines) {
  await service.fixture('runs', {
    taskRuns: [{ id, projectId: project, taskId: `task-${id}`, sessionId: `thread-${id}`, status: 'running', state: 'running', todos: [{ id: 't1', title: 'Parse', status: 'in_progress' }] }],
  });
  const all = events(count);
  for (let from = 0; from < all.length; from += 2000) await service.fixture('task-run-events', { runId: id, events: all.slice(from, from + 2000) });
  await service.fixture('run-changes', {
    runId: id,
    changes: { available: true, source: 'live', stacks: [], files: [{ path: 'src/big.ts', status: 'modified', byAgent: true }], notes: [] },
    diffs: { 'src/big.ts': diff(lines) },
  });
  await seedThreadWithTaskRun(service, threadOf(id));
}

// Milliseconds from the click that opens the task's run in the thread's canvas until the activity
// heading is painted.
async function openPanel(page, origin, id) {
  await openThreadCanvas(page, origin, threadOf(id));
  await page.waitForTimeout(300);
  return page.evaluate(async (title) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const row = [...document.querySelectorAll('[data-testid=thread-run-task]')].find((element) => element.textContent.includes(title));
    const started = performance.now();
    row.querySelector('button').click();
    for (;;) {
      await frame();
      if (document.querySelector('[data-testid=run-activity-heading]') && document.querySelector('[data-testid=run-activity-newest]')) {
        await frame();
        return performance.now() - started;
      }
    }
  }, threadOf(id).title);
}

// Opens "Earlier activity" and asks for older pages until there are none.
async function loadEveryPage(page, count) {
  await page.getByTestId('run-activity-earlier').click();
  await page.evaluate(async (total) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const started = performance.now();
    for (;;) {
      const button = document.querySelector('[data-testid=run-activity-load-older]');
      const loaded = document.querySelector('[data-testid=run-activity-earlier]')?.textContent ?? '';
      if (!button && loaded.includes(`(${total - 1})`)) return;
      if (button && !button.disabled) button.click();
      await frame();
      if (performance.now() - started > 120_000) throw new Error('older pages did not all come');
    }
  }, count);
  await page.getByTestId('run-activity-earlier').click();
}

// From the click on "Earlier activity" until its first rows are painted, and the DOM nodes then.
async function openEarlier(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const started = performance.now();
    document.querySelector('[data-testid=run-activity-earlier]').click();
    while (!document.querySelector('[data-testid=run-activity-rows] [data-testid=run-activity-entry]')) await frame();
    await frame();
    const ms = performance.now() - started;
    await frame();
    await frame();
    return { ms, nodes: document.getElementsByTagName('*').length };
  });
}

// A live event published by the service until the newest row shows it, `appends` times.
async function appendTimes(page, service, id) {
  const times = [];
  for (let index = 0; index < appends; index += 1) {
    const label = `Live call ${index} of ${id}`;
    const waiting = page.evaluate(async (wanted) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const started = performance.now();
      while (!document.querySelector('[data-testid=run-activity-newest]')?.textContent?.includes(wanted)) {
        await frame();
        if (performance.now() - started > 10_000) throw new Error(`event "${wanted}" was never painted`);
      }
      await frame();
      return Date.now();
    }, label);
    waiting.catch(() => {});
    const started = Date.now();
    await service.fixture('task-run-events', { runId: id, live: true, events: [{ eventType: 'agent.tool_call', metadata: { label } }] });
    times.push((await waiting) - started);
  }
  return times;
}

// Frame intervals while the wheel walks `steps` notches down the element and back up.
function wheelWalk(page, selector, steps) {
  return wheelWalkFrames(page, page.locator(selector).first(), steps, { maxPointerY: 200 });
}

// From the click on the changed file until the diff's rows are painted.
async function openDiff(page) {
  await page.getByTestId('run-changes-open').click();
  await page.getByTestId('run-changed-file').waitFor();
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const started = performance.now();
    document.querySelector('[data-testid=run-changed-file]').click();
    while (!document.querySelector('[data-testid=diff-row]')) await frame();
    await frame();
    return performance.now() - started;
  });
}

async function measureRun(page, server, service, id, count) {
  trace(`open ${id}`);
  const open = await openPanel(page, server.origin, id);
  await page.waitForTimeout(300);
  trace(`pages ${id}`);
  await loadEveryPage(page, count);
  await page.waitForTimeout(300);
  trace(`earlier ${id}`);
  const earlier = await openEarlier(page);
  trace(`append ${id}`);
  const appended = await appendTimes(page, service, id);
  trace(`scroll ${id}`);
  const listFrames = await wheelWalk(page, '[data-testid=run-activity-rows]', wheelSteps);
  trace(`diff ${id}`);
  const diffOpen = await openDiff(page);
  const diffFrames = await wheelWalk(page, '[data-testid=diff-rows]', wheelSteps);
  await page.keyboard.press('Escape');
  return { open, earlier, appended, listFrames, diffOpen, diffFrames };
}

async function oneRun(server, service) {
  await service.reset();
  await seedRun(service, 'small', sizes.small, diffLines.small);
  await seedRun(service, 'large', sizes.large, diffLines.large);
  const { browser, page } = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1280, height: 900 } });
  try {
    // The sign-in pop-up leaves the page in the background, where frames come once a second.
    await page.bringToFront();
    const small = await measureRun(page, server, service, 'small', sizes.small);
    const large = await measureRun(page, server, service, 'large', sizes.large);
    const appendP95 = percentile(large.appended, 0.95);
    return {
      openFirst: large.open,
      openRatio: large.open / small.open,
      earlierMs: large.earlier.ms,
      nodesRatio: large.earlier.nodes / small.earlier.nodes,
      appendP95,
      appendRatio: appendP95 / Math.max(1, percentile(small.appended, 0.95)),
      listScrollP95: percentile(large.listFrames, 0.95),
      diffScrollP95: percentile(large.diffFrames, 0.95),
      diffOpen: large.diffOpen,
      diffRatio: large.diffOpen / small.diffOpen,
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
  console.log(`earlier.open_ms=${round(figure('earlierMs'))}`);
  console.log(`dom.nodes_ratio=${round(figure('nodesRatio'), 2)}`);
  console.log(`append.p95_ms=${round(figure('appendP95'))}`);
  console.log(`append.ratio=${round(figure('appendRatio'), 2)}`);
  console.log(`scroll.frame_p95_ms=${round(Math.max(figure('listScrollP95'), figure('diffScrollP95')))}`);
  console.log(`scroll.list_frame_p95_ms=${round(figure('listScrollP95'))}`);
  console.log(`scroll.diff_frame_p95_ms=${round(figure('diffScrollP95'))}`);
  console.log(`diff.open_ms=${round(figure('diffOpen'))}`);
  console.log(`diff.ratio=${round(figure('diffRatio'), 2)}`);
} finally {
  await service.stop();
  await server.close();
}
