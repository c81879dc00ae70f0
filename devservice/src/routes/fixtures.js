import { findSessionById, issueSession, sessionForToken } from '../auth/sessions.js';
import { badRequest, notFound } from '../http/errors.js';
import {
  arrayField,
  booleanField,
  enumField,
  integerField,
  objectBody,
  objectField,
  stringField,
} from '../http/validate.js';
import { parseRunScript } from '../agent/run_script.js';
import { newId } from '../ids.js';
import { executionFixtureRoutes } from './execution_fixtures.js';
import { taskRunFixtureRoutes } from './task_run_fixtures.js';
import { runInspectionFixtureRoutes } from './run_inspection.js';
import { roadmapFixtureRoutes } from './roadmaps.js';
import { liveVoiceFixtureRoutes } from './live_voice.js';
import { voiceSessionFixtureRoutes } from './voice_sessions.js';
import { knowledgeFixtureRoutes, seedKnowledge } from './knowledge.js';
import { notificationFixtureRoutes } from './notification_fixtures.js';
import { announceProject } from './projects.js';
import { threadFixtureRoutes } from './thread_fixtures.js';
import { toolCallFixtureRoutes } from './tool_call_fixtures.js';
import { agentSettingFixtureRoutes } from './agent_setting_fixtures.js';
import { taskFixtureRoutes } from './task_fixtures.js';
import { insightFrom, planFixtureRoutes } from './plan_fixtures.js';
import { addInsight, recordsOf } from '../store/plan_records.js';
import { conversationFixtureRoutes } from './conversation_fixtures.js';
import { serviceLogFixtureRoutes } from './service_log_fixtures.js';
import { localModelServerFixtureRoutes } from './local_model_servers.js';
import { webCacheFixtureRoutes } from './web_cache.js';
import { directoryFixtureRoutes } from './directories.js';
import { serverUpdateFixtureRoutes } from './server_update.js';
import { mcpViewFixtureRoutes } from './mcp_views.js';
import { artifactFixtureRoutes } from './artifacts.js';
import { researchEventFixtureRoutes } from './research_event_fixtures.js';
import { mcpFixtureRoutes } from './mcp.js';
import { executionQueueFixtureRoutes } from './queue.js';
import { projectFilesFixtureRoutes } from './files.js';
import { statsFixtureRoutes } from './stats.js';
import { jobFixtureRoutes } from './jobs.js';
import { transferFixtureRoutes } from './transfers.js';
import { taskExecutionFixtureRoutes } from './task_executions.js';
import { demoIds } from '../store/seed.js';
import { teamRoles } from '../store/teams.js';

function parseRule(input, extra) {
  return {
    method: stringField(input, 'method', { maxLength: 10 })?.toUpperCase(),
    path: stringField(input, 'path', { maxLength: 2000 }),
    remaining: integerField(input, 'count', { min: 1, max: 1000 }) ?? 1,
    ...extra,
  };
}

function entries(input, key, parse) {
  return (arrayField(input, key, { maxItems: 1000 }) ?? []).map((entry, index) => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`${key}[${index}] must be an object`);
    return parse(entry, index);
  });
}

