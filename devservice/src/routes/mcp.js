import { badRequest, forbidden, notFound, permissionDenied } from '../http/errors.js';
import { arrayField, booleanField, enumField, integerField, objectBody, objectField, stringField, stringListField } from '../http/validate.js';
import { redactSecrets } from '../log/redact.js';
import { createMcpConnections } from '../store/mcp_connections.js';
import {
  appPlace,
  estimatedToolTokens,
  keptSecrets,
  maskedEnvironment,
  maskedHeaders,
  projectPlace,
  repositoryPlace,
  serversAt,
} from '../store/mcp_servers.js';
import { visibleProject } from '../store/projects.js';
import { permissionsIn } from './config.js';
import { changedGroups, mergeToolGroups } from './mcp_groups.js';

const idPattern = /^[A-Za-z0-9_-]{1,64}$/;
const variableName = /^[A-Za-z_][A-Za-z0-9_]*$/;
const headerName = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;
const defaultStartTimeoutMs = 30_000;
const defaultCallTimeoutMs = 120_000;
const scopes = ['app', 'project', 'repository'];

function httpAddress(text) {
  let address;
  try {
    address = new URL(text);
  } catch {
    throw badRequest('url must be an http or https address with a host');
  }
  if (!['http:', 'https:'].includes(address.protocol) || !address.hostname) throw badRequest('url must be an http or https address with a host');
  return text;
}

function pairsField(input, key, validName, validValue, what) {
  const pairs = objectField(input, key);
  if (!pairs) return {};
  const entries = Object.entries(pairs);
  if (entries.length > 100) throw badRequest(`${key} may hold at most 100 entries`);
  for (const [name, value] of entries) {
    if (!validName.test(name)) throw badRequest(`${key}: "${name.slice(0, 80)}" is not a valid ${what} name`);
    if (typeof value !== 'string' || value.length > 10_000 || !validValue(value)) throw badRequest(`${key}.${name} must be text without line breaks`);
  }
  return Object.fromEntries(entries);
}

// The connection part of a server sent by the interface, checked like a real service does.
export function serverConfigOf(input) {
  const config = objectField(input, 'server', { required: true });
  const id = stringField(config, 'id', { required: true, maxLength: 64 });
  if (!idPattern.test(id)) throw badRequest('id may hold letters, digits, "_" and "-" only');
  const transport = enumField(config, 'transport', ['stdio', 'http'], { required: true });
  const result = {
    id,
    name: stringField(config, 'name', { required: true, maxLength: 200 }),
    transport,
    enabled: booleanField(config, 'enabled') ?? true,
    startTimeoutMs: integerField(config, 'startTimeoutMs', { min: 1000, max: 300_000 }) ?? defaultStartTimeoutMs,
    callTimeoutMs: integerField(config, 'callTimeoutMs', { min: 1000, max: 1_800_000 }) ?? defaultCallTimeoutMs,
    disabledTools: stringListField(config, 'disabledTools', { maxItems: 5000 }) ?? [],
    allowedTools: stringListField(config, 'allowedTools', { maxItems: 5000 }) ?? [],
  };
  if (transport === 'stdio') {
    result.command = stringField(config, 'command', { required: true, maxLength: 1000 });
    const args = arrayField(config, 'args', { maxItems: 200 }) ?? [];
    if (args.some((arg) => typeof arg !== 'string' || arg.length > 10_000)) throw badRequest('args must be a list of texts');
    result.args = args;
    result.env = pairsField(config, 'env', variableName, (value) => !value.includes('\0'), 'variable');
  } else {
    result.url = httpAddress(stringField(config, 'url', { required: true, maxLength: 2000 }));
    result.headers = pairsField(config, 'headers', headerName, (value) => !/[\r\n\0]/.test(value), 'header');
  }
  return result;
}

// What a request body may be logged as: every value a server is given masked, pasted text left out.
export function loggedMcpBody(body) {
  if (!body || typeof body !== 'object') return body;
  const copy = { ...body };
  if (typeof copy.text === 'string') copy.text = `[pasted text, ${copy.text.length} characters]`;
  if (copy.server && typeof copy.server === 'object') {
    copy.server = { ...copy.server, env: maskedEnvironment(copy.server.env), headers: maskedHeaders(copy.server.headers) };
  }
  return copy;
}

