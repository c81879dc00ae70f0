// Change review benchmark: selecting with references and computing warnings over 500 proposed
// changes (references 50 deep) beside 10 in the same run, timed in Node on the interface's own module;
// then, in Chromium against the reference service, opening the review until its rows are painted and
// a check-box click until the new selection is painted, for both proposals.
// Last, Home with the activity of 3 services × 300 runs beside 3 × 10: from the click on Home to
// the painted "Now" list.
// Prints name=value lines: p95 in milliseconds, medians of 3 runs, and the ratio large/small.
// Run with `scripts/bench change-review` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, signInAsNewUser, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { median } from './lib/stats.mjs';
import { importWebModule } from './lib/web-module.mjs';

const runs = 3;
const clicks = 200;

// Rank ⌊n × 0.95⌋ + 1, one above the nearest rank of lib/stats.mjs when n × 0.95 is whole.
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

async function loadChangeSets() {
  const entry = `
    export { toggleWithDependencies, changeWarnings, selectableChangeIds } from './app/utils/research/changeSets'
    export { translateEnglish } from './i18n/translate'
  `;
  return importWebModule(entry, 'change-sets');
}

// Chains of 50 changes, each referring to the one before it, plus updates of shared task fields.
function proposal(count, depth) {
  return Array.from({ length: count }, (_, index) => {
    const inChain = index % depth;
    const change = { id: `c${index}`, ref: `r${index}`, operation: index % 7 === 6 ? 'update' : 'add', target: { kind: 'task', id: `t${index % 20}` }, path: 'title', after: { title: `Change ${index}` } };
    if (inChain > 0) change.after.milestoneId = `ref:r${index - 1}`;
    return change;
  });
}

function timeRun(module, changes) {
  const { toggleWithDependencies, changeWarnings, selectableChangeIds, translateEnglish } = module;
  let selected = selectableChangeIds(changes);
  const toggles = [];
  const warnings = [];
  for (let click = 0; click < clicks; click += 1) {
    const id = changes[(click * 37) % changes.length].id;
    let started = performance.now();
    selected = toggleWithDependencies(changes, selected, id);
    toggles.push(performance.now() - started);
    started = performance.now();
    changeWarnings(changes, selected, translateEnglish);
    warnings.push(performance.now() - started);
  }
  return { toggle: p95(toggles), warnings: p95(warnings) };
}

const module = await loadChangeSets();
const large = proposal(500, 50);
const small = proposal(10, 10);
const figures = { large: { toggle: [], warnings: [] }, small: { toggle: [], warnings: [] } };
for (let run = 0; run < runs; run += 1) {
  for (const [name, changes] of [['small', small], ['large', large]]) {
    const result = timeRun(module, changes);
    figures[name].toggle.push(result.toggle);
    figures[name].warnings.push(result.warnings);
  }
}
for (const measure of ['toggle', 'warnings']) {
  const big = median(figures.large[measure]);
  const little = median(figures.small[measure]);
  console.log(`${measure}_p95_ms_500=${big.toFixed(3)}`);
  console.log(`${measure}_p95_ms_10=${little.toFixed(3)}`);
  console.log(`${measure}_ratio=${(big / Math.max(little, 0.001)).toFixed(1)}`);
}

// In Chromium: `count` openings of the review and check-box clicks, each until two frames after
// the change shows, for the thread at the page's address.
function timeReview(page, count) {
  return page.evaluate(async (total) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const painted = async () => { await frame(); await frame(); };
    const until = async (check, what) => {
      const started = performance.now();
      while (!check()) {
        await frame();
        if (performance.now() - started > 20_000) throw new Error(`timed out waiting for ${what}`);
      }
    };
    const reviewButton = () => [...document.querySelectorAll('button')].find((button) => button.textContent.trim() === 'Review changes');
    const rows = () => document.querySelectorAll('[data-testid=review-change]');
    // Rank ⌊n × 0.95⌋ + 1, one above the nearest rank of lib/stats.mjs when n × 0.95 is whole.
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(values.length * 0.95) - 1)];
    const opens = [];
    const clicks = [];
    for (let index = 0; index < total; index += 1) {
      await until(() => reviewButton(), 'the review button');
      let started = performance.now();
      reviewButton().click();
      await until(() => rows().length > 0, 'the review rows');
      await painted();
      opens.push(performance.now() - started);
      for (let click = 0; click < 3; click += 1) {
        const box = rows()[click].querySelector('[role=checkbox]');
        const before = box.getAttribute('aria-checked');
        started = performance.now();
        box.click();
        await until(() => box.getAttribute('aria-checked') !== before, 'the new selection');
        await painted();
        clicks.push(performance.now() - started);
      }
      document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await until(() => rows().length === 0, 'the closed review');
      await painted();
    }
    return { open: p95(opens), click: p95(clicks) };
  }, count);
}

