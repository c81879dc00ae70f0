import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, isAbsolute, join, relative, sep } from 'node:path';
import { badRequest, HttpError, notFound } from '../http/errors.js';
import { arrayField, integerField, objectBody, stringField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';
import { folderInside, workspaceRoot } from '../store/workspace_folders.js';

// A project's folder as files: listings, text contents and media bytes, confined to the folder
// after links are resolved.

export const maxTextBytes = 2 * 1024 * 1024;
const maxMediaBytes = 256 * 1024 * 1024;
export const notAFileText = 'The requested path is not a file';
const outsideText = 'The path must stay inside the project folder.';

const mediaTypes = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', avif: 'image/avif', bmp: 'image/bmp',
  ico: 'image/x-icon', svg: 'image/svg+xml',
  mp4: 'video/mp4', m4v: 'video/x-m4v', webm: 'video/webm', mov: 'video/quicktime', ogv: 'video/ogg',
  mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg', oga: 'audio/ogg', m4a: 'audio/mp4', aac: 'audio/aac', flac: 'audio/flac',
};

const refusal = (status, error) => new HttpError(status, { error });

function extensionOf(path) {
  const name = path.split('/').at(-1) ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** The relative path a request names: "." for the root; absolute, ".." and control characters refused. */
export function requestedPath(text) {
  if (text === undefined || text === '' || text === '.') return '.';
  if (typeof text !== 'string' || text.length > 4096) throw badRequest(undefined, outsideText);
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f\\]/.test(text) || isAbsolute(text) || /^[A-Za-z]:/.test(text)) throw badRequest(undefined, outsideText);
  const parts = text.split('/').filter((part) => part !== '' && part !== '.');
  if (parts.includes('..')) throw badRequest(undefined, outsideText);
  return parts.length === 0 ? '.' : parts.join('/');
}

const isInside = (root, path) => path === root || path.startsWith(`${root}${sep}`);

