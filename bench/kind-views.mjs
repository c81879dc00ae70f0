// Kind views benchmark: one kind with 10,000 notes (year, a five-option status, a parent in a tree,
// a text) beside the same kind with 100, in the same run, in Chromium on the built interface against
// the reference service. Figures: (a) loading the notes (100 pages) into the page's notes store
// through the interface's own reading of a project's notes, beside a plain fetch of the same pages
// one after another (opening the kind page, which adds the route change and the first drawing, is
// printed beside it as `open_ms`); (b) switching to each mode until its first painted frame; (c) scrolling
// the table "All" and a list with 2,000 shown: p95 frame interval and the most row elements drawn;
// (d) a keystroke in the Ideas search until painted, p95; (e) the heap the page holds for the
// notes beside their JSON size. Prints name=value lines, medians of 3 runs. Run with
// `scripts/bench kind-views` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, localProfileId, signInAsNewUser, storedToken, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { wheelWalkFrames } from './lib/browser-page.mjs';
import { median, percentile } from './lib/stats.mjs';

const runs = 3;
const keystrokes = 12;
const bigProject = 'project-demo-personal';
const smallProject = 'project-kind-small';
const modes = [
  { view: 'all', name: 'table_all', ready: '[data-testid=note-table] [data-note-row]' },
  { view: 'board', name: 'board', ready: '[data-testid=board-column] [data-note-row]' },
  { view: 'timeline', name: 'timeline', ready: '[data-testid=note-timeline] [data-note-row]' },
  { view: 'master', name: 'master', ready: '[data-testid=note-master-list] [data-note-row]' },
  { view: 'list', name: 'list', ready: '[data-testid=note-rows] [data-note-row]' },
];
const kind = (projectId) => ({
  projectId,
  name: 'plot',
  label: 'Plot',
  fields: [
    { key: 'year', label: 'Year', type: 'year' },
    { key: 'status', label: 'Status', type: 'choice', options: ['Idea', 'Draft', 'Written', 'Edited', 'Cut'] },
    { key: 'parent', label: 'Parent', type: 'link', to: 'plot' },
    { key: 'text', label: 'Text', type: 'text' },
  ],
  views: [
    { id: 'list', name: 'List', mode: 'list', bar: { order: 1 } },
    { id: 'all', name: 'All', mode: 'table', bar: { order: 2 } },
    { id: 'board', name: 'Board', mode: 'board', groupField: 'status', bar: { order: 3 } },
    { id: 'timeline', name: 'Timeline', mode: 'timeline', timeField: 'year', bar: { order: 4 } },
    { id: 'master', name: 'Master', mode: 'master', treeField: 'parent', bar: { order: 5 } },
  ],
  defaultView: 'list',
});

// A click on the rail entry of a view until the mode's rows are painted, timed inside the page.
function timeRailClick(page, viewId, ready) {
  return page.evaluate(async ({ viewId, ready }) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const link = document.querySelector(`[data-rail-entry="kind:plot|${viewId}"]`);
    if (!link) throw new Error(`no rail entry for ${viewId}`);
    const started = performance.now();
    link.click();
    while (!document.querySelector(ready) || !location.search.includes(`view=${viewId}`)) {
      await frame();
      if (performance.now() - started > 60_000) throw new Error(`${viewId} never showed`);
    }
    await frame();
    return performance.now() - started;
  }, { viewId, ready });
}

// The notes read into the page as the kind page reads them: the notes store's reading of every
// page of the project, timed inside the page until the whole list is in hand.
function timeStoreLoad(page, projectId) {
  return page.evaluate(async (projectId) => {
    const knowledge = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia._s.get('knowledge');
    const started = performance.now();
    const notes = await knowledge.fetchAllEntries(projectId, true);
    const ms = performance.now() - started;
    return { ms, count: notes.length };
  }, projectId);
}

