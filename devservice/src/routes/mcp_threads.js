import { badRequest, conflict, HttpError, notFound } from '../http/errors.js';
import { booleanField, objectBody, objectField, stringField } from '../http/validate.js';
import { appPlace, projectPlace, repositoryPlace, serversAt } from '../store/mcp_servers.js';

// The MCP servers of one thread: every server the settings give it (the app's, and in a project
// the user's own and the repository's), each with the thread's own switches for the server, its
// groups and its tools. Prompts and resources come from the running servers the thread uses.
const resourceResults = 50;

function switchesOf(state, threadId) {
  if (!state.mcp.threads.has(threadId)) state.mcp.threads.set(threadId, { servers: {}, groups: {}, tools: {} });
  return state.mcp.threads.get(threadId);
}

// Why a server cannot be used in a thread, whatever the thread says: off in the settings, off for
// the project, or a repository's server nobody trusted yet.
function lockedInSettings(record, projectId) {
  if (!record.enabled) return true;
  if (record.scope === 'app' && projectId && record.projectsOff.includes(projectId)) return true;
  return record.scope === 'repository' && !record.trusted;
}

function threadServerView(record, projectId, switches) {
  const key = `${record.scope}:${record.id}`;
  const locked = lockedInSettings(record, projectId);
  const groupsOffHere = record.scope === 'app' && projectId ? (record.projectGroupsOff[projectId] ?? []) : [];
  const groupSwitches = switches.groups[key] ?? {};
  const toolSwitches = switches.tools[key] ?? {};
  return {
    key,
    scope: record.scope,
    id: record.id,
    name: record.name,
    status: record.status,
    error: record.error,
    locked,
    on: !locked && switches.servers[key] !== false,
    groups: record.groups.map((group) => ({
      key: group.key,
      name: group.name,
      support: Boolean(group.support),
      tools: [...group.tools],
      on: group.on && !groupsOffHere.includes(group.key) && groupSwitches[group.key] !== false,
    })),
    tools: record.tools.map((tool) => ({
      name: tool.name,
      title: tool.title,
      readOnly: tool.readOnly,
      allowed: record.allowedTools.includes(tool.name),
      on: !record.disabledTools.includes(tool.name) && toolSwitches[tool.name] !== false,
    })),
  };
}

// The slash command of a prompt: its name with anything a command cannot hold replaced.
function promptCommand(name) {
  return name.replace(/[^A-Za-z0-9_:-]+/g, '-').replace(/^-+|-+$/g, '') || 'prompt';
}

function textOfContent(content) {
  return (Array.isArray(content) ? content : [content]).filter((part) => part?.type === 'text' && typeof part.text === 'string').map((part) => part.text);
}

