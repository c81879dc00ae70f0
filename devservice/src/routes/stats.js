import { badRequest } from '../http/errors.js';
import { arrayField, objectBody, objectField, queryInteger, stringField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';

// The reports of a project: token usage, agent executions and tool calls with filters, dates,
// sorting and pages; the filter options; a usage record's debug data; totals per task; and the
// context-window measurements of this process.

const kinds = ['usage', 'agents', 'tools'];
const providers = ['openai', 'anthropic', 'local'];
const models = ['gpt-5', 'claude-sonnet', 'qwen3-8b'];
const actions = ['plan', 'implement', 'review', 'research'];
const agentTypes = ['planner', 'coder', 'reviewer'];
const toolNames = ['read_file', 'write_file', 'run_tests', 'search_web'];
const seedBase = Date.parse('2026-12-20T09:00:00.000Z');

function seededRecords() {
  const at = (index) => new Date(seedBase + index * 7 * 60_000).toISOString();
  const common = (index) => ({
    taskId: index % 5 === 4 ? null : `task-${(index % 6) + 1}`,
    todoId: index % 3 === 0 ? `todo-${index % 4}` : null,
    sessionId: `session-${(index % 4) + 1}`,
    intentId: index % 7 === 0 ? `intent-${index % 3}` : null,
    executionId: `exec-${Math.floor(index / 3)}`,
    metadata: { traceId: `trace-${index % 9}`, phase: index % 2 ? 'build' : 'check', ...(index % 11 === 0 ? { detail: { retries: index % 3 } } : {}) },
  });
  const usage = Array.from({ length: 320 }, (_, index) => {
    const promptTokens = 200 + ((index * 37) % 1800);
    const completionTokens = 40 + ((index * 53) % 900);
    return {
      id: `usage-${index + 1}`, createdAt: at(index), ...common(index), provider: providers[index % 3], model: models[index % 3],
      promptTokens, completionTokens, totalTokens: promptTokens + completionTokens, hasDebugData: index % 4 === 0, action: actions[index % 4],
    };
  });
  const agents = Array.from({ length: 240 }, (_, index) => ({
    id: `agent-${index + 1}`, createdAt: at(index), ...common(index), agentType: agentTypes[index % 3], action: actions[index % 4],
    provider: providers[index % 3], model: models[index % 3], status: index % 9 === 0 ? 'failed' : 'success',
    executionTimeMs: index % 13 === 0 ? null : 800 + ((index * 211) % 40_000), error: index % 9 === 0 ? `Agent stopped: <b>tool ${index} timed out</b>` : null,
  }));
  const tools = Array.from({ length: 300 }, (_, index) => ({
    id: `tool-${index + 1}`, createdAt: at(index), ...common(index), toolName: toolNames[index % 4], status: index % 10 === 0 ? 'failed' : 'success',
    durationMs: 20 + ((index * 97) % 4000), error: index % 10 === 0 ? `The tool failed with \`exit ${index % 5}\`` : null,
  }));
  const debug = new Map(usage.filter((entry) => entry.hasDebugData).map((entry) => [entry.id, debugOf(entry)]));
  return { usage, agents, tools, debug };
}

function debugOf(entry) {
  const inner = JSON.stringify({ files: ['src/main.ts'], note: 'says "hi" {not json}' });
  return {
    context: `## Task ${entry.taskId ?? 'none'}\n\n<img src=x onerror="document.title='pwned'"> Model **${entry.model}**`,
    requests: [{
      messages: [
        { role: 'system', content: 'You are a careful agent.' },
        { role: 'user', content: `Look at this: {"path": "src/main.ts", "lines": [1, 2]} and \`\`\`fences\`\`\` then <script>alert(1)</script>` },
        { role: 'assistant', content: '', tool_calls: [{ id: 'call-1', function: { name: 'read_file', arguments: '{"path":"src/main.ts"}' } }] },
        { role: 'tool', tool_call_id: 'call-1', content: JSON.stringify(inner) },
        { role: 'assistant', content: 'Done: [1, 2] checked.' },
      ],
    }],
    response: { id: `resp-${entry.id}`, usage: { prompt: entry.promptTokens, completion: entry.completionTokens } },
    error: null,
  };
}

function recordsOf(state, projectId) {
  let records = state.stats.get(projectId);
  if (!records) {
    records = seededRecords();
    state.stats.set(projectId, records);
  }
  return records;
}

const sortFields = { prompt: 'promptTokens', completion: 'completionTokens', total: 'totalTokens', recorded: 'createdAt' };

function dateOf(query, key) {
  const text = query.get(key);
  if (text === null || text === '') return null;
  const time = Date.parse(text);
  if (Number.isNaN(time)) throw badRequest(undefined, `${key} must be a date`);
  return time;
}

function filtered(query, entries, fields) {
  const from = dateOf(query, 'from');
  const to = dateOf(query, 'to');
  if (from !== null && to !== null && from > to) throw badRequest(undefined, 'The start date must be before or equal to the end date.');
  return entries.filter((entry) => {
    for (const field of fields) {
      const wanted = query.get(field);
      if (wanted && wanted !== 'all' && String(entry[field] ?? '') !== wanted) return false;
    }
    const time = Date.parse(entry.createdAt);
    return (from === null || time >= from) && (to === null || time <= to);
  });
}

function summaryOf(kind, entries) {
  if (kind === 'usage') {
    const sum = (field) => entries.reduce((total, entry) => total + entry[field], 0);
    return { count: entries.length, promptTokens: sum('promptTokens'), completionTokens: sum('completionTokens'), totalTokens: sum('totalTokens') };
  }
  const field = kind === 'agents' ? 'executionTimeMs' : 'durationMs';
  const timed = entries.filter((entry) => typeof entry[field] === 'number');
  return {
    total: entries.length,
    success: entries.filter((entry) => entry.status === 'success').length,
    failed: entries.filter((entry) => entry.status === 'failed').length,
    durationMsTotal: timed.reduce((total, entry) => total + entry[field], 0),
    durationCount: timed.length,
  };
}

const filterFields = {
  usage: ['taskId', 'todoId', 'sessionId', 'intentId', 'provider', 'model'],
  agents: ['taskId', 'todoId', 'sessionId', 'intentId', 'provider', 'model', 'status', 'action', 'agentType'],
  tools: ['taskId', 'todoId', 'sessionId', 'intentId', 'status', 'toolName'],
};

export function statsRoutes(svc) {
  const { state } = svc;

  function projectOf(query, scope) {
    const projectId = query.get('projectId');
    if (!projectId) throw badRequest(undefined, 'projectId is required');
    visibleProject(state, projectId, scope);
    return recordsOf(state, projectId);
  }

  const list = (kind) => ({ query, scope }) => {
    const records = projectOf(query, scope);
    const page = queryInteger(query, 'page', { min: 1, fallback: 1 });
    const pageSize = queryInteger(query, 'pageSize', { min: 1, max: 100, fallback: 25 });
    let entries = filtered(query, records[kind], filterFields[kind]).sort((a, b) => b.createdAt.localeCompare(a.createdAt));
    const sortBy = query.get('sortBy');
    if (kind === 'usage' && sortBy) {
      const field = sortFields[sortBy];
      if (!field) throw badRequest(undefined, 'sortBy must be prompt, completion, total or recorded');
      const direction = query.get('sortOrder') === 'asc' ? 1 : -1;
      entries = [...entries].sort((a, b) => (a[field] < b[field] ? -1 : a[field] > b[field] ? 1 : 0) * direction);
    }
    return { body: { entries: entries.slice((page - 1) * pageSize, page * pageSize), total: entries.length, summary: summaryOf(kind, entries) } };
  };

  function filterOptions({ query, scope }) {
    const records = projectOf(query, scope);
    const kind = query.get('reportKind');
    if (!kinds.includes(kind)) throw badRequest(undefined, 'reportKind must be usage, agents or tools');
    const entries = records[kind];
    const values = (field) => [...new Set(entries.map((entry) => entry[field]).filter((value) => typeof value === 'string' && value))].sort();
    const taskIds = values('taskId');
    const sessionIds = values('sessionId');
    return {
      body: {
        taskIds, todoIds: values('todoId'), sessionIds, intentIds: values('intentId'), actions: values('action'), agentTypes: values('agentType'),
        providers: values('provider'), models: values('model'), toolNames: values('toolName'),
        taskNames: Object.fromEntries(taskIds.map((id) => [id, `Step ${id.slice(5)}`])),
        sessionNames: Object.fromEntries(sessionIds.map((id) => [id, `Thread ${id.slice(8)}`])),
        taskUpdatedAt: Object.fromEntries(taskIds.map((id, index) => [id, new Date(seedBase + index * 3_600_000).toISOString()])),
        sessionUpdatedAt: Object.fromEntries(sessionIds.map((id, index) => [id, new Date(seedBase + index * 3_600_000).toISOString()])),
      },
    };
  }

  function debug({ params, query, scope }) {
    const records = projectOf(query, scope);
    const data = records.debug.get(params.id);
    if (!data) throw badRequest(undefined, 'No debug data was recorded for this call');
    return { body: data };
  }

  function meta({ query, scope }) {
    const records = projectOf(query, scope);
    const perTask = {};
    for (const entry of records.usage) {
      const key = entry.taskId ?? 'unassigned';
      perTask[key] = { totalTokens: (perTask[key]?.totalTokens ?? 0) + entry.totalTokens };
    }
    return { body: { perTask } };
  }

  function contentWindow({ query, scope }) {
    const records = projectOf(query, scope);
    const sessionId = query.get('sessionId');
    if (!sessionId) throw badRequest(undefined, 'sessionId is required');
    const calls = records.usage.filter((entry) => entry.sessionId === sessionId).slice(-1000)
      .map((entry, index) => ({ callId: entry.id, taskId: entry.taskId, model: entry.model, timestamp: entry.createdAt, usageRatio: ((index * 17) % 100) / 100 }));
    return { body: calls };
  }

  const route = (path, handler) => ({ method: 'GET', path: `/stats${path}`, access: 'session', handler });
  return [
    route('/usage', list('usage')),
    route('/agents', list('agents')),
    route('/tools', list('tools')),
    route('/filter-options', filterOptions),
    route('/usage/meta', meta),
    route('/usage/:id/debug', debug),
    route('/content-window', contentWindow),
  ];
}

// Test control: POST /__fixture/stats {projectId, usage?, agents?, tools?, debug?} replaces a
// project's report records (`debug` maps usage ids to their debug data).
export function statsFixtureRoutes(svc) {
  const { state } = svc;
  function stats({ body }) {
    const input = objectBody(body);
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    if (!state.projects.get(projectId)) throw badRequest(`Unknown project ${projectId}`);
    const records = recordsOf(state, projectId);
    for (const kind of kinds) {
      const given = arrayField(input, kind, { maxItems: 5000 });
      if (given) records[kind] = given.map((entry) => ({ ...entry }));
    }
    const debugData = objectField(input, 'debug');
    if (debugData) records.debug = new Map(Object.entries(debugData));
    return { body: { usage: records.usage.length, agents: records.agents.length, tools: records.tools.length } };
  }
  return [{ method: 'POST', path: '/__fixture/stats', handler: stats }];
}
