import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { basename, join, relative } from 'node:path';

const maxWalkedFiles = 20_000;
const maxReadmeBytes = 64 * 1024;
const skippedFolders = new Set(['.git', 'node_modules', 'build', 'dist', '.output']);

// Marker files of the stacks the service recognises, with the technologies they stand for.
const stackMarkers = [
  { file: 'package.json', label: 'Node.js', technologies: ['JavaScript', 'Node.js'] },
  { file: 'tsconfig.json', label: 'TypeScript', technologies: ['TypeScript'] },
  { file: 'CMakeLists.txt', label: 'C++', technologies: ['C++', 'CMake'] },
  { file: 'Cargo.toml', label: 'Rust', technologies: ['Rust'] },
  { file: 'go.mod', label: 'Go', technologies: ['Go'] },
  { file: 'pyproject.toml', label: 'Python', technologies: ['Python'] },
  { file: 'requirements.txt', label: 'Python', technologies: ['Python'] },
];

// What each stack's agents run to check their work, and the commands of it that only read.
const checksOfStack = {
  Rust: ['cargo test'],
  Go: ['go test ./...'],
  'C++': ['ctest --test-dir build'],
};
const readOnlyOfStack = {
  'Node.js': ['npm ls'],
  Rust: ['cargo metadata'],
  Go: ['go list ./...'],
};

// A package's own checks: its test and lint scripts.
function packageChecks(folder) {
  try {
    const scripts = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')).scripts ?? {};
    return [['test', 'npm test'], ['lint', 'npm run lint']].filter(([name]) => typeof scripts[name] === 'string').map(([, command]) => command);
  } catch {
    return [];
  }
}

const frameworksOfPackage = [['vue', 'Vue'], ['nuxt', 'Nuxt'], ['react', 'React'], ['express', 'Express']];

/** Every file below the folder (skipping build output and git's own), up to a bound. */
export function filesBelow(folder) {
  const files = [];
  const pending = [folder];
  while (pending.length > 0 && files.length < maxWalkedFiles) {
    const current = pending.pop();
    let entries;
    try {
      entries = readdirSync(current, { withFileTypes: true });
    } catch {
      continue;
    }
    for (const entry of entries) {
      const path = join(current, entry.name);
      if (entry.isDirectory()) {
        if (!skippedFolders.has(entry.name)) pending.push(path);
      } else if (entry.isFile()) files.push(path);
    }
  }
  return files;
}

function packageFrameworks(folder) {
  try {
    const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
    const names = new Set([...Object.keys(manifest.dependencies ?? {}), ...Object.keys(manifest.devDependencies ?? {})]);
    return frameworksOfPackage.filter(([name]) => names.has(name)).map(([, label]) => ({ label }));
  } catch {
    return [];
  }
}

function stacksAt(root, folder) {
  const stacks = [];
  for (const marker of stackMarkers) {
    if (!existsSync(join(folder, marker.file)) || stacks.some((stack) => stack.label === marker.label)) continue;
    const frameworks = marker.file === 'package.json' ? packageFrameworks(folder) : [];
    const at = relative(root, folder);
    const checks = marker.file === 'package.json' ? packageChecks(folder) : checksOfStack[marker.label] ?? [];
    stacks.push({
      id: at ? `${marker.label}:${at}` : marker.label,
      label: marker.label,
      root: at,
      frameworks,
      checks: checks.map((command) => ({ command })),
    });
  }
  return stacks;
}

/** The read-only commands of the stacks, each once. */
export function readOnlyCommandsOf(stacks) {
  return [...new Set(stacks.flatMap((stack) => readOnlyOfStack[stack.label] ?? []))];
}

/** The stacks found in the folder and in its direct subfolders. */
export function stacksOf(folder) {
  const stacks = stacksAt(folder, folder);
  try {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.isDirectory() && !entry.name.startsWith('.') && !skippedFolders.has(entry.name)) {
        stacks.push(...stacksAt(folder, join(folder, entry.name)));
      }
    }
  } catch {
    // A folder that cannot be read has no stack.
  }
  return stacks;
}

function technologiesOf(folder) {
  const found = [];
  for (const marker of stackMarkers) {
    if (existsSync(join(folder, marker.file))) for (const name of marker.technologies) if (!found.includes(name)) found.push(name);
  }
  for (const { label } of existsSync(join(folder, 'package.json')) ? packageFrameworks(folder) : []) found.push(label);
  return found;
}

// The README's first paragraph that is not a heading.
function readmeDescription(folder) {
  const file = ['README.md', 'readme.md', 'README'].map((name) => join(folder, name)).find((path) => existsSync(path));
  if (!file || statSync(file).size > maxReadmeBytes) return '';
  const paragraphs = readFileSync(file, 'utf8').split(/\n\s*\n/).map((part) => part.trim()).filter(Boolean);
  const text = paragraphs.find((part) => !part.startsWith('#')) ?? '';
  return text.replace(/\s+/g, ' ').slice(0, 1000);
}

/** What the service learns from a folder: its name, the README's description and the stack. */
export function inspectFolder(folder, shown) {
  return {
    directory: shown,
    name: basename(folder),
    description: readmeDescription(folder),
    technologies: technologiesOf(folder),
    domains: [],
    capabilities: [],
  };
}

// A rough price of reading a repository once with the reference model.
const bytesPerToken = 4;
const usdPerMillionTokens = 0.5;
const maxEstimatedFileBytes = 1024 * 1024;

/** The tokens reading every file once would take, with its cost at the reference model's price. */
export function repositoryEstimate(folder) {
  let bytes = 0;
  for (const file of filesBelow(folder)) {
    try {
      bytes += Math.min(statSync(file).size, maxEstimatedFileBytes);
    } catch {
      // A file that vanished costs nothing.
    }
  }
  const tokens = Math.ceil(bytes / bytesPerToken);
  return { tokens, costUsd: (tokens / 1_000_000) * usdPerMillionTokens, model: { model: 'reference-model', local: false } };
}