export function mcpThreadRoutes(svc) {
  const { state, threads } = svc;

  function threadOf(params, scope) {
    const thread = threads.visible(params.id, scope);
    if (!thread) throw notFound('Research session not found');
    return thread;
  }

  function recordsOf(thread, scope) {
    const records = [...serversAt(state, appPlace(scope))];
    if (thread.projectId) {
      records.push(...serversAt(state, projectPlace(thread.projectId, scope.userId)), ...serversAt(state, repositoryPlace(thread.projectId)));
    }
    return records;
  }

  function listOf(thread, scope) {
    const switches = switchesOf(state, thread.id);
    return recordsOf(thread, scope).map((record) => ({ record, view: threadServerView(record, thread.projectId, switches) }));
  }

  function inUse(thread, scope) {
    return listOf(thread, scope).filter(({ view }) => view.on && !view.locked);
  }

  function serverInUse(thread, scope, key) {
    const found = inUse(thread, scope).find(({ view }) => view.key === key);
    if (!found) throw badRequest('This server is not in use in this thread');
    return found.record;
  }

  async function ask(record, method, params) {
    try {
      return await svc.mcpConnections.ask(record, method, params);
    } catch (error) {
      throw new HttpError(502, { error: error.message });
    }
  }

  function answer(thread, scope) {
    return { body: { data: listOf(thread, scope).map(({ view }) => view) } };
  }

  function toggle({ params, body, scope }) {
    const thread = threadOf(params, scope);
    const input = objectBody(body);
    const key = stringField(input, 'server', { required: true, maxLength: 300 });
    const on = booleanField(input, 'on');
    if (on === undefined) throw badRequest('on must be true or false');
    const found = listOf(thread, scope).find(({ view }) => view.key === key);
    if (!found) throw notFound('MCP server not found');
    if (found.view.locked) throw conflict('This server is off in the settings', 'locked');
    const switches = switchesOf(state, thread.id);
    const group = stringField(input, 'group', { maxLength: 200 });
    const tool = group ? undefined : stringField(input, 'tool', { maxLength: 200 });
    if (group) {
      const known = found.record.groups.find((candidate) => candidate.key === group);
      if (!known) throw badRequest(`There is no group "${group}"`);
      if (known.support) throw badRequest('A support group comes with any group that is on');
      switches.groups[key] = { ...switches.groups[key], [group]: on };
    } else if (tool) {
      if (!found.record.tools.some((candidate) => candidate.name === tool)) throw badRequest(`There is no tool "${tool}"`);
      switches.tools[key] = { ...switches.tools[key], [tool]: on };
    } else {
      switches.servers[key] = on;
    }
    return answer(thread, scope);
  }

  async function prompts({ params, scope }) {
    const thread = threadOf(params, scope);
    const listed = await Promise.all(inUse(thread, scope).map(async ({ record, view }) => {
      const answered = await svc.mcpConnections.ask(record, 'prompts/list', {}).catch(() => null);
      return (Array.isArray(answered?.prompts) ? answered.prompts : []).filter((prompt) => typeof prompt?.name === 'string').map((prompt) => ({
        server: view.key,
        serverName: record.name,
        name: prompt.name,
        command: promptCommand(prompt.name),
        description: typeof prompt.description === 'string' ? prompt.description : '',
        arguments: (Array.isArray(prompt.arguments) ? prompt.arguments : []).filter((argument) => typeof argument?.name === 'string').map((argument) => ({
          name: argument.name,
          description: typeof argument.description === 'string' ? argument.description : '',
          required: argument.required === true,
        })),
      }));
    }));
    return { body: { data: listed.flat() } };
  }

  async function promptText({ params, body, scope }) {
    const thread = threadOf(params, scope);
    const input = objectBody(body);
    const record = serverInUse(thread, scope, stringField(input, 'server', { required: true, maxLength: 300 }));
    const name = stringField(input, 'name', { required: true, maxLength: 200 });
    const values = objectField(input, 'arguments') ?? {};
    if (Object.values(values).some((value) => typeof value !== 'string' || value.length > 10_000)) throw badRequest('arguments must map names to texts');
    const answered = await ask(record, 'prompts/get', { name, arguments: values });
    const text = (Array.isArray(answered?.messages) ? answered.messages : []).flatMap((message) => textOfContent(message?.content)).join('\n\n');
    return { body: { data: { text } } };
  }

  async function resources({ params, query, scope }) {
    const thread = threadOf(params, scope);
    const wanted = (query.get('q') ?? '').trim().toLowerCase();
    const listed = await Promise.all(inUse(thread, scope).map(async ({ record, view }) => {
      const answered = await svc.mcpConnections.ask(record, 'resources/list', {}).catch(() => null);
      return (Array.isArray(answered?.resources) ? answered.resources : [])
        .filter((resource) => typeof resource?.uri === 'string')
        .map((resource) => ({ name: typeof resource.name === 'string' ? resource.name : resource.uri, uri: resource.uri, server: record.name, serverKey: view.key }))
        .filter((resource) => !wanted || resource.name.toLowerCase().includes(wanted) || resource.uri.toLowerCase().includes(wanted));
    }));
    return { body: { data: listed.flat().slice(0, resourceResults) } };
  }

  async function resourceText({ params, body, scope }) {
    const thread = threadOf(params, scope);
    const input = objectBody(body);
    const record = serverInUse(thread, scope, stringField(input, 'server', { required: true, maxLength: 300 }));
    const uri = stringField(input, 'uri', { required: true, maxLength: 2000 });
    const answered = await ask(record, 'resources/read', { uri });
    const text = (Array.isArray(answered?.contents) ? answered.contents : []).filter((content) => typeof content?.text === 'string').map((content) => content.text).join('\n\n');
    return { body: { data: { text } } };
  }

  return [
    { method: 'GET', path: '/chat/sessions/:id/mcp', access: 'session', handler: ({ params, scope }) => answer(threadOf(params, scope), scope) },
    { method: 'PUT', path: '/chat/sessions/:id/mcp', access: 'session', handler: toggle },
    { method: 'GET', path: '/chat/sessions/:id/mcp/prompts', access: 'session', handler: prompts },
    { method: 'POST', path: '/chat/sessions/:id/mcp/prompts', access: 'session', handler: promptText },
    { method: 'GET', path: '/chat/sessions/:id/mcp/resources', access: 'session', handler: resources },
    { method: 'POST', path: '/chat/sessions/:id/mcp/resources', access: 'session', handler: resourceText },
  ];
}
