// Settings catalogues benchmark, in Node on the interface's own modules: the skills tree of 5,000
// items in 300 folders, and the line difference of two 2,000-line texts, each beside JSON.parse
// of its own data in the same run; then in Chromium on the built interface and the reference
// service: filtering the 1,000 tools of one MCP server in the group form, each keystroke until the
// next frame is painted, beside JSON.parse of the tool list in the page. Prints name=value lines:
// medians of 5 runs in milliseconds, the ratio to the parse, and the heap growth of one difference
// in megabytes.
// Run with `scripts/bench settings-catalogues`.
import { createRequire } from 'node:module';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, localProfileId, signInAsNewUser, storedToken, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { percentile } from './lib/stats.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const webDir = join(root, 'web');
const runs = 5;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function loadHelpers() {
  const esbuild = createRequire(join(webDir, 'package.json'))('esbuild');
  const built = await esbuild.build({
    stdin: { contents: "export { skillsTree, lineDiff } from './app/utils/skills/skills-ui-helpers'", resolveDir: webDir, loader: 'ts' },
    bundle: true, write: false, format: 'esm', platform: 'node', target: 'node22',
  });
  const dir = await mkdtemp(join(tmpdir(), 'qb-bench-catalogues-'));
  const file = join(dir, 'skills.mjs');
  await writeFile(file, built.outputFiles[0].text);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

function catalogue() {
  const folders = [{ path: '' }, ...Array.from({ length: 299 }, (_, index) => ({ path: `packages/p${index % 30}/${index >= 30 ? `sub${index}` : ''}`.replace(/\/$/, ''), repository: index < 30 }))];
  const items = Array.from({ length: 5000 }, (_, index) => ({
    id: `i${index}`, kind: index % 4 ? 'skill' : 'rule', name: `skill-${index}`, title: `Skill ${index}`, tool: 'claude',
    layer: index % 10 ? 'project' : 'app', folder: folders[index % folders.length].path, status: index % 13 ? 'on' : 'changed',
  }));
  return { folders, items };
}

function texts() {
  const approved = Array.from({ length: 2000 }, (_, index) => `line ${index} of the approved instructions`);
  const current = approved.map((line, index) => (index % 25 === 0 ? `${line}, changed` : line));
  return { approved: approved.join('\n'), current: current.join('\n') };
}

function timed(work) {
  const started = performance.now();
  work();
  return performance.now() - started;
}

const { skillsTree, lineDiff } = await loadHelpers();
const data = catalogue();
const dataText = JSON.stringify(data);
const pair = texts();
const pairText = JSON.stringify(pair);

const tree = [];
const treeParse = [];
const diff = [];
const diffParse = [];
for (let run = 0; run < runs; run += 1) {
  tree.push(timed(() => skillsTree(data, 'all', 'demo/', 'App')));
  treeParse.push(timed(() => JSON.parse(dataText)));
  diff.push(timed(() => lineDiff(pair.approved, pair.current)));
  diffParse.push(timed(() => JSON.parse(pairText)));
}
globalThis.gc?.();
const before = process.memoryUsage().heapUsed;
const rows = lineDiff(pair.approved, pair.current);
const growth = (process.memoryUsage().heapUsed - before) / (1024 * 1024);

console.log(`skills_tree_ms=${median(tree).toFixed(2)}`);
console.log(`skills_tree_ratio=${(median(tree) / median(treeParse)).toFixed(1)}`);
console.log(`line_diff_ms=${median(diff).toFixed(2)}`);
console.log(`line_diff_ratio=${(median(diff) / median(diffParse)).toFixed(1)}`);
console.log(`line_diff_heap_mb=${growth.toFixed(1)} rows=${rows.length}`);

// The group form of a server with 1,000 tools: each keystroke of a filter typed and erased again,
// from the input event until the frame after it is painted; and JSON.parse of the same tool list.
const fakeServer = join(root, 'devservice/fake-mcp/server.js');
const keystrokes = ['t', 'to', 'too', 'tool', 'tool_', 'tool_1', 'tool_12', 'tool_1', 'tool_', 'tool', 'call', 'call 9', 'call 99', 'call 9', 'call', 'ca', 'c', ''];

async function timeFilter(page) {
  return page.evaluate(async (typed) => {
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    const input = document.querySelector('[role=dialog] input[aria-label="Filter tools"]');
    const times = [];
    for (const text of typed) {
      const started = performance.now();
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await frame();
      await frame();
      times.push(performance.now() - started);
    }
    const tools = JSON.stringify(Array.from({ length: 1000 }, (_, index) => ({ name: `tool_${index + 1}`, title: `Tool ${index + 1}`, description: `Answers call ${index + 1} of the fake server.` })));
    const started = performance.now();
    JSON.parse(tools);
    return { times, parse: performance.now() - started };
  }, keystrokes);
}

assertBuiltInterface();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
const keystrokeP95 = [];
const toolsParse = [];
try {
  const { browser, page } = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1280, height: 800 } });
  try {
    const token = await storedToken(page, localProfileId);
    const saved = await fetch(`${service.endpoint}/mcp/servers`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify({ scope: 'app', server: { id: 'many', name: 'Many tools', transport: 'stdio', command: process.execPath, args: [fakeServer, '--tools', '1000'], enabled: true } }),
    });
    if (!saved.ok) throw new Error(`the server was not added (${saved.status})`);
    await page.bringToFront();
    await page.goto(`${server.origin}/settings/mcp`);
    const detail = page.getByTestId('mcp-server-detail');
    await detail.getByTestId('mcp-detail-status').filter({ hasText: 'Connected' }).waitFor({ timeout: 60_000 });
    for (let run = 0; run < runs; run += 1) {
      await detail.getByRole('button', { name: 'New group' }).click();
      const form = page.getByRole('dialog', { name: 'New group' });
      await form.getByLabel('Filter tools').waitFor();
      const { times, parse } = await timeFilter(page);
      if (process.env.QB_BENCH_TRACE) console.error(times.map((time) => time.toFixed(0)).join(' '));
      keystrokeP95.push(percentile(times, 0.95));
      toolsParse.push(parse);
      await page.keyboard.press('Escape');
      await form.waitFor({ state: 'detached' });
    }
  } finally {
    await browser.close();
  }
} finally {
  await service.stop();
  await server.close();
}
console.log(`group_filter_keystroke_p95_ms=${median(keystrokeP95).toFixed(1)}`);
console.log(`group_filter_ratio=${(median(keystrokeP95) / Math.max(median(toolsParse), 0.001)).toFixed(1)}`);
