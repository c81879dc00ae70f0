import { badRequest, notFound, permissionDenied } from '../http/errors.js';
import { visibleProject } from '../store/projects.js';
import { visibleInScope } from '../store/state.js';
import { permissionsIn } from './config.js';

const maxPageSize = 100;
const maxEntries = 200;
const projectKeyPattern = /^[a-z][a-z0-9_]*$/;
// Each project's own settings (model choice and the like), kept beside the record and never listed with it.
const projectConfig = Symbol('project configuration');

function positiveInteger(query, name, fallback, max = Number.MAX_SAFE_INTEGER) {
  const raw = query.get(name);
  if (raw === null || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 1) throw badRequest(`${name} must be a whole number from 1`);
  return Math.min(value, max);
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
    return { key, value: entry.value };
  });
}

// The projects of the request's scope (the team it names, else the user's own), page by page, and
// each project's configuration.
export function projectRoutes(svc) {
  const { state, clock } = svc;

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
    const config = configOf(visibleProject(state, params.projectId, scope));
    return { body: [...config.values()] };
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
