// Change review benchmark: selecting with references and computing warnings over 500 proposed
// changes (references 50 deep) beside 10 in the same run, timed in Node on the interface's own module.
// Prints name=value lines: p95 in milliseconds, medians of 3 runs, and the ratio large/small.
// Run with `scripts/bench change-review`.
import { createRequire } from 'node:module';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const webDir = join(root, 'web');
const runs = 3;
const clicks = 200;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

async function loadChangeSets() {
  const esbuild = createRequire(join(webDir, 'package.json'))('esbuild');
  const entry = `
    export { toggleWithDependencies, changeWarnings, selectableChangeIds } from './app/utils/research/changeSets'
    export { translateEnglish } from './i18n/translate'
  `;
  const built = await esbuild.build({
    stdin: { contents: entry, resolveDir: webDir, loader: 'ts' },
    bundle: true, write: false, format: 'esm', platform: 'node', target: 'node22',
  });
  const dir = await mkdtemp(join(tmpdir(), 'qb-bench-review-'));
  const file = join(dir, 'change-sets.mjs');
  await writeFile(file, built.outputFiles[0].text);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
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