// The same 100-note pages read with fetch alone, with the bytes they carry.
function timePlainFetch(page, endpoint, token, projectId) {
  return page.evaluate(async ({ endpoint, token, projectId }) => {
    const started = performance.now();
    let bytes = 0;
    for (let pageNumber = 1; ; pageNumber += 1) {
      const answer = await fetch(`${endpoint}/knowledge?projectId=${projectId}&isActive=true&page=${pageNumber}&pageSize=100`, { headers: { authorization: `Bearer ${token}` } });
      const text = await answer.text();
      bytes += text.length;
      const body = JSON.parse(text);
      if (!body.entries.length || pageNumber >= body.totalPages) break;
    }
    return { ms: performance.now() - started, bytes };
  }, { endpoint, token, projectId });
}

// For comparison only: the same pages fetched plainly, page 1 first, then four at a time.
function timePlainFetchFourAtOnce(page, endpoint, token, projectId) {
  return page.evaluate(async ({ endpoint, token, projectId }) => {
    const read = async (pageNumber) => {
      const answer = await fetch(`${endpoint}/knowledge?projectId=${projectId}&isActive=true&page=${pageNumber}&pageSize=100`, { headers: { authorization: `Bearer ${token}` } });
      return JSON.parse(await answer.text());
    };
    const started = performance.now();
    const pages = (await read(1)).totalPages;
    let next = 2;
    const worker = async () => {
      while (next <= pages) await read(next++);
    };
    await Promise.all([worker(), worker(), worker(), worker()]);
    return performance.now() - started;
  }, { endpoint, token, projectId });
}

async function heapUsed(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

// Keystrokes in the Ideas search, each timed from its input event to the frame after the list changed.
async function keystrokeTimes(page) {
  const search = page.getByRole('textbox', { name: 'Search notes' });
  await search.fill('');
  await page.evaluate(() => {
    window.__keys = [];
    const box = document.querySelector('input[aria-label="Search notes"]');
    box.addEventListener('input', () => {
      const started = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => window.__keys.push(performance.now() - started)));
    });
  });
  await search.focus();
  for (const key of 'harbour 1 mill'.slice(0, keystrokes)) {
    await page.keyboard.type(key);
    await page.waitForTimeout(150);
  }
  await page.waitForTimeout(300);
  return page.evaluate(() => window.__keys);
}

async function showTwoThousand(page) {
  for (let presses = 0; presses < 49; presses += 1) {
    const more = page.getByRole('button', { name: /^Show \d+ more/ });
    if (await more.count() === 0) break;
    await more.click();
  }
}

async function measureProject(page, cdp, server, service, token, projectId) {
  await page.goto(`${server.origin}/v2/projects/${projectId}/progress`);
  await page.locator('[data-rail-entry="kind:plot|list"]').waitFor();
  const before = await heapUsed(cdp);
  const open = await timeRailClick(page, 'list', modes[4].ready);
  const held = (await heapUsed(cdp)) - before;
  const load = await timeStoreLoad(page, projectId);
  const plain = await timePlainFetch(page, service.endpoint, token, projectId);
  const plainFourAtOnce = await timePlainFetchFourAtOnce(page, service.endpoint, token, projectId);
  if (load.count * plain.bytes === 0) throw new Error(`nothing read for ${projectId}`);
  const switches = {};
  for (const mode of [...modes.slice(0, 4), modes[4]]) switches[mode.name] = await timeRailClick(page, mode.view, mode.ready);

  await timeRailClick(page, 'all', modes[0].ready);
  const rowsDrawn = [];
  const tableFrames = await wheelWalkFrames(page, page.locator('[data-testid=note-table] > div').first(), 30, { firstDelta: 600 });
  rowsDrawn.push(await page.locator('[data-note-row]').count());
  await timeRailClick(page, 'list', modes[4].ready);
  await showTwoThousand(page);
  const listScroller = page.getByTestId('note-virtual-rows');
  const listFrames = (await listScroller.count()) ? await wheelWalkFrames(page, listScroller, 30, { firstDelta: 600 }) : [];
  rowsDrawn.push(await page.locator('[data-note-row]').count());

  await page.goto(`${server.origin}/v2/projects/${projectId}/ideas`);
  await page.locator('[data-testid=ideas-page] [data-note-row]').first().waitFor({ timeout: 60_000 });
  const keys = await keystrokeTimes(page);
  return {
    open, load: load.ms, plain: plain.ms, plainFourAtOnce, bytes: plain.bytes, held, switches,
    tableP95: percentile(tableFrames, 0.95), listP95: listFrames.length ? percentile(listFrames, 0.95) : NaN,
    rows: Math.max(...rowsDrawn), keyP95: percentile(keys, 0.95),
  };
}

