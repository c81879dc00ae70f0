// Project data benchmark. In Node: turning the debug data of a model call into Markdown, 2 MiB of it
// beside 200 KiB. In Chromium against the reference service: a files page folder of 50,000 entries,
// from navigation to painted rows, beside an in-page fetch and parse of the same listing, its row
// nodes and its scroll frames. The restore upload in the real program beside curl is
// bench/project-data-upload.py, which `scripts/bench project-data` runs after this.
// Prints name=value lines, medians of 3 runs; exits non-zero when a target is missed.
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, signInAsNewUser, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { importWebModule } from './lib/web-module.mjs';
import { median, nowUs, percentile } from './lib/stats.mjs';

const runs = 3;
const project = 'project-demo-personal';
const bigFolder = 'big';
const bigCount = 50_000;
const scrollFrames = 120;
const debugRepeats = 5;

// Debug data of about `bytes`: requests whose messages hold JSON in JSON text, prose with brackets
// and backticks, tool calls with encoded arguments and their answers.
function debugData(bytes) {
  const requests = [];
  let size = 0;
  for (let index = 0; size < bytes; index += 1) {
    const inner = JSON.stringify({ step: index, files: [`src/file-${index}.ts`, 'README.md'], note: 'a [bracket] and a `tick`' });
    const messages = [
      { role: 'system', content: 'You are a careful assistant.' },
      { role: 'user', content: `Look at {"path": "src/file-${index}.ts", "line": ${index}} and tell me [what] changed ${'`'.repeat(4)} here.` },
      { role: 'assistant', content: JSON.stringify(inner), tool_calls: [{ id: `call-${index}`, function: { name: 'read_file', arguments: JSON.stringify({ path: `src/file-${index}.ts` }) } }] },
      { role: 'tool', tool_call_id: `call-${index}`, content: JSON.stringify(JSON.stringify({ text: 'export const value = 1\n'.repeat(8) })) },
    ];
    const request = { model: 'demo', messages };
    size += JSON.stringify(request).length;
    requests.push(request);
  }
  return { requests, context: { tokens: size, window: 128_000 } };
}

async function debugFigures() {
  const convert = await importWebModule(`
    export { contextMarkdown, rawJson, requestMessages } from './app/utils/report-debug'
  `, 'report-debug');
  // Each sample starts from a collected heap (Node started with --expose-gc) and is the mean of a
  // few conversions, so one collection inside a sample weighs little.
  const measure = (data) => {
    globalThis.gc?.();
    const started = nowUs();
    for (let repeat = 0; repeat < debugRepeats; repeat += 1) {
      convert.requestMessages(data.requests);
      convert.contextMarkdown(data.context);
      convert.rawJson(data);
    }
    return (nowUs() - started) / debugRepeats / 1000;
  };
  const big = debugData(2 * 1024 * 1024);
  const small = debugData(200 * 1024);
  measure(big);
  measure(small);
  const figures = { big: [], small: [] };
  for (let run = 0; run < runs; run += 1) {
    figures.big.push(measure(big));
    figures.small.push(measure(small));
  }
  return { big: median(figures.big), small: median(figures.small) };
}

// From the project's root to the big folder's entry until its first rows are painted.
function timeNavigation(page, folder) {
  return page.evaluate(async (name) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const entry = [...document.querySelectorAll('[data-testid=files-entry]')].find((element) => element.textContent.trim() === name);
    if (!entry) throw new Error(`no ${name} entry in the root`);
    const painted = () => document.querySelector('[data-testid=files-entry]')?.textContent.includes('file-000000.txt');
    const started = performance.now();
    entry.click();
    while (!painted()) {
      await frame();
      if (performance.now() - started > 60_000) throw new Error('the big folder never showed');
    }
    await frame();
    return performance.now() - started;
  }, folder);
}

// The same listing fetched and parsed in the page, with no interface around it.
function timeBareListing(page, endpoint, token, folder) {
  return page.evaluate(async ([base, session, path, projectId]) => {
    const started = performance.now();
    const answer = await fetch(`${base}/projects/${encodeURIComponent(projectId)}/files?path=${encodeURIComponent(path)}`,
      { headers: { authorization: `Bearer ${session}` } });
    const listing = await answer.json();
    if (!Array.isArray(listing.entries)) throw new Error('the listing has no entries');
    return performance.now() - started;
  }, [endpoint, token, folder, project]);
}

// Frame times while the list scrolls down by a screen a frame.
function scrollFrameTimes(page, count) {
  return page.evaluate(async (frames) => {
    const scroller = document.querySelector('[data-testid=files-entries] .overflow-y-auto');
    if (!scroller) throw new Error('no scrolling list');
    const times = [];
    let last = await new Promise((resolve) => requestAnimationFrame(resolve));
    for (let index = 0; index < frames; index += 1) {
      scroller.scrollTop += scroller.clientHeight;
      const now = await new Promise((resolve) => requestAnimationFrame(resolve));
      times.push(now - last);
      last = now;
    }
    return times;
  }, count);
}

async function filesFigures(server, service) {
  await service.fixture('many-files', { projectId: project, folder: bigFolder, count: bigCount });
  console.error(`made a folder of ${bigCount} entries`);
  const root = `/projects/${project}/files`;
  const { browser, page, token } = await signInAsNewUser(server, service, { path: root, viewport: { width: 1280, height: 800 } });
  await page.bringToFront();
  console.error('signed in');
  const figures = { navigate: [], bare: [], rows: [], scrollP95: [] };
  try {
    for (let run = 0; run < runs; run += 1) {
      figures.bare.push(await timeBareListing(page, service.endpoint, token, bigFolder));
      await page.goto(`${server.origin}${root}`);
      await page.getByTestId('files-entry').filter({ hasText: bigFolder }).first().waitFor({ timeout: 30_000 });
      figures.navigate.push(await timeNavigation(page, bigFolder));
      figures.rows.push(await page.locator('[data-testid=files-entries] li').count());
      figures.scrollP95.push(percentile(await scrollFrameTimes(page, scrollFrames), 0.95));
      console.error(`files run ${run + 1} of ${runs} measured`);
    }
  } finally {
    await browser.close();
  }
  return Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
}

assertBuiltInterface();
const debug = await debugFigures();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
let files;
try {
  files = await filesFigures(server, service);
} finally {
  await service.stop();
  await server.close();
}

const debugRatio = debug.big / debug.small;
const navigationRatio = files.navigate / files.bare;
console.log(`debug_conversion_ms_2mib=${debug.big.toFixed(2)}`);
console.log(`debug_conversion_ms_200kib=${debug.small.toFixed(2)}`);
console.log(`debug_conversion_ratio=${debugRatio.toFixed(2)} (target <= 12)`);
console.log(`files_navigate_ms_50000_entries=${files.navigate.toFixed(1)}`);
console.log(`files_bare_listing_ms_50000_entries=${files.bare.toFixed(1)}`);
console.log(`files_navigate_ratio=${navigationRatio.toFixed(2)} (target <= 3)`);
console.log(`files_row_nodes=${files.rows} (target <= 200)`);
console.log(`files_scroll_frame_p95_ms=${files.scrollP95.toFixed(1)} (target <= 33)`);
process.exitCode = debugRatio <= 12 && navigationRatio <= 3 && files.rows <= 200 && files.scrollP95 <= 33 ? 0 : 1;
