// The interface's own modules for benchmarks in Node: a few exports of web/ bundled by esbuild into
// a temporary ES module and imported, and the interface's packages resolved from web/.
import { createRequire } from 'node:module';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../web');

export const webRequire = createRequire(join(webDir, 'package.json'));

// Bundles `entrySource` (TypeScript whose imports resolve from web/) for Node and imports it;
// `name` names the temporary file; `define` replaces expressions as esbuild's option does.
export async function importWebModule(entrySource, name, { define } = {}) {
  const built = await webRequire('esbuild').build({
    stdin: { contents: entrySource, resolveDir: webDir, loader: 'ts' },
    bundle: true, write: false, format: 'esm', platform: 'node', target: 'node22',
    ...(define ? { define } : {}),
  });
  const dir = await mkdtemp(join(tmpdir(), `qb-bench-${name}-`));
  const file = join(dir, `${name}.mjs`);
  await writeFile(file, built.outputFiles[0].text);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
