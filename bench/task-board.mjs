// Task board benchmark: a project of 5,000 board tasks (each with a run that reports its usage)
// beside one of 100, in the same run. In Chromium against the reference service: going to the board
// until the first cards are painted and until every page of tasks is in, a drop until the card is
// painted in its new column (p95), a "task:updated" until its new title is painted (p95), and the
// page's DOM nodes. In Node: building the work timeline of 10,000 entries beside 1,000.
// Prints name=value lines, medians of 3 runs. Run with `scripts/bench task-board` (needs the built
// interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, signInAsNewUser, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { importWebModule } from './lib/web-module.mjs';
import { median, nowUs, percentile } from './lib/stats.mjs';

const runs = 3;
const samples = 5;
const bigProject = 'project-demo-personal';
const smallProject = 'project-board-small';
// The plan fixture cycles its steps through five statuses; one in five is "backlog", which the
// board leaves out, so 6,250 steps put 5,000 tasks on the board.
const boardShare = 4 / 5;
const sizes = { big: 5000, small: 100 };

async function api(service, token, method, path, body) {
  const answer = await fetch(`${service.endpoint}${path}`, {
    method, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, ...(body ? { body: JSON.stringify(body) } : {}),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status}`);
  return answer.json();
}

async function taskIdsOf(service, token, projectId) {
  const ids = [];
  for (let page = 1; ; page += 1) {
    const answer = await api(service, token, 'GET', `/tasks?projectId=${projectId}&page=${page}&pageSize=100`);
    ids.push(...answer.data.map((task) => task.id));
    if (answer.data.length === 0 || ids.length >= answer.total) return ids;
  }
}

// The steps, then one finished run per step with its usage, so every card shows progress and usage.
async function seedBoard(service, token, projectId, boardTasks) {
  const steps = Math.round(boardTasks / boardShare);
  await service.fixture('plan', {
    projectId, specifications: [{ id: `${projectId}-target`, title: 'Board target', phases: [{ id: `${projectId}-phase`, title: 'Phase', steps }] }],
  });
  const ids = await taskIdsOf(service, token, projectId);
  for (let from = 0; from < ids.length; from += 1000) {
    await service.fixture('runs', {
      taskRuns: ids.slice(from, from + 1000).map((taskId, index) => ({
        id: `run-${taskId}`, projectId, taskId, state: 'done', status: 'completed',
        usage: { totalTokens: 1000 + ((from + index) * 37) % 200_000, costUsd: 0.01, costSource: 'provider' },
      })),
    });
  }
}

// From the projects list to the board inside the application (its router, as a link would): the
// first card of this project painted, and every board task counted in the columns.
async function timeOpening(page, origin, projectId, expected) {
  await page.goto(`${origin}/projects`);
  await page.waitForFunction(() => !!document.querySelector('#__nuxt')?.__vue_app__ && document.readyState === 'complete');
  await page.waitForTimeout(500);
  return page.evaluate(async ([id, wanted]) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const router = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router;
    const ours = () => document.querySelector(`[data-testid=kanban-card] a[href*="/projects/${id}/"]`);
    const counted = () => [...document.querySelectorAll('[data-testid=kanban-column-count]')].reduce((sum, badge) => sum + Number(badge.textContent.trim()), 0);
    const started = performance.now();
    void router.push(`/projects/${id}/tasks/kanban`);
    let firstCard = null;
    for (;;) {
      if (firstCard === null && ours()) firstCard = performance.now() - started;
      if (firstCard !== null && ours() && counted() === wanted) return { firstCard, allIn: performance.now() - started };
      if (performance.now() - started > 60_000) throw new Error(`the board showed ${counted()} of ${wanted} tasks`);
      await frame();
    }
  }, [projectId, expected]);
}

// Drops the first card of one column on another until it is painted there. The first card of
// "To Do" goes to "In Progress" and back, so it stays at the top of either and every run moves the
// same card.
function timeDrop(page, from, to) {
  return page.evaluate(async ([fromStatus, toStatus]) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const column = (status) => document.querySelector(`[data-testid=kanban-column][data-column=${status}]`);
    const card = column(fromStatus).querySelector('[data-testid=kanban-card]');
    const id = card.getAttribute('data-task-id');
    const data = new DataTransfer();
    data.setData('text/plain', id);
    const started = performance.now();
    column(toStatus).dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    while (!column(toStatus).querySelector(`[data-task-id="${CSS.escape(id)}"]`)) {
      await frame();
      if (performance.now() - started > 10_000) throw new Error('the dropped card never showed in its new column');
    }
    return performance.now() - started;
  }, [from, to]);
}

// A drop timed until painted, then the service's answer and its event let in before the next move.
async function droppedAndAnswered(page, from, to) {
  const answered = page.waitForResponse((response) => response.request().method() === 'PATCH' && response.url().includes('/status'));
  const ms = await timeDrop(page, from, to);
  await answered;
  await page.waitForTimeout(150);
  return ms;
}

// Renames the first card of "Done" through the service's "task:updated" until the new title is
// painted; the clock is the wall clock on both sides.
async function timeUpdate(page, service, projectId, round) {
  const id = await page.locator('[data-testid=kanban-column][data-column=done] [data-testid=kanban-card]').first().getAttribute('data-task-id');
  const title = `Renamed ${round}`;
  const painted = page.evaluate(async ([taskId, wanted]) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const started = performance.now();
    while (!document.querySelector(`[data-task-id="${CSS.escape(taskId)}"]`)?.textContent.includes(wanted)) {
      await frame();
      if (performance.now() - started > 10_000) throw new Error('the new title never showed');
    }
    return Date.now();
  }, [id, title]);
  const sent = Date.now();
  await service.fixture('task', { projectId, id, title });
  return (await painted) - sent;
}

// Waits until the page hears the service's task events: a rename sent again until it is painted.
async function untilLive(page, service, projectId) {
  const id = await page.locator('[data-testid=kanban-column][data-column=done] [data-testid=kanban-card]').first().getAttribute('data-task-id');
  for (let attempt = 1; ; attempt += 1) {
    const title = `Listening ${attempt}`;
    await service.fixture('task', { projectId, id, title });
    try {
      await page.locator(`[data-task-id="${id}"]`, { hasText: title }).waitFor({ timeout: 2000 });
      return;
    } catch (failure) {
      if (attempt >= 30) throw failure;
    }
  }
}

const domNodes = (page) => page.evaluate(() => document.querySelectorAll('*').length);

async function browserFigures(server, service) {
  await service.fixture('seed', { projects: [{ id: smallProject, name: 'Small board', ownerId: 'user-demo' }] });
  const { browser, page, token } = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1400, height: 900 } });
  const figures = Object.fromEntries(['firstBig', 'firstSmall', 'allBig', 'allSmall', 'dropBig', 'dropSmall', 'updateBig', 'updateSmall', 'nodesBig', 'nodesSmall'].map((name) => [name, []]));
  try {
    await page.bringToFront();
    await seedBoard(service, token, bigProject, sizes.big);
    await seedBoard(service, token, smallProject, sizes.small);
    let round = 0;
    for (let run = 0; run < runs; run += 1) {
      for (const [projectId, size, suffix] of [[bigProject, sizes.big, 'Big'], [smallProject, sizes.small, 'Small']]) {
        const opened = await timeOpening(page, server.origin, projectId, size);
        figures[`first${suffix}`].push(opened.firstCard);
        figures[`all${suffix}`].push(opened.allIn);
        figures[`nodes${suffix}`].push(await domNodes(page));
        await untilLive(page, service, projectId);
        const drops = [];
        const updates = [];
        for (let index = 0; index < samples; index += 1) {
          for (const [from, to] of [['todo', 'in_progress'], ['in_progress', 'todo']]) drops.push(await droppedAndAnswered(page, from, to));
          updates.push(await timeUpdate(page, service, projectId, (round += 1)));
        }
        figures[`drop${suffix}`].push(percentile(drops, 0.95));
        figures[`update${suffix}`].push(percentile(updates, 0.95));
      }
    }
  } finally {
    await browser.close();
  }
  return Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
}

// Work entries of a long piece of work: texts, commands, JSON results and calls, some repeating.
function workEntries(count) {
  const start = Date.parse('2026-01-01T00:00:00Z');
  return Array.from({ length: count }, (_, index) => {
    const at = new Date(start + index * 1000).toISOString();
    switch (index % 10) {
      case 0: return { id: `e${index}`, at, kind: 'text', text: `Step ${index}: reading **the code** next.` };
      case 1: return { id: `e${index}`, at, kind: 'text', text: '{"status": "partial", "summary": "Half of it works", "gaps": "the rest"}' };
      case 2: return { id: `e${index}`, at, kind: 'command', verb: 'steer', by: 'planner', text: 'Keep going' };
      default: return {
        id: `e${index}`, callId: `call-${index}`, at, kind: 'call', name: index % 7 === 0 ? 'file_write' : 'file_read', status: 'completed',
        arguments: JSON.stringify({ path: `src/file-${index % 4}.ts` }), result: 'ok',
      };
    }
  });
}

async function timelineFigures() {
  const { buildWorkTimeline } = await importWebModule(`export { buildWorkTimeline } from './app/utils/jobs/work-timeline'`, 'work-timeline');
  const job = { id: 'job', kind: 'do', state: 'running', startedAt: '2026-01-01T00:00:00Z', actor: { model: 'model' } };
  // Each build timed alone after a collection, so the garbage of one build is not paid by the next.
  const build = (entries) => {
    const repeats = entries.length >= 10_000 ? 20 : 200;
    const samples = [];
    for (let repeat = 0; repeat < repeats; repeat += 1) {
      globalThis.gc?.();
      const started = nowUs();
      buildWorkTimeline(job, entries, { foldRepeats: true, show: 'everything' });
      samples.push((nowUs() - started) / 1000);
    }
    return median(samples);
  };
  const big = workEntries(10_000);
  const small = workEntries(1_000);
  build(big);
  build(small);
  const figures = { big: [], small: [] };
  for (let run = 0; run < runs; run += 1) {
    figures.big.push(build(big));
    figures.small.push(build(small));
  }
  return { big: median(figures.big), small: median(figures.small) };
}

assertBuiltInterface();
const timeline = await timelineFigures();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
let board;
try {
  board = await browserFigures(server, service);
} finally {
  await service.stop();
  await server.close();
}

console.log(`board_first_cards_ms_5000_tasks=${board.firstBig.toFixed(1)}`);
console.log(`board_first_cards_ms_100_tasks=${board.firstSmall.toFixed(1)}`);
console.log(`board_first_cards_ratio=${(board.firstBig / board.firstSmall).toFixed(2)}`);
console.log(`board_all_pages_ms_5000_tasks=${board.allBig.toFixed(1)}`);
console.log(`board_all_pages_ms_100_tasks=${board.allSmall.toFixed(1)}`);
console.log(`drop_painted_p95_ms_5000_tasks=${board.dropBig.toFixed(1)}`);
console.log(`drop_painted_p95_ms_100_tasks=${board.dropSmall.toFixed(1)}`);
console.log(`drop_painted_p95_ratio=${(board.dropBig / board.dropSmall).toFixed(2)}`);
console.log(`task_updated_painted_p95_ms_5000_tasks=${board.updateBig.toFixed(1)}`);
console.log(`task_updated_painted_p95_ms_100_tasks=${board.updateSmall.toFixed(1)}`);
console.log(`dom_nodes_5000_tasks=${board.nodesBig}`);
console.log(`dom_nodes_100_tasks=${board.nodesSmall}`);
console.log(`dom_nodes_ratio=${(board.nodesBig / board.nodesSmall).toFixed(2)}`);
console.log(`work_timeline_ms_10000_entries=${timeline.big.toFixed(2)}`);
console.log(`work_timeline_ms_1000_entries=${timeline.small.toFixed(2)}`);
console.log(`work_timeline_ratio=${(timeline.big / timeline.small).toFixed(2)}`);
