// Settings catalogues benchmark, in Node on the interface's own modules: the skills tree of 5,000
// items in 300 folders, and the line difference of two 2,000-line texts, each beside JSON.parse
// of its own data in the same run. Prints name=value lines: medians of 5 runs in milliseconds, the
// ratio to the parse, and the heap growth of one difference in megabytes.
// Run with `scripts/bench settings-catalogues`.
import { createRequire } from 'node:module';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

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
