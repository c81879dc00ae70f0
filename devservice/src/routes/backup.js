import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { badRequest, forbidden, notFound, payloadTooLarge } from '../http/errors.js';
import { multipartParts } from '../http/multipart.js';
import { newId } from '../ids.js';
import { maxUploadBytes, readArchive, writeArchive } from '../store/project_archive.js';
import { runsOfProject } from '../store/executions.js';
import { visibleInScope } from '../store/state.js';
import { roleOf } from '../store/teams.js';
import { folderInside, freshProjectFolder, shownFolder, workspaceRoot } from '../store/workspace_folders.js';
import { announceProject, projectSettingCount, publicProject } from './projects.js';

// Backing a project up as one archive and restoring an archive as a new project. The archive holds
// a manifest, the project, its notes, plan, threads and, by preset, runs and statistics; when asked,
// the folder's regular files under `files/`.

const presets = ['project', 'history', 'everything'];
const formats = ['tar.gz', 'zip'];
const archiveVersion = 1;
const activeStatuses = new Set(['running', 'queued', 'pending', 'waiting', 'paused']);
const restoreReports = new WeakMap(); // project record → its restore report

const refuse = (sentence) => badRequest(undefined, sentence);
const json = (value) => Buffer.from(JSON.stringify(value, null, 2));

function oneOf(query, name, allowed, fallback) {
  const value = query.get(name) ?? fallback;
  if (!allowed.includes(value)) throw refuse(`${name} must be one of ${allowed.join(', ')}.`);
  return value;
}

function flag(query, name) {
  const value = query.get(name) ?? 'false';
  if (value !== 'true' && value !== 'false') throw refuse(`${name} must be true or false.`);
  return value === 'true';
}

const slug = (name) => name.normalize('NFC').toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '_').replace(/^_+|_+$/g, '') || 'project';