export function projectFilesRoutes(svc) {
  const { state, options } = svc;

  function projectFolder(params, scope) {
    const project = visibleProject(state, params.projectId, scope);
    if (!project.directory) throw notFound('The project has no folder');
    const folder = folderInside(workspaceRoot(options.workspaceDir), project.directory);
    if (!existsSync(folder)) throw notFound('The project folder does not exist');
    return realpathSync(folder);
  }

  // The real place of a path inside the project folder; links leading out are refused.
  function located({ params, query, scope }) {
    const root = projectFolder(params, scope);
    const path = requestedPath(query.get('path') ?? undefined);
    const joined = join(root, path);
    if (!existsSync(joined)) throw notFound('The requested path does not exist');
    const real = realpathSync(joined);
    if (!isInside(root, real)) throw badRequest(undefined, outsideText);
    return { root, path, real, stats: statSync(real) };
  }

  function entryOf(root, directory, dirent) {
    const path = directory === '.' ? dirent.name : `${directory}/${dirent.name}`;
    const absolute = join(root, path);
    let real;
    try {
      real = realpathSync(absolute);
    } catch {
      return null;
    }
    if (!isInside(root, real)) return null;
    const stats = statSync(real);
    if (stats.isDirectory()) return { name: dirent.name, path, type: 'directory', size: 0 };
    if (stats.isFile()) return { name: dirent.name, path, type: 'file', size: stats.size };
    return null;
  }

  function list(request) {
    const { root, path, real, stats } = located(request);
    if (!stats.isDirectory()) throw badRequest(undefined, 'The requested path is not a folder');
    const entries = readdirSync(real, { withFileTypes: true })
      .map((dirent) => entryOf(root, path, dirent))
      .filter(Boolean)
      .sort((a, b) => Number(b.type === 'directory') - Number(a.type === 'directory') || a.name.localeCompare(b.name));
    return { body: { directory: path, entries } };
  }

  function content(request) {
    const { path, real, stats } = located(request);
    if (!stats.isFile()) throw badRequest(undefined, notAFileText);
    if (stats.size > maxTextBytes) throw refusal(413, 'The file is larger than 2 MiB and cannot be shown as text');
    const bytes = readFileSync(real);
    const text = new TextDecoder('utf-8', { fatal: false }).decode(bytes);
    if (bytes.includes(0) || text.includes('\uFFFD')) throw refusal(415, 'The file is not text');
    return { body: { path, content: text, size: stats.size } };
  }

  function media(request) {
    const { path, real, stats } = located(request);
    if (!stats.isFile()) throw badRequest(undefined, notAFileText);
    const type = mediaTypes[extensionOf(path)];
    if (!type) throw refusal(415, 'The file is not an image, video or sound');
    if (stats.size > maxMediaBytes) throw refusal(413, 'The file is too large to show');
    return { bytes: readFileSync(real), contentType: type, headers: { 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' } };
  }

  const route = (path, handler) => ({ method: 'GET', path: `/projects/:projectId/files${path}`, access: 'session', handler });
  return [route('', list), route('/content', content), route('/media', media)];
}

// Test controls: POST /__fixture/files {projectId, entries: [{path, text (repeat times) | base64 | link | folder}]}
// writes into the project's folder (a link points where it says, even outside); POST
// /__fixture/many-files {projectId, folder, count} fills a folder with that many small files.
export function projectFilesFixtureRoutes(svc) {
  const { state, options } = svc;

  function folderOf(projectId) {
    const project = state.projects.get(projectId);
    if (!project?.directory) throw badRequest(`Unknown project ${projectId}`);
    const folder = folderInside(workspaceRoot(options.workspaceDir), project.directory);
    mkdirSync(folder, { recursive: true });
    return realpathSync(folder);
  }

  function inside(root, path) {
    const target = join(root, requestedPath(path));
    if (!isInside(root, target) || target === root) throw badRequest(`The path ${path} is not inside the folder`);
    return target;
  }

  function files({ body }) {
    const input = objectBody(body);
    const root = folderOf(stringField(input, 'projectId', { required: true, maxLength: 200 }));
    for (const [index, entry] of (arrayField(input, 'entries', { required: true, maxItems: 1000 })).entries()) {
      if (entry === null || typeof entry !== 'object') throw badRequest(`entries[${index}] must be an object`);
      const target = inside(root, stringField(entry, 'path', { required: true, maxLength: 2000 }));
      mkdirSync(dirname(target), { recursive: true });
      if (existsSync(target) || isLink(target)) rmSync(target, { recursive: true, force: true });
      if (typeof entry.link === 'string') symlinkSync(entry.link, target);
      else if (typeof entry.base64 === 'string') writeFileSync(target, Buffer.from(entry.base64, 'base64'));
      else if (entry.folder === true) mkdirSync(target, { recursive: true });
      else writeFileSync(target, String(entry.text ?? '').repeat(integerField(entry, 'repeat', { min: 1, max: 64 * 1024 * 1024 }) ?? 1));
    }
    return { body: { folder: relative(workspaceRoot(options.workspaceDir), root) } };
  }

  function manyFiles({ body }) {
    const input = objectBody(body);
    const root = folderOf(stringField(input, 'projectId', { required: true, maxLength: 200 }));
    const target = inside(root, stringField(input, 'folder', { required: true, maxLength: 2000 }));
    const count = integerField(input, 'count', { min: 1, max: 100_000, required: true });
    mkdirSync(target, { recursive: true });
    for (let index = 0; index < count; index += 1) writeFileSync(join(target, `file-${String(index).padStart(6, '0')}.txt`), `${index}\n`);
    return { body: { count } };
  }

  return [
    { method: 'POST', path: '/__fixture/files', handler: files },
    { method: 'POST', path: '/__fixture/many-files', handler: manyFiles },
  ];
}

function isLink(path) {
  try {
    return lstatSync(path).isSymbolicLink();
  } catch {
    return false;
  }
}