// Test controls under /__fixture/, mounted only when the service runs with --fixtures.
export function fixtureRoutes(svc) {
  const { state, clock, events, runner, threads, control } = svc;

  function seedThread(input) {
    const projectId = stringField(input, 'projectId', { maxLength: 200 }) ?? null;
    const project = projectId && state.projects.get(projectId);
    if (projectId && !project) throw badRequest(`Unknown project ${projectId}`);
    const ownerId = stringField(input, 'ownerId', { maxLength: 200 }) ?? demoIds.user;
    const thread = threads.create({
      id: stringField(input, 'id', { maxLength: 200 }) ?? newId('thread'),
      projectId,
      teamId: project ? project.teamId : (stringField(input, 'teamId', { maxLength: 200 }) ?? null),
      ownerId,
      title: stringField(input, 'title', { allowEmpty: true, maxLength: 500 }) ?? '',
      metadata: objectField(input, 'metadata') ?? {},
    });
    const messages = threads.messages(thread);
    entries(input, 'messages', (message) => {
      messages.push({
        id: stringField(message, 'id', { maxLength: 200 }) ?? newId('msg'),
        sessionId: thread.id,
        role: enumField(message, 'role', ['user', 'assistant', 'system'], { required: true }),
        content: stringField(message, 'content', { allowEmpty: true, trim: false, maxLength: 1_000_000 }) ?? '',
        timestamp: stringField(message, 'timestamp', { maxLength: 40 }) ?? clock.iso(),
        attachments: arrayField(message, 'attachments') ?? [],
      });
    });
    entries(input, 'researchEvents', (event) => {
      const sequence = state.researchSequences.get(thread.id) + 1;
      state.researchSequences.set(thread.id, sequence);
      state.researchEvents.get(thread.id).push({
        id: newId('revt'),
        sessionId: thread.id,
        researchRunId: stringField(event, 'researchRunId', { maxLength: 200 }) ?? 'run-seeded',
        sequence,
        type: stringField(event, 'type', { required: true, maxLength: 100 }),
        metadata: objectField(event, 'metadata') ?? {},
        createdAt: clock.iso(),
      });
    });
    const toolCalls = state.toolCalls.get(thread.id);
    entries(input, 'toolCalls', (call) => {
      toolCalls.push({
        toolCallId: stringField(call, 'toolCallId', { maxLength: 200 }) ?? newId('call'),
        name: stringField(call, 'name', { required: true, maxLength: 200 }),
        args: objectField(call, 'args') ?? {},
        sessionId: thread.id,
        ...(projectId ? { projectId } : {}),
      });
    });
    return thread.id;
  }

  function seed(body) {
    const input = objectBody(body);
    const now = clock.iso();
    const users = entries(input, 'users', (user) => {
      const id = stringField(user, 'id', { maxLength: 200 }) ?? newId('user');
      state.users.set(id, {
        id,
        name: stringField(user, 'name', { required: true, maxLength: 200 }),
        email: stringField(user, 'email', { required: true, maxLength: 254 }),
        createdAt: now,
      });
      return id;
    });
    const teams = entries(input, 'teams', (team) => {
      const id = stringField(team, 'id', { maxLength: 200 }) ?? newId('team');
      state.teams.set(id, { id, name: stringField(team, 'name', { required: true, maxLength: 200 }), createdAt: now });
      const members = state.memberships.get(id) ?? new Map();
      entries(team, 'members', (member) => {
        const userId = stringField(member, 'userId', { required: true, maxLength: 200 });
        if (!state.users.has(userId)) throw badRequest(`Unknown user ${userId}`);
        members.set(userId, { role: enumField(member, 'role', [...teamRoles, 'viewer']) ?? 'member', joinedAt: now });
      });
      state.memberships.set(id, members);
      return id;
    });
    const projects = entries(input, 'projects', (project) => {
      const id = stringField(project, 'id', { maxLength: 200 }) ?? newId('project');
      const known = state.projects.has(id);
      state.projects.set(id, {
        id,
        teamId: stringField(project, 'teamId', { maxLength: 200 }) ?? null,
        ownerId: stringField(project, 'ownerId', { maxLength: 200 }) ?? demoIds.user,
        name: stringField(project, 'name', { required: true, maxLength: 200 }),
        purpose: stringField(project, 'purpose', { allowEmpty: true, maxLength: 500 }) ?? '',
        description: stringField(project, 'description', { allowEmpty: true, maxLength: 10_000 }) ?? '',
        directory: stringField(project, 'directory', { maxLength: 4096 }) ?? '',
        gitUrl: '',
        tags: [],
        createdAt: now,
        updatedAt: now,
      });
      announceProject(events, state.projects.get(id), known ? 'project:updated' : 'project:created');
      return id;
    });
    const threadIds = entries(input, 'threads', seedThread);
    for (const userId of arrayField(input, 'removeUsers') ?? []) {
      state.users.delete(userId);
      for (const members of state.memberships.values()) members.delete(userId);
      svc.sockets.disconnectWhere((viewer) => viewer.userId === userId);
    }
    const knowledge = seedKnowledge(svc, input);
    const insights = entries(input, 'insights', (entry) => {
      const projectId = stringField(entry, 'projectId', { required: true, maxLength: 200 });
      if (!state.projects.has(projectId)) throw badRequest(`Unknown project ${projectId}`);
      return addInsight(recordsOf(state, projectId), insightFrom(entry, projectId), stringField(entry, 'generatedAt', { maxLength: 40 }) ?? now).id;
    });
    return { body: { users, teams, projects, threads: threadIds, ...knowledge, insights } };
  }

  function sessionControl(body) {
    const input = objectBody(body);
    const action = enumField(input, 'action', ['issue', 'expire', 'revoke'], { required: true });
    if (action === 'issue') {
      const userId = stringField(input, 'userId', { maxLength: 200 }) ?? demoIds.user;
      if (!state.users.has(userId)) throw badRequest(`Unknown user ${userId}`);
      const { token, session } = issueSession(state, clock, userId);
      return { body: { token, sessionId: session.id, userId } };
    }
    const token = stringField(input, 'token', { maxLength: 200 });
    const sessionId = stringField(input, 'sessionId', { maxLength: 200 });
    const session = token ? sessionForToken(state, token) : sessionId && findSessionById(state, sessionId);
    if (!session) throw notFound('Session not found');
    if (action === 'expire') session.expiresAt = clock.now();
    else session.revokedAt = clock.now();
    svc.sockets.disconnectWhere((viewer) => viewer.sessionId === session.id);
    return { body: { ok: true, sessionId: session.id } };
  }

  function oauthControl(body) {
    const input = objectBody(body);
    const flowId = stringField(input, 'flowId', { required: true, maxLength: 200 });
    const outcome = enumField(input, 'outcome', ['completed', 'failed', 'expired'], { required: true });
    const userId = stringField(input, 'userId', { maxLength: 200 });
    if (userId && !state.users.has(userId)) throw badRequest(`Unknown user ${userId}`);
    const flow = state.flows.get(flowId);
    if (!flow) throw notFound('Sign-in flow not found');
    if (outcome === 'expired') {
      flow.expiresAt = clock.now();
    } else {
      flow.status = outcome;
      if (userId) flow.userId = userId;
    }
    return { body: { ok: true } };
  }

  // The demo team by default; one user's personal scope when only `userId` is given.
  function audienceOf(input) {
    const teamId = stringField(input, 'teamId', { maxLength: 200 });
    const userId = stringField(input, 'userId', { maxLength: 200 });
    return teamId || !userId ? { teamId: teamId ?? demoIds.team } : { teamId: null, userId };
  }

  // `count` publishes the same event that many times at once (a burst for benchmarks); the answer
  // names the last one.
  function emit(body) {
    const input = objectBody(body);
    const type = stringField(input, 'type', { required: true, maxLength: 100 });
    const audience = audienceOf(input);
    const count = integerField(input, 'count', { min: 1, max: 10_000 }) ?? 1;
    const event = {
      type,
      scope: objectField(input, 'scope'),
      data: 'data' in input ? input.data : {},
      audience,
      asText: booleanField(input, 'asText') ?? false,
    };
    let envelope;
    for (let published = 0; published < count; published += 1) envelope = events.publish(event);
    return { body: { id: envelope.id } };
  }

  function emitRaw(body) {
    const input = objectBody(body);
    if (!('payload' in input)) throw badRequest('payload is required');
    return { body: { sent: svc.sockets.sendRaw(audienceOf(input), input.payload) } };
  }

  function reset() {
    runner.reset();
    svc.sockets.disconnectWhere(() => true);
    svc.sockets.resetLog();
    svc.resetState();
    events.reset();
    clock.reset();
    control.requests.length = 0;
    control.failRules.length = 0;
    control.delayRules.length = 0;
    delete control.health;
    return { body: { ok: true } };
  }

  const post = (path, handler) => ({ method: 'POST', path: `/__fixture/${path}`, handler: ({ body }) => handler(body) });

  return [
    post('reset', reset),
    post('seed', seed),
    post('emit', emit),
    post('emit-raw', emitRaw),
    post('session', sessionControl),
    post('oauth', oauthControl),
    post('agent', (body) => {
      runner.scriptNextRun(parseRunScript(body));
      return { body: { ok: true } };
    }),
    post('identity', (body) => {
      const available = booleanField(objectBody(body), 'available');
      if (available === undefined) throw badRequest('available is required');
      state.identityAvailable = available;
      return { body: { ok: true } };
    }),
    post('clock', (body) => {
      clock.advance(integerField(objectBody(body), 'advanceMs', { min: 0, max: 10 ** 11, required: true }));
      return { body: { ok: true } };
    }),
    post('fail', (body) => {
      const input = objectBody(body);
      const status = integerField(input, 'status', { min: 400, max: 599, required: true });
      const responseBody = 'body' in input ? input.body : { error: 'Injected failure' };
      control.failRules.push(parseRule(input, { status, body: responseBody }));
      return { body: { ok: true } };
    }),
    post('delay', (body) => {
      const input = objectBody(body);
      const ms = integerField(input, 'ms', { min: 0, max: 60_000, required: true });
      control.delayRules.push(parseRule(input, { ms }));
      return { body: { ok: true } };
    }),
    post('ping', (body) => {
      const input = objectBody(body);
      svc.sockets.setPing({
        intervalMs: integerField(input, 'intervalMs', { min: 100, max: 300_000, required: true }),
        timeoutMs: integerField(input, 'timeoutMs', { min: 100, max: 300_000, required: true }),
      });
      return { body: { ok: true } };
    }),
    post('drop-sockets', (body) => {
      const input = objectBody(body, { optional: true });
      const filter = {
        userId: stringField(input, 'userId', { maxLength: 200 }),
        teamId: stringField(input, 'teamId', { maxLength: 200 }),
        sessionId: stringField(input, 'sessionId', { maxLength: 200 }),
      };
      const dropped = svc.sockets.disconnectWhere((viewer) =>
        Object.entries(filter).every(([key, value]) => value === undefined || viewer[key] === value),
      );
      return { body: { dropped } };
    }),
    { method: 'GET', path: '/__fixture/requests', handler: () => ({ body: { requests: control.requests } }) },
    {
      method: 'DELETE',
      path: '/__fixture/requests',
      handler: () => {
        control.requests.length = 0;
        return { body: { ok: true } };
      },
    },
    { method: 'GET', path: '/__fixture/sockets', handler: () => ({ body: { sockets: svc.sockets.describe() } }) },
    { method: 'GET', path: '/__fixture/realtime-log', handler: () => ({ body: svc.sockets.log() }) },
    ...executionFixtureRoutes(svc),
    ...taskRunFixtureRoutes(svc),
    ...runInspectionFixtureRoutes(svc),
    ...roadmapFixtureRoutes(svc),
    ...executionQueueFixtureRoutes(svc),
    ...projectFilesFixtureRoutes(svc),
    ...statsFixtureRoutes(svc),
    ...notificationFixtureRoutes(svc),
    ...threadFixtureRoutes(svc),
    ...mcpViewFixtureRoutes(svc),
    ...artifactFixtureRoutes(svc),
    ...researchEventFixtureRoutes(svc),
    ...liveVoiceFixtureRoutes(svc),
    ...voiceSessionFixtureRoutes(svc),
    ...knowledgeFixtureRoutes(svc),
    ...toolCallFixtureRoutes(svc),
    ...agentSettingFixtureRoutes(svc),
    ...taskFixtureRoutes(svc),
    ...planFixtureRoutes(svc),
    ...conversationFixtureRoutes(svc),
    ...serviceLogFixtureRoutes(svc),
    ...localModelServerFixtureRoutes(svc),
    ...mcpFixtureRoutes(svc),
    ...webCacheFixtureRoutes(svc),
    ...directoryFixtureRoutes(svc),
    ...serverUpdateFixtureRoutes(svc),
    ...jobFixtureRoutes(svc),
    ...transferFixtureRoutes(svc),
    ...taskExecutionFixtureRoutes(svc),
    post('health', (body) => {
      // What /health reports next: {status?, version?, system?, llamaServer?}; {} restores the real figures.
      control.health = objectBody(body);
      return { body: { health: control.health } };
    }),
  ];
}