// The model kinds a server bills by, with the choice its profile makes and the user's own, kept
// across restarts.
function modelKindsOf(declared, previous) {
  return declared.filter((kind) => kind && typeof kind.key === 'string').map((kind) => {
    const profileDefault = typeof kind.default === 'string' ? kind.default : null;
    const profileUsual = Array.isArray(kind.usual) ? kind.usual.map(String) : [];
    const known = previous.find((candidate) => candidate.key === kind.key);
    const chosen = known ? { default: known.default, usual: known.usual } : { default: profileDefault, usual: [...profileUsual] };
    const listed = (Array.isArray(kind.models) ? kind.models : []).filter((model) => typeof model?.id === 'string')
      .map((model) => ({ id: model.id, name: String(model.name ?? ''), description: String(model.description ?? '') }));
    return { key: kind.key, name: String(kind.name ?? kind.key), profileDefault, profileUsual, listed, ...chosen, changed: chosen.default !== profileDefault || chosen.usual.join('\n') !== profileUsual.join('\n') };
  });
}

function toolView(record, tool) {
  return {
    name: tool.name,
    title: tool.title,
    description: tool.description,
    enabled: !record.disabledTools.includes(tool.name),
    allowed: record.allowedTools.includes(tool.name),
    readOnly: tool.readOnly,
    listed: record.pinned.includes(tool.name) ? 'pinned' : null,
  };
}

function serverView(record, { projectId, editable }) {
  const seenFromProject = Boolean(projectId) && record.scope === 'app';
  const projectGroupsOff = seenFromProject ? (record.projectGroupsOff[projectId] ?? []) : [];
  const view = {
    id: record.id,
    name: record.name,
    scope: record.scope,
    transport: record.transport,
    command: record.command ?? '',
    args: record.args ?? [],
    env: maskedEnvironment(record.env),
    url: record.url ?? '',
    headers: maskedHeaders(record.headers),
    enabled: record.enabled,
    projectOn: seenFromProject ? !record.projectsOff.includes(projectId) : true,
    status: record.status,
    error: record.error,
    source: record.source ?? null,
    editable,
    tools: record.tools.map((tool) => toolView(record, tool)),
    groups: record.groups.map((group) => ({
      ...group,
      tools: [...group.tools],
      on: group.on && !projectGroupsOff.includes(group.key),
      appOn: group.on,
    })),
    toolTokens: estimatedToolTokens(record.tools),
    views: record.views,
    profile: {
      id: 'default',
      name: 'Default',
      facts: [
        { label: 'Transport', text: record.transport === 'stdio' ? 'Started by the service with its arguments, no shell' : 'Reached at its address' },
        { label: 'Tools', text: 'Listed when the server starts' },
      ],
    },
    models: record.models.map(({ key, name, default: chosen, usual, changed }) => ({ key, name, default: chosen, usual, changed })),
    startTimeoutMs: record.startTimeoutMs,
    callTimeoutMs: record.callTimeoutMs,
  };
  return view;
}

