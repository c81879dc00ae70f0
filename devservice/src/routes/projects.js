import { badRequest, forbidden, notFound, permissionDenied } from '../http/errors.js';
import { objectBody } from '../http/validate.js';
import { newId } from '../ids.js';
import { visibleProject } from '../store/projects.js';
import { visibleInScope } from '../store/state.js';
import { roleOf } from '../store/teams.js';
import { existsSync, mkdirSync, renameSync } from 'node:fs';
import { dirname, sep } from 'node:path';
import { ensureFolder, folderInside, freshProjectFolder, shownFolder, workspaceRoot } from '../store/workspace_folders.js';
import { permissionsIn } from './config.js';

const maxPageSize = 100;
const maxEntries = 200;
const projectKeyPattern = /^[a-z][a-z0-9_]*$/;
// Each project's own settings (model choice and the like), kept beside the record and never listed with it.
const projectConfig = Symbol('project configuration');
const folderKey = 'project_directory';

function positiveInteger(query, name, fallback, max = Number.MAX_SAFE_INTEGER) {
  const raw = query.get(name);
  if (raw === null || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 1) throw badRequest(`${name} must be a whole number from 1`);
  return Math.min(value, max);
}

/** How many settings of its own a project holds; a restored project starts without them. */
export function projectSettingCount(project) {
  return project[projectConfig]?.size ?? 0;
}

export function publicProject(project) {
  return {
    id: project.id,
    name: project.name,
    purpose: project.purpose ?? '',
    description: project.description ?? '',
    gitUrl: project.gitUrl ?? '',
    directory: project.directory ?? '',
    capabilities: project.capabilities ?? [],
    technologies: project.technologies ?? [],
    domains: project.domains ?? [],
    ownerId: project.ownerId,
    teamId: project.teamId ?? null,
    createdAt: project.createdAt,
    updatedAt: project.updatedAt,
  };
}

// Tells the project's audience (its team, else its owner) that it was created or changed.
export function announceProject(events, project, type) {
  const audience = project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
  events.publish({ type, scope: { projectId: project.id }, data: { project: publicProject(project) }, audience });
}

function parseEntries(input) {
  const body = input !== null && typeof input === 'object' && !Array.isArray(input) ? [input] : input;
  if (!Array.isArray(body)) throw badRequest('The body must be a {key, value} entry or a list of them');
  if (body.length === 0 || body.length > maxEntries) throw badRequest(`Send from 1 to ${maxEntries} entries`);
  return body.map((entry, index) => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`entries[${index}] must be an object`);
    const key = typeof entry.key === 'string' ? entry.key.trim() : '';
    if (!projectKeyPattern.test(key) || key.length > 100) {
      throw badRequest(`entries[${index}].key must be a snake_case name such as main_model`);
    }
    if (!('value' in entry)) throw badRequest(`entries[${index}].value is required`);
    if (key === folderKey) throw refuse('The project folder changes with the project itself (PATCH /projects/{id} with {directory}).');
    return { key, value: entry.value };
  });
}

const fieldLimits = { name: 200, purpose: 500, description: 1000 };
const tagFields = ['capabilities', 'technologies', 'domains'];
const maxTags = 100;
const maxTagLength = 100;

const refuse = (sentence) => badRequest(undefined, sentence);

function textField(input, key, { required = false } = {}) {
  const value = input[key];
  const label = key.charAt(0).toUpperCase() + key.slice(1);
  if (value === undefined || value === null) {
    if (required) throw refuse(`${label} is required.`);
    return undefined;
  }
  if (typeof value !== 'string') throw refuse(`${label} must be text.`);
  const text = value.trim();
  if (required && !text) throw refuse(`${label} is required.`);
  if ([...text].length > fieldLimits[key]) throw refuse(`${label} must be at most ${fieldLimits[key]} characters.`);
  return text;
}

