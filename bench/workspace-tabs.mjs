// Workspace tab strip benchmark, in Chromium against the reference service: 200 tab switches
// (click to the settled route with its tab marked current, two frames later) with 40 open tabs,
// side by side with the same switches beside 1 open tab; and "Show all" on a rail of 2,000
// conversations until the rows are painted. Prints name=value lines, medians of 3 runs.
// Run with `scripts/bench workspace-tabs` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, localProfileId, signInAsNewUser, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { median } from './lib/stats.mjs';

const runs = 3;
const switches = 200;
const project = 'project-demo-personal';
const conversationCount = 2000;


function workspaceRecord(tabCount) {
  const tabs = Array.from({ length: tabCount }, (_, index) => ({
    key: `note:n${index + 1}`, label: 'Note', icon: 'i-lucide-sticky-note', path: `/v2/projects/${project}/notes/n${index + 1}`,
  }));
  return { leftPanel: 'threads', rightPanel: null, railWidth: 256, rightWidth: 340, developerMode: false, canvasView: 'plan', tabs: { [`${localProfileId}:${project}`]: tabs } };
}

async function openWorkspace(page, origin, record, path) {
  await page.evaluate((value) => window.localStorage.setItem('quorbital:workspace:v1', JSON.stringify(value)), record);
  await page.goto(`${origin}${path}`);
  const count = Object.values(record.tabs)[0].length;
  await page.waitForFunction((expected) => document.querySelectorAll('[data-testid=open-tab]').length === expected, count);
}

// The p95 of `count` switches, timed inside the page: with several open tabs they are visited in
// turn; beside a single one the switches go between it and the Ideas place.
function timeSwitches(page, count) {
  return page.evaluate(async (total) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const openLinks = () => [...document.querySelectorAll('[data-testid=open-tab] a')];
    const pinnedIdeas = () => document.querySelector('[data-testid=pinned-tab-ideas]');
    const settled = (href) => `${location.pathname}${location.search}` === href
      && [...document.querySelectorAll('a[aria-current=page]')].some((link) => link.getAttribute('href') === href);
    const durations = [];
    for (let index = 0; index < total; index += 1) {
      const links = openLinks();
      const target = links.length > 1 ? links[(index + 1) % links.length] : (index % 2 === 0 ? pinnedIdeas() : links[0]);
      const href = target.getAttribute('href');
      const started = performance.now();
      target.click();
      while (!settled(href)) {
        await frame();
        if (performance.now() - started > 10_000) throw new Error(`no switch to ${href}`);
      }
      await frame();
      await frame();
      durations.push(performance.now() - started);
    }
    durations.sort((a, b) => a - b);
    return durations[Math.min(durations.length - 1, Math.ceil(durations.length * 0.95) - 1)];
  }, count);
}

function timeShowAll(page) {
  return page.evaluate(async (expected) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const button = [...document.querySelectorAll('[data-testid=conversation-list] button')].find((candidate) => candidate.textContent.includes(`Show all ${expected}`));
    if (!button) throw new Error('no "Show all" button');
    const rows = () => document.querySelectorAll('[data-testid=conversation-row]').length;
    const started = performance.now();
    button.click();
    while (rows() <= 8 || !document.body.textContent.includes('Show recent only')) {
      await frame();
      if (performance.now() - started > 10_000) throw new Error('the rows never showed');
    }
    await frame();
    await frame();
    return performance.now() - started;
  }, conversationCount);
}

async function seedConversations(service) {
  const threads = Array.from({ length: conversationCount }, (_, index) => ({ projectId: project, title: `Conversation ${index + 1}` }));
  for (let start = 0; start < threads.length; start += 1000) {
    await service.fixture('seed', { threads: threads.slice(start, start + 1000) });
  }
}

assertBuiltInterface();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
const figures = { many: [], one: [], showAll: [] };
try {
  const { browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}/ideas`, viewport: { width: 1280, height: 800 } });
  // The sign-in pop-up leaves the page in the background, where frames are throttled.
  await page.bringToFront();
  try {
    for (let run = 0; run < runs; run += 1) {
      await openWorkspace(page, server.origin, workspaceRecord(40), `/v2/projects/${project}/notes/n1`);
      figures.many.push(await timeSwitches(page, switches));
      await openWorkspace(page, server.origin, workspaceRecord(1), `/v2/projects/${project}/notes/n1`);
      figures.one.push(await timeSwitches(page, switches));
    }
    await seedConversations(service);
    for (let run = 0; run < runs; run += 1) {
      await openWorkspace(page, server.origin, workspaceRecord(1), `/v2/projects/${project}/ideas`);
      await page.getByText(`Show all ${conversationCount}`).waitFor({ timeout: 30_000 });
      figures.showAll.push(await timeShowAll(page));
    }
  } finally {
    await browser.close();
  }
} finally {
  await service.stop();
  await server.close();
}

const many = median(figures.many);
const one = median(figures.one);
console.log(`tab_switch_p95_ms_40_tabs=${many.toFixed(1)}`);
console.log(`tab_switch_p95_ms_1_tab=${one.toFixed(1)}`);
console.log(`tab_switch_p95_ratio=${(many / one).toFixed(2)}`);
console.log(`show_all_${conversationCount}_conversations_ms=${median(figures.showAll).toFixed(1)}`);