const reviewsPerRun = Number(process.env.QB_BENCH_REVIEWS ?? 8);
const benchProject = 'project-demo-personal';
assertBuiltInterface();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
const painted = { large: { open: [], click: [] }, small: { open: [], click: [] } };
try {
  const threads = [['bench-large', large], ['bench-small', small]].map(([id, changes]) => ({
    id, projectId: benchProject, ownerId: 'user-demo', title: id,
    messages: [{ id: `${id}-proposal`, role: 'assistant', content: 'A plan', attachments: [{ kind: 'research-change-set', changeSetId: `${id}-set`, changes }] }],
  }));
  await service.fixture('seed', { threads });
  const { browser, page } = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  try {
    await page.bringToFront();
    for (let run = 0; run < runs; run += 1) {
      for (const [name, id] of [['small', 'bench-small'], ['large', 'bench-large']]) {
        await page.goto(`${server.origin}/projects/${benchProject}/threads/${id}`);
        await page.getByRole('button', { name: 'Review changes' }).waitFor();
        const result = await timeReview(page, reviewsPerRun);
        painted[name].open.push(result.open);
        painted[name].click.push(result.click);
      }
    }
  } finally {
    await browser.close();
  }
} finally {
  await service.stop();
  await server.close();
}
for (const measure of ['open', 'click']) {
  const big = median(painted.large[measure]);
  const little = median(painted.small[measure]);
  console.log(`review_${measure}_to_paint_p95_ms_500=${big.toFixed(1)}`);
  console.log(`review_${measure}_to_paint_p95_ms_10=${little.toFixed(1)}`);
  console.log(`review_${measure}_to_paint_ratio=${(big / Math.max(little, 0.001)).toFixed(2)}`);
}

// Home: 3 services (the signed-in one and two more profiles) with `perService` running roadmaps each.
async function timeHome(perService) {
  const services = [await startReferenceService(), await startReferenceService(), await startReferenceService()];
  const homeServer = await serveStaticDirectory(webDist);
  try {
    for (const [index, each] of services.entries()) {
      await each.fixture('runs', {
        roadmaps: Array.from({ length: perService }, (_, run) => ({ id: `run-${index}-${run}`, projectId: benchProject, name: `Run ${index}.${run}`, state: 'running' })),
      });
    }
    const { browser, page } = await signInAsNewUser(homeServer, services[0], { path: '/projects', viewport: { width: 1280, height: 800 } });
    try {
      await page.bringToFront();
      for (const [index, each] of services.slice(1).entries()) {
        const { token } = await each.fixture('session', { action: 'issue' });
        const id = `5b0e2c6a-71d4-4f38-9e1a-2c7d9b3f4e1${index}`;
        await page.evaluate(({ profile, sessionToken }) => {
          const key = 'quorbital-service-profiles-v1';
          const registry = JSON.parse(window.localStorage.getItem(key));
          registry.profiles.push(profile);
          window.localStorage.setItem(key, JSON.stringify(registry));
          window.localStorage.setItem(`quorbital-service-session-token:${profile.id}`, sessionToken);
        }, { profile: { id, name: `Service ${index + 2}`, kind: 'remote', remoteType: 'personal', endpoint: each.endpoint }, sessionToken: token });
      }
      await page.goto(`${homeServer.origin}/projects`);
      const durations = [];
      for (let visit = 0; visit < 6; visit += 1) {
        await page.locator('a[href="/"]').first().waitFor();
        const duration = await page.evaluate(async (expected) => {
          const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
          const started = performance.now();
          document.querySelector('a[href="/"]').click();
          const counts = () => document.querySelector('[data-testid=home-activity-counts]')?.textContent ?? '';
          while (!counts().includes(`${expected} running`)) {
            await frame();
            if (performance.now() - started > 30_000) throw new Error(`Home did not show ${expected} runs: ${counts()}`);
          }
          await frame();
          await frame();
          return performance.now() - started;
        }, perService * 3);
        durations.push(duration);
        await page.locator('[data-testid=home-recent-projects] a[href="/projects"]').click();
        await page.waitForURL('**/projects');
      }
      // The first visit reads the services; the others show what the store holds and read again.
      return durations.slice(1);
    } finally {
      await browser.close();
    }
  } finally {
    await homeServer.close();
    for (const each of services) await each.stop();
  }
}

const home = { large: [], small: [] };
for (let run = 0; run < runs; run += 1) {
  home.small.push(p95(await timeHome(10)));
  home.large.push(p95(await timeHome(300)));
}
console.log(`home_activity_paint_p95_ms_900=${median(home.large).toFixed(1)}`);
console.log(`home_activity_paint_p95_ms_30=${median(home.small).toFixed(1)}`);
console.log(`home_activity_paint_ratio=${(median(home.large) / Math.max(median(home.small), 0.001)).toFixed(2)}`);

