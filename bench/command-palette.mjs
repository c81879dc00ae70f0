// Command palette benchmark: 10,000 search hits (5,000 notes, 5,000 conversations) from the
// reference service side by side with 50 hits in the same run. Group building is timed in Node on
// the interface's own module; in Chromium, a changed query is timed from the input event to the
// painted list (two frames after the first hit shows), minus the 200 ms debounce, and the list's
// DOM nodes are counted. Prints name=value lines, medians of 3 runs.
// Run with `scripts/bench command-palette` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, signInAsNewUser, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { median, percentile } from './lib/stats.mjs';
import { importWebModule } from './lib/web-module.mjs';

const runs = 3;
const builds = 200;
const queriesPerRun = Number(process.env.QB_BENCH_QUERIES ?? 12);
const debounceMs = 200;
const large = { word: 'bulk', notes: 5000, threads: 5000 };
const small = { word: 'few', notes: 25, threads: 25 };
const project = 'project-demo-personal';


async function loadGroupBuilder() {
  const entry = `
    export { buildPaletteGroups } from './app/utils/command-palette/groups'
    export { parsePaletteQuery } from './app/utils/command-palette/query'
    export { parseSearchAnswer } from './app/utils/command-palette/search-answer'
    export { translateEnglish } from './i18n/translate'
  `;
  return importWebModule(entry, 'palette');
}

function hits({ word, notes, threads }) {
  const title = word[0].toUpperCase() + word.slice(1);
  return {
    knowledge: Array.from({ length: notes }, (_, index) => ({
      id: `${word}-note-${index}`, title: `${title} note ${index}`, projectId: project, projectName: 'My project',
      kind: 'bug', fields: { severity: index % 5, area: 'search' }, status: index % 3 ? 'confirmed' : 'to_check',
    })),
    threads: Array.from({ length: threads }, (_, index) => ({ id: `${word}-thread-${index}`, title: `${title} thread ${index}`, projectId: project, projectName: 'My project' })),
  };
}

function timeGroupBuilding(palette, answer, word) {
  const result = { ...palette.parseSearchAnswer({ projects: [], tasks: [], ...answer }), profileId: 'local', serviceName: 'Demo service' };
  const input = {
    query: palette.parsePaletteQuery(word), project: { id: project, name: 'My project' }, kinds: [], notes: [], results: [result],
    activity: [], drafts: [], activeProfileId: 'local', connectedServices: 1, desktop: false, t: palette.translateEnglish,
  };
  const durations = [];
  for (let index = 0; index < builds; index += 1) {
    const started = performance.now();
    palette.buildPaletteGroups(input);
    durations.push(performance.now() - started);
  }
  return percentile(durations.slice(20), 0.95);
}

async function seed(service, set) {
  const { knowledge, threads } = hits(set);
  for (let start = 0; start < Math.max(knowledge.length, threads.length); start += 1000) {
    await service.fixture('search', { userId: 'user-demo', knowledge: knowledge.slice(start, start + 1000), threads: threads.slice(start, start + 1000) });
  }
}

// The p95 of `count` query changes, each from the input event until the list shows the hits and
// two more frames have been painted, minus the debounce; and the list's element count at the end.
function timeQueries(page, word, count, debounce) {
  return page.evaluate(async ({ word: text, total, delay }) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const input = document.querySelector('[data-testid=command-palette] input');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const type = (value) => {
      setter.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const shown = () => [...document.querySelectorAll('[data-testid=palette-item-notes]')].some((item) => item.textContent.includes(' note 0'));
    const durations = [];
    for (let index = 0; index < total; index += 1) {
      type('');
      while (shown()) await frame();
      await frame();
      const started = performance.now();
      type(text);
      while (!shown()) {
        await frame();
        if (performance.now() - started > 20_000) throw new Error(`no hits for ${text}`);
      }
      await frame();
      await frame();
      durations.push(performance.now() - started - delay);
    }
    durations.sort((a, b) => a - b);
    const nodes = document.querySelector('[data-testid=command-palette] [data-slot=viewport]')?.querySelectorAll('*').length ?? 0;
    return { p95: durations[Math.min(durations.length - 1, Math.ceil(durations.length * 0.95) - 1)], nodes };
  }, { word, total: count, delay: debounce });
}

const palette = await loadGroupBuilder();
const figures = { buildLarge: [], buildSmall: [], paintLarge: [], paintSmall: [], nodesLarge: [], nodesSmall: [] };
for (let run = 0; run < runs; run += 1) {
  figures.buildLarge.push(timeGroupBuilding(palette, hits(large), large.word));
  figures.buildSmall.push(timeGroupBuilding(palette, hits(small), small.word));
}

assertBuiltInterface();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
try {
  await seed(service, large);
  await seed(service, small);
  const { browser, page } = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1280, height: 800 } });
  page.on('crash', () => console.error('the page crashed'));
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  try {
    // The sign-in pop-up leaves the page in the background, where frames are throttled.
    await page.bringToFront();
    await page.keyboard.press('Control+k');
    await page.getByTestId('command-palette').waitFor();
    await timeQueries(page, small.word, 2, debounceMs);
    for (let run = 0; run < runs; run += 1) {
      const bulky = await timeQueries(page, large.word, queriesPerRun, debounceMs);
      const few = await timeQueries(page, small.word, queriesPerRun, debounceMs);
      figures.paintLarge.push(bulky.p95);
      figures.nodesLarge.push(bulky.nodes);
      figures.paintSmall.push(few.p95);
      figures.nodesSmall.push(few.nodes);
    }
  } finally {
    await browser.close();
  }
} finally {
  await service.stop();
  await server.close();
}

const largeHits = large.notes + large.threads;
const smallHits = small.notes + small.threads;
console.log(`group_build_p95_ms_${largeHits}_hits=${median(figures.buildLarge).toFixed(2)}`);
console.log(`group_build_p95_ms_${smallHits}_hits=${median(figures.buildSmall).toFixed(3)}`);
console.log(`keystroke_to_paint_p95_ms_${largeHits}_hits=${median(figures.paintLarge).toFixed(1)}`);
console.log(`keystroke_to_paint_p95_ms_${smallHits}_hits=${median(figures.paintSmall).toFixed(1)}`);
console.log(`keystroke_to_paint_p95_ratio=${(median(figures.paintLarge) / median(figures.paintSmall)).toFixed(2)}`);
console.log(`list_dom_nodes_${largeHits}_hits=${median(figures.nodesLarge)}`);
console.log(`list_dom_nodes_${smallHits}_hits=${median(figures.nodesSmall)}`);
console.log(`list_dom_nodes_ratio=${(median(figures.nodesLarge) / median(figures.nodesSmall)).toFixed(2)}`);
