// Project data benchmark. In Node: turning a model call's debug data into Markdown, 2 MiB of it
// beside 200 KiB (the ratio shows whether the work grows faster than the data). In Chromium against
// the reference service: opening a folder of 50,000 entries from the files page until its rows are
// painted, beside the page's own fetch and parse of the same listing; the row nodes drawn; and the
// frames of scrolling through the list (p95).
// Prints name=value lines, medians of 3 runs. Run with `scripts/bench project-data` (needs the built
// interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, localProfileId, signInAsNewUser, storedToken, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { startFrameRecording, stopFrameRecording, wheelWalkFrames } from './lib/browser-page.mjs';
import { importWebModule } from './lib/web-module.mjs';
import { median, nowUs, percentile } from './lib/stats.mjs';

const runs = 3;
const project = 'project-demo-personal';
const folder = 'many';
const entries = 50_000;
const wheelSteps = 80;

// One request of a model call as a service records it: a user text with JSON inside, a tool call, a
// tool answer that is JSON text holding JSON text, and an answer with markup and backticks.
function debugRequest(index) {
  const inner = JSON.stringify({ path: `src/file-${index}.ts`, lines: Array.from({ length: 20 }, (_, line) => `line ${line} of ${index}`) });
  return {
    messages: [
      { role: 'system', content: 'You are a careful assistant.' },
      { role: 'user', content: `Look at {"path": "src/file-${index}.ts", "lines": [1, 2, 3]} and \`\`\`fences\`\`\` then <script>alert(${index})</script> [not json` },
      { role: 'assistant', content: '', tool_calls: [{ id: `call-${index}`, function: { name: 'read_file', arguments: JSON.stringify({ path: `src/file-${index}.ts` }) } }] },
      { role: 'tool', tool_call_id: `call-${index}`, content: JSON.stringify(JSON.stringify({ content: inner, size: inner.length })) },
      { role: 'assistant', content: `Checked ${index}: [1, 2] fine; "a [bracket] in a string" stays.` },
    ],
  };
}

// Requests until their JSON text reaches `bytes`.
function debugData(bytes) {
  const requests = [];
  let size = 2;
  while (size < bytes) {
    const request = debugRequest(requests.length);
    size += JSON.stringify(request).length + 1;
    requests.push(request);
  }
  return requests;
}

async function nodeFigures() {
  const debug = await importWebModule(`export { requestMessages } from './app/utils/report-debug'`, 'report-debug');
  const convert = (requests, repeats) => {
    const started = nowUs();
    for (let repeat = 0; repeat < repeats; repeat += 1) debug.requestMessages(requests)
    return (nowUs() - started) / repeats / 1000;
  };
  const big = debugData(2 * 1024 * 1024);
  const small = debugData(200 * 1024);
  convert(big, 2);
  convert(small, 20);
  const figures = { big: [], small: [] };
  for (let run = 0; run < runs; run += 1) {
    figures.big.push(convert(big, 5));
    figures.small.push(convert(small, 50));
  }
  return { big: median(figures.big), small: median(figures.small) };
}

// From the files page, a click on the big folder until its first rows are painted; timed in the page.
function timeOpening(page) {
  return page.evaluate(async (name) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const entry = [...document.querySelectorAll('[data-testid=files-entry]')].find((element) => element.textContent.trim().startsWith(name));
    if (!entry) throw new Error(`no folder ${name} on the files page`);
    const painted = () => [...document.querySelectorAll('[data-testid=files-entry]')].some((element) => element.textContent.includes('file-000000.txt'));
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

// The page's own fetch and parse of the same listing, with the bearer header the interface sends.
function timeFetchAndParse(page, endpoint, token) {
  return page.evaluate(async ({ address, bearer }) => {
    const started = performance.now();
    const answer = await fetch(address, { headers: { authorization: `Bearer ${bearer}` } });
    const listing = JSON.parse(await answer.text());
    if (!Array.isArray(listing.entries) || listing.entries.length === 0) throw new Error('the listing came back empty');
    return performance.now() - started;
  }, { address: `${endpoint}/projects/${project}/files?path=${folder}`, bearer: token });
}

async function browserFigures(server, service) {
  await service.fixture('many-files', { projectId: project, folder, count: entries });
  const filesPath = `/projects/${project}/files`;
  const { browser, page } = await signInAsNewUser(server, service, { path: filesPath, viewport: { width: 1280, height: 800 } });
  await page.bringToFront();
  const token = await storedToken(page, localProfileId);
  const figures = { open: [], fetch: [], rows: [], scroll: [], idle: [] };
  try {
    for (let run = 0; run < runs; run += 1) {
      await page.goto(`${server.origin}${filesPath}`);
      await page.getByTestId('files-entry').filter({ hasText: folder }).first().waitFor({ timeout: 30_000 });
      figures.fetch.push(await timeFetchAndParse(page, service.endpoint, token));
      figures.open.push(await timeOpening(page));
      figures.rows.push(await page.getByTestId('files-entry').count());
      const list = page.getByTestId('files-entries').locator('.overflow-y-auto');
      figures.scroll.push(percentile(await wheelWalkFrames(page, list, wheelSteps), 0.95));
      // The same page left alone as long: the floor the machine sets under the frames.
      await startFrameRecording(page);
      await page.waitForTimeout(wheelSteps * 2 * 16);
      figures.idle.push(percentile(await stopFrameRecording(page), 0.95));
    }
  } finally {
    await browser.close();
  }
  return Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
}

assertBuiltInterface();
const node = await nodeFigures();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
let painted;
try {
  painted = await browserFigures(server, service);
} finally {
  await service.stop();
  await server.close();
}

console.log(`debug_convert_ms_2mib=${node.big.toFixed(2)}`);
console.log(`debug_convert_ms_200kib=${node.small.toFixed(2)}`);
console.log(`debug_convert_ratio=${(node.big / node.small).toFixed(2)}`);
console.log(`files_open_ms_50000_entries=${painted.open.toFixed(1)}`);
console.log(`files_fetch_parse_ms_50000_entries=${painted.fetch.toFixed(1)}`);
console.log(`files_open_ratio=${(painted.open / painted.fetch).toFixed(2)}`);
console.log(`files_row_nodes=${painted.rows}`);
console.log(`files_scroll_frame_p95_ms=${painted.scroll.toFixed(1)}`);
console.log(`files_idle_frame_p95_ms=${painted.idle.toFixed(1)}`);