assertBuiltInterface();
const service = await startReferenceService();
const server = await serveStaticDirectory(webDist);
const results = { big: [], small: [] };
try {
  await service.fixture('seed', { projects: [{ id: smallProject, name: 'Small kind' }] });
  await service.fixture('seed', { kinds: [kind(bigProject), kind(smallProject)] });
  await service.fixture('notes-bulk', { projectId: bigProject, kind: 'plot', count: 10_000 });
  await service.fixture('notes-bulk', { projectId: smallProject, kind: 'plot', count: 100 });
  const { browser, page } = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1280, height: 800 } });
  try {
    await page.bringToFront();
    const token = await storedToken(page, localProfileId);
    const cdp = await page.context().newCDPSession(page);
    for (let run = 0; run < runs; run += 1) {
      results.small.push(await measureProject(page, cdp, server, service, token, smallProject));
      results.big.push(await measureProject(page, cdp, server, service, token, bigProject));
    }
  } finally {
    await browser.close();
  }
} finally {
  await server.close();
  await service.stop();
}

const mid = (side, pick) => median(results[side].map(pick));
const print = (name, value, digits = 1) => console.log(`${name}=${Number.isFinite(value) ? value.toFixed(digits) : 'nan'}`);
print('open_ms_10000', mid('big', (r) => r.open));
print('load_ms_10000', mid('big', (r) => r.load));
print('plain_fetch_ms_10000', mid('big', (r) => r.plain));
print('load_ratio', mid('big', (r) => r.load / r.plain), 2);
print('plain_fetch_four_at_once_ms_10000', mid('big', (r) => r.plainFourAtOnce));
for (const mode of modes) {
  print(`switch_${mode.name}_ms_10000`, mid('big', (r) => r.switches[mode.name]));
  print(`switch_${mode.name}_ms_100`, mid('small', (r) => r.switches[mode.name]));
  print(`switch_${mode.name}_ratio`, mid('big', (r) => r.switches[mode.name]) / mid('small', (r) => r.switches[mode.name]), 2);
}
print('scroll_table_p95_ms_10000', mid('big', (r) => r.tableP95));
print('scroll_table_p95_ms_100', mid('small', (r) => r.tableP95));
print('scroll_table_ratio', mid('big', (r) => r.tableP95) / mid('small', (r) => r.tableP95), 2);
print('scroll_list_p95_ms_10000', mid('big', (r) => r.listP95));
print('scroll_list_p95_ms_100', mid('small', (r) => r.listP95));
print('row_elements_max_10000', mid('big', (r) => r.rows), 0);
print('ideas_keystroke_p95_ms_10000', mid('big', (r) => r.keyP95));
print('ideas_keystroke_p95_ms_100', mid('small', (r) => r.keyP95));
print('ideas_keystroke_ratio', mid('big', (r) => r.keyP95) / mid('small', (r) => r.keyP95), 2);
print('notes_json_mb_10000', mid('big', (r) => r.bytes) / 1e6, 2);
print('heap_held_mb_10000', mid('big', (r) => r.held) / 1e6, 2);
print('heap_ratio', mid('big', (r) => r.held / r.bytes), 2);