export function mcpRoutes(svc) {
  const { state, events } = svc;
  const connections = createMcpConnections({
    onChange: (record) => events.publish({ type: 'mcp:status', data: { scope: record.scope, id: record.id, status: record.status }, audience: record.audience }),
  });
  svc.mcpConnections = connections;

  function connect(record) {
    const mayRun = record.enabled && (record.scope !== 'repository' || record.trusted);
    if (!mayRun) {
      connections.stop(record, record.scope === 'repository' && !record.trusted && record.enabled ? 'waiting_for_trust' : 'off');
      return;
    }
    connections.start(record, (tools, modelKinds) => {
      record.tools = tools;
      record.groups = mergeToolGroups(record.groups, tools);
      record.models = modelKindsOf(modelKinds, record.models);
    });
  }

  // Who hears of a server's status: its team, else its one user.
  function audienceOf(scope, project) {
    const teamId = project ? project.teamId : scope.teamId;
    return teamId ? { teamId } : { teamId: null, userId: project?.ownerId ?? scope.userId };
  }

  function projectOf(query, scope) {
    const projectId = query.get('projectId') || '';
    return projectId ? visibleProject(state, projectId, scope) : null;
  }

  function placeOf(serverScope, scope, project) {
    if (serverScope === 'app') return appPlace(scope);
    if (!project) throw badRequest('projectId is required for project and repository servers');
    return serverScope === 'project' ? projectPlace(project.id, scope.userId) : repositoryPlace(project.id);
  }

  function may(scope, permission) {
    return permissionsIn(state, scope).includes(permission);
  }

  function viewFor(scope, project) {
    const context = { projectId: project?.id ?? '' };
    const appEditable = may(scope, 'config:update') && !project;
    const app = serversAt(state, appPlace(scope)).map((record) => serverView(record, { ...context, editable: appEditable }));
    if (!project) return { app, project: [], repository: [] };
    return {
      app,
      project: serversAt(state, projectPlace(project.id, scope.userId)).map((record) => serverView(record, { ...context, editable: true })),
      repository: serversAt(state, repositoryPlace(project.id)).map((record) => serverView(record, { ...context, editable: false })),
    };
  }

  function answer(scope, project) {
    return { body: { data: viewFor(scope, project) } };
  }

  function recordAt(params, scope, project) {
    const serverScope = params.scope;
    if (!scopes.includes(serverScope)) throw notFound('MCP server not found');
    const record = serversAt(state, placeOf(serverScope, scope, project)).find((candidate) => candidate.id === params.id);
    if (!record) throw notFound('MCP server not found');
    return record;
  }

  function requireChangeRight(record, scope, project) {
    if (record.scope === 'app' && !project && !may(scope, 'config:update')) throw permissionDenied('config:update');
  }

  function requireCommandRight(scope) {
    if (!may(scope, 'mcp:commands')) {
      throw forbidden('Only the owner of this service\'s computer adds command servers', 'permission_denied', 'mcp:commands');
    }
  }

  function newRecord(config, serverScope, audience, previous) {
    return {
      ...config,
      scope: serverScope,
      audience,
      status: 'off',
      error: null,
      source: previous?.source ?? null,
      trusted: previous?.trusted ?? false,
      tools: previous?.tools ?? [],
      groups: previous?.groups ?? [],
      pinned: previous?.pinned ?? [],
      views: previous?.views ?? false,
      models: previous?.models ?? [],
      projectsOff: previous?.projectsOff ?? [],
      projectGroupsOff: previous?.projectGroupsOff ?? {},
      log: previous?.log ?? [],
      connection: null,
    };
  }

  function save({ body, scope }) {
    const input = objectBody(body);
    const serverScope = enumField(input, 'scope', scopes, { required: true });
    const projectId = stringField(input, 'projectId', { maxLength: 200 }) ?? '';
    const project = projectId ? visibleProject(state, projectId, scope) : null;
    if (serverScope === 'repository') throw forbidden('The repository declares its own servers', 'read_only');
    if (serverScope === 'app' && !may(scope, 'config:update')) throw permissionDenied('config:update');
    const config = serverConfigOf(input);
    if (config.transport === 'stdio') requireCommandRight(scope);
    const previousId = stringField(input, 'previousId', { maxLength: 64 }) ?? config.id;
    const place = placeOf(serverScope, scope, project);
    const list = serversAt(state, place);
    const previous = list.find((record) => record.id === previousId);
    if (previousId !== config.id && list.some((record) => record.id === config.id)) throw badRequest(`A server "${config.id}" is already here`);
    if (previous) {
      config.env = keptSecrets(config.env, previous.env);
      config.headers = keptSecrets(config.headers, previous.headers);
      connections.stop(previous);
    }
    const record = newRecord(config, serverScope, audienceOf(scope, serverScope === 'app' ? null : project), previous);
    if (previous) list.splice(list.indexOf(previous), 1, record);
    else list.push(record);
    connect(record);
    return answer(scope, project);
  }

  function act({ params, query, body, scope }) {
    const project = projectOf(query, scope);
    const record = recordAt(params, scope, project);
    const input = objectBody(body);
    const type = enumField(input, 'type', ['project', 'enable', 'reconnect', 'trust', 'groups', 'projectGroup', 'pin', 'tool', 'views', 'models'], { required: true });
    if (type === 'project' || type === 'projectGroup') {
      if (!project || record.scope !== 'app') throw badRequest('Only an app server is switched for a project');
      const on = booleanField(input, 'on') ?? true;
      if (type === 'project') {
        record.projectsOff = on ? record.projectsOff.filter((id) => id !== project.id) : [...new Set([...record.projectsOff, project.id])];
      } else {
        const key = stringField(input, 'key', { required: true, maxLength: 200 });
        const group = record.groups.find((candidate) => candidate.key === key);
        if (!group) throw badRequest(`There is no group "${key}"`);
        if (on && !group.on) throw badRequest('This group is off in the app settings');
        const off = record.projectGroupsOff[project.id] ?? [];
        record.projectGroupsOff[project.id] = on ? off.filter((candidate) => candidate !== key) : [...new Set([...off, key])];
      }
      return answer(scope, project);
    }
    if (type === 'trust') {
      if (record.scope !== 'repository') throw badRequest('Only a repository server is trusted');
      const trusted = booleanField(input, 'trusted') ?? false;
      if (trusted && record.transport === 'stdio') requireCommandRight(scope);
      record.trusted = trusted;
      record.enabled = trusted;
      connect(record);
      return answer(scope, project);
    }
    if (type === 'reconnect') {
      if (record.scope === 'repository' && !record.trusted) throw badRequest('Trust the server before it starts');
      if (record.transport === 'stdio' && record.scope !== 'repository') requireCommandRight(scope);
      connect(record);
      return answer(scope, project);
    }
    if (record.scope === 'repository' && type !== 'enable') throw forbidden('The repository declares this server', 'read_only');
    requireChangeRight(record, scope, project);
    const toolNames = record.tools.map((tool) => tool.name);
    const toolName = () => {
      const name = stringField(input, 'tool', { required: true, maxLength: 200 });
      if (!toolNames.includes(name)) throw badRequest(`There is no tool "${name}"`);
      return name;
    };
    if (type === 'enable') {
      record.enabled = booleanField(input, 'enabled') ?? !record.enabled;
      connect(record);
    } else if (type === 'groups') {
      record.groups = changedGroups(record.groups, input, toolNames);
    } else if (type === 'pin') {
      const name = toolName();
      record.pinned = booleanField(input, 'on') ? [...new Set([...record.pinned, name])] : record.pinned.filter((other) => other !== name);
    } else if (type === 'tool') {
      const name = toolName();
      const enabled = booleanField(input, 'enabled') ?? true;
      record.disabledTools = enabled ? record.disabledTools.filter((other) => other !== name) : [...new Set([...record.disabledTools, name])];
    } else if (type === 'views') {
      record.views = booleanField(input, 'on') ?? false;
    } else {
      const kind = record.models.find((candidate) => candidate.key === stringField(input, 'kind', { required: true, maxLength: 100 }));
      if (!kind) throw badRequest('This server has no such model kind');
      if ('default' in input) kind.default = input.default === null ? kind.profileDefault : stringField(input, 'default', { maxLength: 200 });
      if ('usual' in input) kind.usual = input.usual === null ? [...kind.profileUsual] : (stringListField(input, 'usual', { maxItems: 200 }) ?? []);
      kind.changed = kind.default !== kind.profileDefault || kind.usual.join('\n') !== kind.profileUsual.join('\n');
    }
    return answer(scope, project);
  }

  function remove({ params, query, scope }) {
    const project = projectOf(query, scope);
    const record = recordAt(params, scope, project);
    if (record.scope === 'repository') throw forbidden('The repository declares this server', 'read_only');
    requireChangeRight(record, scope, project);
    connections.stop(record);
    const list = serversAt(state, placeOf(record.scope, scope, project));
    list.splice(list.indexOf(record), 1);
    return answer(scope, project);
  }

  return [
    { method: 'GET', path: '/mcp/servers', access: 'session', handler: ({ scope }) => answer(scope, null) },
    { method: 'GET', path: '/projects/:projectId/mcp', access: 'session', handler: ({ params, scope }) => answer(scope, visibleProject(state, params.projectId, scope)) },
    { method: 'POST', path: '/mcp/servers', access: 'session', handler: save, logBody: loggedMcpBody },
    { method: 'DELETE', path: '/mcp/servers/:scope/:id', access: 'session', handler: remove },
    { method: 'POST', path: '/mcp/servers/:scope/:id/actions', access: 'session', handler: act },
    {
      method: 'POST',
      path: '/mcp/servers/:scope/:id/sign-in',
      access: 'session',
      handler: ({ params, query, scope }) => {
        const record = recordAt(params, scope, projectOf(query, scope));
        if (record.status !== 'needs_sign_in') return { body: { data: {} } };
        return { body: { data: { url: `${svc.options.publicOrigin}${svc.options.base}/sign-in/mcp/${encodeURIComponent(record.id)}` } } };
      },
    },
    {
      method: 'GET',
      path: '/mcp/servers/:scope/:id/log',
      access: 'session',
      handler: ({ params, query, scope }) => ({ body: { data: { lines: [...recordAt(params, scope, projectOf(query, scope)).log] } } }),
    },
    {
      method: 'GET',
      path: '/mcp/servers/:scope/:id/models/:kind',
      access: 'session',
      handler: ({ params, query, scope }) => {
        const kind = recordAt(params, scope, projectOf(query, scope)).models.find((candidate) => candidate.key === params.kind);
        if (!kind) throw notFound('This server has no such model kind');
        return { body: { data: { models: kind.listed ?? [] } } };
      },
    },
    { method: 'POST', path: '/mcp/parse', access: 'session', handler: ({ body }) => ({ body: { data: parseMcpText(stringField(objectBody(body), 'text', { required: true, maxLength: 200_000, trim: false })) } }), logBody: loggedMcpBody },
    {
      method: 'GET',
      path: '/mcp/import',
      access: 'session',
      handler: ({ scope }) => {
        requireCommandRight(scope);
        const existing = serversAt(state, appPlace(scope)).map((record) => record.id);
        return { body: { data: state.mcp.importCandidates.map((candidate) => ({ ...candidate, server: { ...candidate.server, env: maskedEnvironment(candidate.server.env), headers: maskedHeaders(candidate.server.headers) }, exists: existing.includes(candidate.server.id) })) } };
      },
    },
  ];
}

