import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, realpathSync } from 'node:fs';
import { basename, dirname, join, relative, resolve, sep } from 'node:path';
import { badRequest } from '../http/errors.js';

const maxFolderLength = 4096;
export const outsideWorkspaceText = 'The folder must stay inside the workspace folder.';

// The workspace folder on disk, created when missing, with its links resolved.
export function workspaceRoot(workspaceDir) {
  mkdirSync(workspaceDir, { recursive: true });
  return realpathSync(workspaceDir);
}

const isInside = (root, path) => path === root || path.startsWith(`${root}${sep}`);

// Resolves the deepest part of `path` that exists through its links, so a link pointing out of the
// workspace is seen for what it is; the part that does not exist yet is appended as written.
function realPathOf(path) {
  const missing = [];
  let current = path;
  while (!existsSync(current)) {
    missing.unshift(basename(current));
    const parent = dirname(current);
    if (parent === current) break;
    current = parent;
  }
  return join(realpathSync(current), ...missing);
}

/** A folder given relative to the workspace or absolute, resolved and kept inside the workspace. */
export function folderInside(root, folder) {
  if (typeof folder !== 'string' || folder.includes('\0') || folder.length > maxFolderLength) {
    throw badRequest(`The folder must be a path of at most ${maxFolderLength} characters.`, 'Invalid folder');
  }
  const real = realPathOf(resolve(root, folder.trim() || '.'));
  if (!isInside(root, real)) throw badRequest(undefined, outsideWorkspaceText);
  return real;
}

/** The folder as the service shows it: relative to the workspace. */
export const shownFolder = (root, path) => relative(root, path);

const slugOf = (name) => name.normalize('NFKD').toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 60) || 'project';

/** A folder of the workspace that is not taken yet, named after the project. */
export function freshProjectFolder(root, name) {
  const slug = slugOf(name);
  for (let index = 1; ; index += 1) {
    const candidate = join(root, index === 1 ? slug : `${slug}-${index}`);
    if (!existsSync(candidate)) return candidate;
  }
}

export function ensureFolder(path) {
  mkdirSync(path, { recursive: true });
}

/** The subfolders of a folder, by name; hidden ones are left out. */
export function subfolders(path) {
  try {
    return readdirSync(path, { withFileTypes: true })
      .filter((entry) => entry.isDirectory() && !entry.name.startsWith('.'))
      .map((entry) => entry.name)
      .sort();
  } catch {
    return [];
  }
}

/** Runs the git program without a shell; answers its output, or throws with what git said. */
export function runGit(args, cwd) {
  return execFileSync('git', args, {
    cwd,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: 60_000,
    env: { ...process.env, GIT_TERMINAL_PROMPT: '0', GIT_CONFIG_NOSYSTEM: '1' },
  });
}

/** Starts an empty repository in the folder, creating the folder when missing. */
export function initializeRepository(path) {
  ensureFolder(path);
  runGit(['init', '-q', '-b', 'main'], path);
}

export const isRepository = (path) => existsSync(join(path, '.git'));