function disposition(fileName) {
  const ascii = fileName.replace(/[^\x20-\x7e]/g, '_').replace(/["\\]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(fileName)}`;
}

// The folder's regular files, by relative path; links and anything else are left out.
function folderFiles(folder) {
  const found = [];
  const walk = (path) => {
    for (const entry of readdirSync(path, { withFileTypes: true })) {
      if (entry.name === '.git') continue;
      const full = join(path, entry.name);
      const stat = lstatSync(full);
      if (stat.isDirectory()) walk(full);
      else if (stat.isFile()) found.push(relative(folder, full).split('\\').join('/'));
    }
  };
  if (existsSync(folder)) walk(folder);
  return found.sort();
}

const list = (value) => (Array.isArray(value) ? value : []);

function recordsOf(state, project, preset) {
  const notes = [...state.knowledge.notes.values()].filter((note) => note.projectId === project.id);
  const projectThreads = [...state.threads.values()].filter((thread) => thread.projectId === project.id)
    .map((thread) => ({ ...thread, messages: state.messages.get(thread.id) ?? [] }));
  const records = {
    'notes.json': notes,
    'plan.json': state.plans.get(project.id) ?? null,
    'threads.json': projectThreads,
    'proposals.json': [],
  };
  if (preset !== 'project') {
    records['runs.json'] = { taskRuns: runsOfProject(state.taskRuns, project.id), roadmapRuns: runsOfProject(state.roadmapRuns, project.id) };
  }
  if (preset === 'everything') {
    records['statistics.json'] = { threads: projectThreads.length, messages: projectThreads.reduce((sum, thread) => sum + thread.messages.length, 0) };
  }
  return records;
}

/** The entries of a project's backup: manifest, project, records by preset and, when asked, its folder's files. */
export function backupEntries(svc, project, { preset, withFiles }) {
  const manifest = { version: archiveVersion, preset, createdAt: svc.clock.iso(), includesFiles: withFiles, settings: projectSettingCount(project) };
  const entries = [
    { name: 'manifest.json', bytes: json(manifest) },
    { name: 'project.json', bytes: json(publicProject(project)) },
    ...Object.entries(recordsOf(svc.state, project, preset)).map(([name, value]) => ({ name, bytes: json(value) })),
  ];
  if (withFiles) {
    const folder = folderInside(workspaceRoot(svc.options.workspaceDir), project.directory || '.');
    for (const path of folderFiles(folder)) entries.push({ name: `files/${path}`, bytes: readFileSync(join(folder, path)) });
  }
  return entries;
}

function parsed(entries, name, fallback) {
  const bytes = entries.get(name);
  if (bytes === undefined) return fallback;
  if (bytes === null) throw refuse(`${name} in the archive must be a file.`);
  try {
    return JSON.parse(bytes.toString('utf8'), (key, value) => (key === '__proto__' || key === 'constructor' ? undefined : value));
  } catch {
    throw refuse(`${name} in the archive is not readable JSON.`);
  }
}

/** Everything a backup archive would make, read and checked; nothing is written yet. */
export function backupPlanOf(archiveBytes) {
  const entries = readArchive(archiveBytes);
  const manifest = parsed(entries, 'manifest.json', undefined);
  const source = parsed(entries, 'project.json', undefined);
  if (!manifest || typeof manifest !== 'object' || manifest.version !== archiveVersion) throw refuse('The file is not a Quorbital project backup: its manifest is missing or of another version.');
  if (!source || typeof source !== 'object' || typeof source.name !== 'string' || !source.name.trim()) throw refuse('The backup does not name its project.');
  const files = [...entries].filter(([name, bytes]) => name.startsWith('files/') && bytes !== null).map(([name, bytes]) => [name.slice('files/'.length), bytes]);
  const items = (value) => (Array.isArray(value) ? value.filter((item) => item && typeof item === 'object') : []);
  const runs = parsed(entries, 'runs.json', null);
  return {
    manifest, source, files,
    notes: items(parsed(entries, 'notes.json', [])),
    plan: parsed(entries, 'plan.json', null),
    threads: items(parsed(entries, 'threads.json', [])),
    proposals: items(parsed(entries, 'proposals.json', [])),
    taskRuns: items(runs?.taskRuns),
    roadmapRuns: items(runs?.roadmapRuns),
    hasStatistics: entries.has('statistics.json'),
  };
}

// `filesFetched`: the folder already holds the project's files, fetched from its repository.
function reportOf(state, project, plan, { userId, teamId, filesFetched }) {
  const messages = plan.threads.reduce((sum, thread) => sum + list(thread.messages).length, 0);
  const attachments = plan.notes.reduce((sum, note) => sum + list(note.attachments).length, 0);
  const preset = presets.includes(plan.manifest.preset) ? plan.manifest.preset : undefined;
  const hasFiles = filesFetched || plan.files.length > 0;
  const leftOut = [];
  if (!plan.taskRuns.length && !plan.roadmapRuns.length && preset === 'project') leftOut.push({ code: 'run_history' });
  if (!plan.hasStatistics) leftOut.push({ code: 'statistics' });
  if (!hasFiles) leftOut.push({ code: 'project_files' });
  leftOut.push({ code: 'usage' }, { code: 'tool_outputs' }, { code: 'ownership' });
  const attention = [];
  if (!hasFiles && project.gitUrl) attention.push({ code: 'repository_not_fetched', value: project.gitUrl });
  else if (!hasFiles) attention.push({ code: 'no_project_files' });
  const settings = Number.isInteger(plan.manifest.settings) ? plan.manifest.settings : 0;
  if (settings > 0) attention.push({ code: 'permissions_reset', count: settings });
  const ended = [...plan.taskRuns, ...plan.roadmapRuns].filter((run) => activeStatuses.has(run.status)).length;
  if (ended) attention.push({ code: 'active_work_ended', count: ended });
  const members = (id) => id === userId || (teamId && roleOf(state, teamId, id));
  const strangers = new Set([...plan.threads, ...plan.notes].map((record) => record.ownerId).filter((id) => typeof id === 'string' && !members(id)));
  if (strangers.size) attention.push({ code: 'authors_reassigned', count: strangers.size, value: [...strangers].map((id) => state.users.get(id)?.name ?? id).join(', ') });
  return {
    projectId: project.id,
    ...(preset ? { preset } : {}),
    backupCreatedAt: typeof plan.manifest.createdAt === 'string' ? plan.manifest.createdAt : undefined,
    restoredAt: project.createdAt,
    counts: {
      notes: plan.notes.length, tasks: list(plan.plan?.tasks).length, insights: 0, threads: plan.threads.length, messages,
      proposals: plan.proposals.length, taskRuns: plan.taskRuns.length, roadmapRuns: plan.roadmapRuns.length,
    },
    files: { attachments },
    leftOut,
    attention,
  };
}

/**
 * Makes the project a checked backup plan describes, in `folder` (which already exists), owned by
 * `userId` in `teamId` or personally; tells its audience and answers the project and its report.
 */
export function projectFromPlan(svc, plan, { userId, teamId, folder, filesFetched = false }) {
  const { state, clock, events, threads, options } = svc;
  const now = clock.iso();
  const text = (value, limit) => (typeof value === 'string' ? value.slice(0, limit) : '');
  const tags = (value) => (Array.isArray(value) ? value.filter((tag) => typeof tag === 'string').slice(0, 100) : []);
  const project = {
    id: newId('project'), name: text(plan.source.name, 200).trim(), purpose: text(plan.source.purpose, 500), description: text(plan.source.description, 1000),
    gitUrl: text(plan.source.gitUrl, 2000), capabilities: tags(plan.source.capabilities), technologies: tags(plan.source.technologies), domains: tags(plan.source.domains),
    directory: shownFolder(workspaceRoot(options.workspaceDir), folder), teamId, ownerId: userId, createdAt: now, updatedAt: now,
  };
  state.projects.set(project.id, project);
  for (const note of plan.notes) {
    const id = newId('note');
    state.knowledge.notes.set(id, { ...note, id, projectId: project.id, teamId, ownerId: userId });
  }
  if (plan.plan && typeof plan.plan === 'object') state.plans.set(project.id, structuredClone(plan.plan));
  for (const source of plan.threads) {
    const thread = threads.create({ projectId: project.id, teamId, ownerId: userId, title: text(source.title, 500), metadata: source.metadata ?? {} });
    state.messages.set(thread.id, list(source.messages).map((message) => ({ ...message, sessionId: thread.id })));
  }
  const report = reportOf(state, project, plan, { userId, teamId, filesFetched });
  restoreReports.set(project, report);
  announceProject(events, project, 'project:created');
  return { project, report };
}

export function backupRoutes(svc) {
  const { state, options } = svc;
  const root = () => workspaceRoot(options.workspaceDir);

  // Downloads carry only the bearer header, so a project of any team the user belongs to is found.
  function reachableProject(projectId, scope) {
    const project = state.projects.get(projectId);
    const reachable = project && (visibleInScope(project, scope) || (project.teamId && roleOf(state, project.teamId, scope.userId)));
    if (!reachable) throw notFound('Project not found');
    return project;
  }

  function backup({ params, query, scope }) {
    const project = reachableProject(params.projectId, scope);
    const format = oneOf(query, 'format', formats, 'tar.gz');
    const preset = oneOf(query, 'preset', presets, 'project');
    const withFiles = flag(query, 'includeWorkspaceFiles');
    const fileName = `${slug(project.name)}.${format}`;
    return {
      bytes: writeArchive(format, backupEntries(svc, project, { preset, withFiles })),
      contentType: format === 'zip' ? 'application/zip' : 'application/gzip',
      headers: { 'Content-Disposition': disposition(fileName), 'Access-Control-Expose-Headers': 'Content-Disposition' },
    };
  }

  function destinationTeam(form, scope) {
    const teamId = form.teamId?.trim() || null;
    if (!teamId) return null;
    const role = roleOf(state, teamId, scope.userId);
    if (!role) throw forbidden('You are not a member of this team', 'team_forbidden');
    if (role === 'viewer') throw forbidden('Viewers cannot create projects in this team', 'team_viewer');
    return teamId;
  }

  function writeFiles(folder, files) {
    for (const [name, bytes] of files) {
      const target = join(folder, name);
      if (relative(folder, target).startsWith('..')) throw refuse('The archive holds a file outside the project folder.');
      mkdirSync(dirname(target), { recursive: true });
      writeFileSync(target, bytes, { flag: 'wx' });
    }
  }

  function restore({ req, body, scope }) {
    const parts = multipartParts(body, req.headers['content-type']);
    const archive = parts.find((part) => part.name === 'archive' && part.fileName !== undefined);
    if (!archive) throw refuse('Send the backup file in the field archive.');
    if (archive.bytes.length > maxUploadBytes) throw payloadTooLarge(maxUploadBytes);
    const form = Object.fromEntries(parts.filter((part) => part.fileName === undefined).map((part) => [part.name, part.bytes.toString('utf8')]));
    const teamId = destinationTeam(form, scope);
    const plan = backupPlanOf(archive.bytes);
    const folder = freshProjectFolder(root(), plan.source.name);
    mkdirSync(folder, { recursive: true });
    try {
      writeFiles(folder, plan.files);
    } catch (error) {
      rmSync(folder, { recursive: true, force: true });
      throw error;
    }
    const { project, report } = projectFromPlan(svc, plan, { userId: scope.userId, teamId, folder });
    return { status: 201, body: { id: project.id, restoreReport: report } };
  }

  function restoreReport({ params, scope }) {
    const report = restoreReports.get(reachableProject(params.projectId, scope));
    if (!report) throw notFound('This project was not restored from a backup');
    return { body: report };
  }

  return [
    { method: 'GET', path: '/projects/:projectId/backup', access: 'session', handler: backup },
    { method: 'POST', path: '/projects/backup/restore', access: 'session', handler: restore, rawBody: true, bodyLimit: maxUploadBytes + 1024 * 1024 },
    { method: 'GET', path: '/projects/:projectId/backup/restore-report', access: 'session', handler: restoreReport },
  ];
}