function serverOfEntry(id, entry) {
  const server = { id: String(id).replace(/[^A-Za-z0-9_-]+/g, '-').slice(0, 64) || 'server', name: String(id), enabled: true };
  if (typeof entry?.url === 'string') {
    Object.assign(server, { transport: 'http', url: entry.url });
    if (entry.headers && typeof entry.headers === 'object') server.headers = Object.fromEntries(Object.entries(entry.headers).map(([name, value]) => [name, String(value)]));
  } else if (typeof entry?.command === 'string') {
    Object.assign(server, { transport: 'stdio', command: entry.command });
    if (Array.isArray(entry.args)) server.args = entry.args.map(String);
    if (entry.env && typeof entry.env === 'object') server.env = Object.fromEntries(Object.entries(entry.env).map(([name, value]) => [name, String(value)]));
  } else {
    return null;
  }
  return server;
}

function tomlValue(text) {
  const value = text.trim();
  if (value.startsWith('"') || value.startsWith('[') || value.startsWith('{')) {
    try {
      return JSON.parse(value.replace(/^\{(.*)\}$/, (_, inner) => `{${inner.replace(/([A-Za-z_][A-Za-z0-9_]*)\s*=/g, '"$1":')}}`));
    } catch {
      return undefined;
    }
  }
  return undefined;
}