function tagList(input, key) {
  const value = input[key];
  if (value === undefined || value === null) return undefined;
  if (!Array.isArray(value) || value.length > maxTags) throw refuse(`${key} must be a list of at most ${maxTags} texts.`);
  const tags = value.map((tag) => (typeof tag === 'string' ? tag.trim() : ''));
  if (tags.some((tag) => !tag || tag.length > maxTagLength)) throw refuse(`Each of ${key} must be a text of 1 to ${maxTagLength} characters.`);
  if (new Set(tags).size !== tags.length) throw refuse(`${key} must not repeat an entry.`);
  return tags;
}

function gitUrlField(input) {
  const value = input.gitUrl;
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string' || value.length > 2000) throw refuse('gitUrl must be an address of at most 2000 characters.');
  return value.trim();
}

// The projects of the request's scope (the team it names, else the user's own), page by page,
// created, changed, and each project's configuration. Every project has a folder in the workspace.
export function projectRoutes(svc) {
  const { state, clock, events, threads, options } = svc;
  const root = () => workspaceRoot(options.workspaceDir);

  // The team a new project goes to: one the user belongs to with more than a viewer's role.
  function teamOfNewProject(input, scope) {
    const teamId = input.teamId === undefined ? scope.teamId : input.teamId;
    if (teamId === null || teamId === undefined || teamId === '') return null;
    if (typeof teamId !== 'string') throw refuse('teamId must be a text.');
    const role = roleOf(state, teamId, scope.userId);
    if (!role) throw forbidden('You are not a member of this team', 'team_forbidden');
    if (role === 'viewer') throw forbidden('Viewers cannot create projects in this team', 'team_viewer');
    return teamId;
  }

  function folderOf(directory, name) {
    const workspace = root();
    const folder = directory ? folderInside(workspace, directory) : freshProjectFolder(workspace, name);
    if (folder === workspace) throw refuse('Choose a folder inside the workspace, not the workspace itself.');
    ensureFolder(folder);
    return shownFolder(workspace, folder);
  }

  // A project's new folder: the current folder is moved there when the new one does not exist yet.
  function changedFolder(project, directory) {
    const workspace = root();
    const target = folderInside(workspace, directory);
    if (target === workspace) throw refuse('Choose a folder inside the workspace, not the workspace itself.');
    const current = project.directory ? folderInside(workspace, project.directory) : null;
    if (current && current !== target && existsSync(current) && !existsSync(target)) {
      if (target.startsWith(`${current}${sep}`)) throw refuse('The new folder cannot be inside the current one.');
      mkdirSync(dirname(target), { recursive: true });
      renameSync(current, target);
    } else {
      ensureFolder(target);
    }
    return shownFolder(workspace, target);
  }

  function createProject({ body, scope }) {
    const input = objectBody(body);
    const name = textField(input, 'name', { required: true });
    const fields = {
      purpose: textField(input, 'purpose') ?? '',
      description: textField(input, 'description') ?? '',
      gitUrl: gitUrlField(input) ?? '',
    };
    const tags = Object.fromEntries(tagFields.map((key) => [key, tagList(input, key) ?? []]));
    const teamId = teamOfNewProject(input, scope);
    const sessionId = input.sessionId === undefined || input.sessionId === null ? null : String(input.sessionId);
    const thread = sessionId ? threads.visible(sessionId, scope) : null;
    if (sessionId && !thread) throw notFound('Research session not found');
    if (input.directory !== undefined && input.directory !== null && typeof input.directory !== 'string') throw refuse('directory must be text.');
    const directory = folderOf(typeof input.directory === 'string' ? input.directory.trim() : '', name);
    const now = clock.iso();
    const sourceMessageId = typeof input.sourceMessageId === 'string' ? input.sourceMessageId.slice(0, 200) : null;
    const project = {
      id: newId('project'), name, ...fields, ...tags, directory, teamId, ownerId: scope.userId,
      sourceSessionId: sessionId, sourceMessageId, createdAt: now, updatedAt: now,
    };
    state.projects.set(project.id, project);
    if (thread) {
      thread.projectId = project.id;
      thread.teamId = project.teamId;
    }
    announceProject(events, project, 'project:created');
    return { status: 201, body: publicProject(project) };
  }

  function updateProject({ params, body, scope }) {
    const project = visibleProject(state, params.projectId, scope);
    const input = objectBody(body);
    const changes = {};
    for (const key of ['name', 'purpose', 'description']) {
      const value = textField(input, key, { required: key === 'name' && key in input });
      if (value !== undefined) changes[key] = value;
    }
    const gitUrl = gitUrlField(input);
    if (gitUrl !== undefined) changes.gitUrl = gitUrl;
    for (const key of tagFields) {
      const tags = tagList(input, key);
      if (tags !== undefined) changes[key] = tags;
    }
    if (input.directory !== undefined && input.directory !== null) {
      if (typeof input.directory !== 'string' || !input.directory.trim()) throw refuse('directory must be a folder of the workspace.');
      changes.directory = changedFolder(project, input.directory.trim());
    }
    Object.assign(project, changes, { updatedAt: clock.iso() });
    announceProject(events, project, 'project:updated');
    return { body: publicProject(project) };
  }

  function configOf(project) {
    project[projectConfig] ??= new Map();
    return project[projectConfig];
  }

  function listProjects({ query, scope }) {
    const page = positiveInteger(query, 'page', 1);
    const pageSize = positiveInteger(query, 'pageSize', 20, maxPageSize);
    const visible = [...state.projects.values()]
      .filter((project) => visibleInScope(project, scope))
      .sort((a, b) => String(b.updatedAt).localeCompare(String(a.updatedAt)) || a.id.localeCompare(b.id));
    const data = visible.slice((page - 1) * pageSize, page * pageSize).map(publicProject);
    return { body: { data, total: visible.length } };
  }

  function readConfig({ params, scope }) {
    const project = visibleProject(state, params.projectId, scope);
    const entries = [...configOf(project).values()];
    // The folder key always tells the project's own folder.
    return { body: project.directory ? [...entries, { key: folderKey, value: project.directory, updatedAt: project.updatedAt }] : entries };
  }

  function writeConfig({ params, scope, body }) {
    const project = visibleProject(state, params.projectId, scope);
    if (!permissionsIn(state, scope).includes('config:update')) throw permissionDenied('config:update');
    const entries = parseEntries(body);
    const config = configOf(project);
    const updatedAt = clock.iso();
    for (const { key, value } of entries) config.set(key, { key, value, updatedAt });
    return { body: { ok: true, data: entries } };
  }

  function updateConfigEntry({ params, scope, body }) {
    const project = visibleProject(state, params.projectId, scope);
    if (!permissionsIn(state, scope).includes('config:update')) throw permissionDenied('config:update');
    if (body === null || typeof body !== 'object' || Array.isArray(body) || !('value' in body)) throw badRequest('The body must be {value}');
    const [{ key, value }] = parseEntries({ key: params.key, value: body.value });
    const entry = { key, value, updatedAt: clock.iso() };
    configOf(project).set(key, entry);
    return { body: { ok: true, data: entry } };
  }

  function deleteConfigEntry({ params, scope }) {
    const project = visibleProject(state, params.projectId, scope);
    if (!permissionsIn(state, scope).includes('config:update')) throw permissionDenied('config:update');
    const config = configOf(project);
    if (!config.has(params.key)) throw notFound('Setting not found');
    config.delete(params.key);
    return { body: { ok: true } };
  }

  return [
    { method: 'GET', path: '/projects', access: 'session', handler: listProjects },
    { method: 'POST', path: '/projects', access: 'session', handler: createProject },
    { method: 'PATCH', path: '/projects/:projectId', access: 'session', handler: updateProject },
    {
      method: 'GET',
      path: '/projects/:projectId',
      access: 'session',
      handler: ({ params, scope }) => ({ body: publicProject(visibleProject(state, params.projectId, scope)) }),
    },
    { method: 'GET', path: '/projects/:projectId/config', access: 'session', handler: readConfig },
    { method: 'POST', path: '/projects/:projectId/config', access: 'session', handler: writeConfig },
    { method: 'PUT', path: '/projects/:projectId/config/:key', access: 'session', handler: updateConfigEntry },
    { method: 'DELETE', path: '/projects/:projectId/config/:key', access: 'session', handler: deleteConfigEntry },
  ];
}
