import { existsSync, statSync } from 'node:fs';
import { posix } from 'node:path';
import { badRequest, notFound, permissionDenied } from '../http/errors.js';
import { arrayField, objectBody } from '../http/validate.js';
import { scopeKey } from '../store/state.js';
import { folderInside, subfolders, workspaceRoot } from '../store/workspace_folders.js';
import { permissionsIn } from './config.js';

const maxPathLength = 4096;

// The folders of the service's computer, as a stand-in tree: the workspace with a few projects
// and its parents. Browsing never reads the real file system of the machine the tests run on.
function defaultTree(workspaceDir) {
  const home = posix.dirname(workspaceDir);
  return [`${workspaceDir}/demo-project`, `${workspaceDir}/personal-demo-project`, `${workspaceDir}/archive/2025`, `${home}/Documents`];
}

// Every folder of the list together with all of its parents.
function withParents(paths) {
  const folders = new Set(['/']);
  for (const path of paths) {
    for (let folder = posix.normalize(path); folder !== '/'; folder = posix.dirname(folder)) folders.add(folder);
  }
  return folders;
}

function queryPath(query) {
  const all = query.getAll('path');
  if (all.length > 1) throw badRequest('Give path once', 'Invalid query parameter');
  const path = (all[0] ?? '').trim();
  if (path.length > maxPathLength || path.includes('\0')) throw badRequest(`path must be at most ${maxPathLength} characters`, 'Invalid query parameter');
  return path;
}

// GET /config/directories?path=…[&relativeToWorkspace=true]: one folder and its subfolders.
export function directoryRoutes(svc) {
  const { state, options } = svc;
  const workspaceDir = options.workspaceDir ?? '/home/demo/workspace';
  const home = posix.dirname(workspaceDir);
  const tree = () => withParents(state.directories ?? defaultTree(workspaceDir));
  const workspaceOf = (scope) => String(state.configs.get(scopeKey(scope))?.get('WORKSPACE_DIR') ?? workspaceDir).replace(/^~(?=\/|$)/, home);

  function absolute(path, base) {
    if (base !== null) {
      const resolved = posix.resolve(base, path || '.');
      if (resolved !== base && !resolved.startsWith(`${base}/`)) throw badRequest('The path must stay inside the workspace', 'Invalid path');
      return resolved;
    }
    const expanded = (path || workspaceDir).replace(/^~(?=\/|$)/, home);
    if (!posix.isAbsolute(expanded)) throw badRequest('Give an absolute path, or one starting with ~', 'Invalid path');
    return posix.normalize(expanded);
  }

  // The real folders of the service's own workspace: those below `folder`, when it lies inside it.
  // A link that leads out of the workspace is not offered.
  function realSubfolders(folder) {
    if (!options.workspaceDir || (folder !== workspaceDir && !folder.startsWith(`${workspaceDir}/`))) return null;
    let real;
    try {
      real = folderInside(workspaceRoot(options.workspaceDir), posix.relative(workspaceDir, folder));
    } catch {
      return null;
    }
    if (!existsSync(real) || !statSync(real).isDirectory()) return null;
    return subfolders(real).filter((name) => {
      try {
        folderInside(workspaceRoot(options.workspaceDir), posix.join(posix.relative(workspaceDir, folder), name));
        return true;
      } catch {
        return false;
      }
    }).map((name) => posix.join(folder, name));
  }

  return [{
    method: 'GET',
    path: '/config/directories',
    access: 'session',
    handler: ({ scope, query }) => {
      if (!permissionsIn(state, scope).includes('directories:browse')) throw permissionDenied('directories:browse');
      const relative = query.get('relativeToWorkspace') === 'true';
      const base = relative ? workspaceOf(scope) : null;
      const folder = absolute(queryPath(query), base);
      const folders = tree();
      const real = realSubfolders(folder);
      if (!folders.has(folder) && real === null) throw notFound('Directory not found', `No directory ${folder}`);
      for (const path of real ?? []) folders.add(path);
      const shown = (path) => (base === null ? path : posix.relative(base, path));
      const parent = base !== null && folder === base ? folder : posix.dirname(folder);
      const directories = [...folders]
        .filter((candidate) => candidate !== '/' && posix.dirname(candidate) === folder)
        .sort()
        .map((candidate) => ({ name: posix.basename(candidate), path: shown(candidate) }));
      return { body: { path: shown(folder), parentPath: shown(parent), directories } };
    },
  }];
}

// Test control: POST /__fixture/directories {paths} replaces the folders the service has.
export function directoryFixtureRoutes(svc) {
  return [{
    method: 'POST',
    path: '/__fixture/directories',
    handler: ({ body }) => {
      const paths = arrayField(objectBody(body), 'paths', { required: true, maxItems: 500 });
      if (!paths.every((path) => typeof path === 'string' && posix.isAbsolute(path))) throw badRequest('paths must be absolute paths');
      svc.state.directories = paths;
      return { body: { ok: true } };
    },
  }];
}