// Servers found in pasted configuration: mcpServers or servers in JSON, or Codex [mcp_servers.name] blocks.
export function parseMcpText(text) {
  const problems = [];
  const servers = [];
  const add = (id, entry) => {
    const server = serverOfEntry(id, entry);
    if (server) servers.push(server);
    else problems.push(`“${redactSecrets(String(id)).slice(0, 80)}” has neither a command nor a url.`);
  };
  const trimmed = text.trim();
  if (trimmed.startsWith('{')) {
    let parsed;
    try {
      parsed = JSON.parse(trimmed);
    } catch {
      return { servers, problems: ['The text is not valid JSON.'] };
    }
    const map = parsed?.mcpServers ?? parsed?.servers;
    if (!map || typeof map !== 'object') return { servers, problems: ['No mcpServers or servers were found.'] };
    for (const [id, entry] of Object.entries(map)) add(id, entry);
    return { servers, problems };
  }
  let current = null;
  const blocks = [];
  for (const line of text.split('\n')) {
    const header = line.trim().match(/^\[mcp_servers\.([A-Za-z0-9_-]+)\]$/);
    if (header) {
      current = { id: header[1], entry: {} };
      blocks.push(current);
      continue;
    }
    const pair = line.match(/^\s*([A-Za-z_]+)\s*=\s*(.+)$/);
    if (current && pair) current.entry[pair[1]] = tomlValue(pair[2]);
  }
  if (blocks.length === 0) return { servers, problems: ['The config could not be read.'] };
  for (const block of blocks) add(block.id, block.entry);
  return { servers, problems };
}

function repositoryAudience(project) {
  return project?.teamId ? { teamId: project.teamId } : { teamId: null, userId: project?.ownerId ?? null };
}

// Test control: servers a project's repository declares, waiting for trust, and the servers other
// tools on this computer have, offered for import.
export function mcpFixtureRoutes(svc) {
  return [{
    // POST /__fixture/mcp-sign-in {id}: every server of that id now waits for its user to sign in.
    method: 'POST',
    path: '/__fixture/mcp-sign-in',
    handler: ({ body }) => {
      const id = stringField(objectBody(body), 'id', { required: true, maxLength: 64 });
      const records = [...svc.state.mcp.places.values()].flat().filter((record) => record.id === id);
      if (records.length === 0) throw notFound('MCP server not found');
      for (const record of records) svc.mcpConnections.stop(record, 'needs_sign_in');
      return { body: { ok: true } };
    },
  }, {
    method: 'POST',
    path: '/__fixture/mcp',
    handler: ({ body }) => {
      const input = objectBody(body);
      const projectId = stringField(input, 'projectId', { maxLength: 200 });
      const repository = arrayField(input, 'repository', { maxItems: 50 }) ?? [];
      if (repository.length && !projectId) throw badRequest('projectId is required for repository servers');
      if (projectId) {
        const list = serversAt(svc.state, repositoryPlace(projectId));
        list.splice(0, list.length);
        for (const entry of repository) {
          const server = objectField({ entry }, 'entry', { required: true });
          const config = { ...serverConfigOf({ server: { ...server, id: 'fixture' } }), id: stringField(server, 'id', { required: true, maxLength: 200 }) };
          list.push({
            ...config, scope: 'repository', audience: repositoryAudience(svc.state.projects.get(projectId)), status: 'waiting_for_trust', error: null,
            source: stringField(server, 'source', { maxLength: 500 }) ?? '.mcp.json', trusted: false, tools: [], groups: [], pinned: [], views: false,
            models: [], projectsOff: [], projectGroupsOff: {}, log: [], connection: null,
          });
        }
      }
      const candidates = arrayField(input, 'importCandidates', { maxItems: 50 });
      if (candidates) {
        svc.state.mcp.importCandidates = candidates.map((candidate) => ({
          tool: stringField(candidate, 'tool', { required: true, maxLength: 100 }),
          file: stringField(candidate, 'file', { required: true, maxLength: 500 }),
          server: serverConfigOf(candidate),
        }));
      }
      return { body: { ok: true } };
    },
  }];
}
