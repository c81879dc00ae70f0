import { badRequest, notFound } from '../http/errors.js';
import { enumField, objectBody, objectField, queryInteger, stringField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';
import { publicThread } from '../store/threads.js';

export const actionModes = ['planning', 'act', 'auto'];
const pageLimit = 100;

// Where the events after a sequence begin: a thread's events are kept in rising sequence, so a page
// of a long history is found without reading the events before it.
function firstAfter(events, sequence) {
  let low = 0;
  let high = events.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (events[middle].sequence > sequence) high = middle;
    else low = middle + 1;
  }
  return low;
}

export function threadRoutes(svc) {
  const { state, threads, runner } = svc;

  function visibleThread(threadId, scope) {
    const thread = threads.visible(threadId, scope);
    if (!thread) throw notFound('Research session not found');
    return thread;
  }

  const sessionsBody = (list) => ({ body: { sessions: list.map(publicThread) } });

  return [
    {
      method: 'GET',
      path: '/chat/sessions/project/:projectId',
      access: 'session',
      handler: ({ params, scope }) => {
        visibleProject(state, params.projectId, scope);
        return sessionsBody(threads.listVisible(scope, (thread) => thread.projectId === params.projectId));
      },
    },
    {
      method: 'GET',
      path: '/chat/sessions/drafts',
      access: 'session',
      handler: ({ scope }) => sessionsBody(threads.listVisible(scope, (thread) => !thread.projectId)),
    },
    {
      method: 'POST',
      path: '/chat/sessions',
      access: 'session',
      handler: ({ body, scope }) => {
        const input = objectBody(body);
        const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
        const metadata = objectField(input, 'metadata') ?? {};
        const project = visibleProject(state, projectId, scope);
        const thread = threads.create({ projectId, teamId: project.teamId, ownerId: scope.userId, metadata });
        return { status: 201, body: publicThread(thread) };
      },
    },
    {
      method: 'POST',
      path: '/chat/sessions/drafts',
      access: 'session',
      handler: ({ body, scope }) => {
        const metadata = objectField(objectBody(body, { optional: true }), 'metadata') ?? {};
        const thread = threads.create({ teamId: scope.teamId, ownerId: scope.userId, metadata });
        return { status: 201, body: publicThread(thread) };
      },
    },
    {
      method: 'GET',
      path: '/chat/sessions/:id',
      access: 'session',
      handler: ({ params, scope }) => ({ body: publicThread(visibleThread(params.id, scope)) }),
    },
    {
      method: 'DELETE',
      path: '/chat/sessions/:id',
      access: 'session',
      handler: ({ params, scope }) => {
        const thread = visibleThread(params.id, scope);
        runner.discard(thread.id);
        threads.remove(thread);
        return { body: { ok: true } };
      },
    },
    {
      method: 'PATCH',
      path: '/chat/sessions/:id/action-mode',
      access: 'session',
      handler: ({ params, body, scope }) => {
        const thread = visibleThread(params.id, scope);
        const actionMode = enumField(objectBody(body), 'actionMode', actionModes, { required: true });
        thread.metadata = { ...thread.metadata, actionMode };
        threads.publish(thread, 'research-pace-changed', { sessionId: thread.id, actionMode });
        return { body: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/chat/sessions/:id/project',
      access: 'session',
      handler: ({ params, body, scope }) => {
        const thread = visibleThread(params.id, scope);
        const projectId = stringField(objectBody(body), 'projectId', { required: true, maxLength: 200 });
        const project = visibleProject(state, projectId, scope);
        thread.projectId = project.id;
        thread.teamId = project.teamId;
        return { body: { ok: true, session: publicThread(thread) } };
      },
    },
    {
      method: 'DELETE',
      path: '/chat/sessions/:id/work-target',
      access: 'session',
      handler: ({ params, scope }) => {
        const thread = visibleThread(params.id, scope);
        const metadata = { ...thread.metadata };
        delete metadata.workTarget;
        thread.metadata = metadata;
        threads.publish(thread, 'research-work-target-changed', { sessionId: thread.id, workTarget: null });
        return { body: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: '/chat/sessions/:id/messages',
      access: 'session',
      handler: ({ params, query, scope }) => {
        const thread = visibleThread(params.id, scope);
        const limit = queryInteger(query, 'limit', { min: 1, max: pageLimit, fallback: pageLimit });
        const offset = queryInteger(query, 'offset', { min: 0, fallback: 0 });
        const all = threads.messages(thread);
        const end = Math.max(0, all.length - offset);
        const start = Math.max(0, end - limit);
        return { body: { messages: all.slice(start, end), total: all.length, hasMore: start > 0 } };
      },
    },
    {
      method: 'DELETE',
      path: '/chat/sessions/:id/messages/:messageId/research-delete',
      access: 'session',
      handler: ({ params, scope }) => {
        const thread = visibleThread(params.id, scope);
        if (!threads.deleteMessage(thread, params.messageId)) throw notFound('Message not found');
        return { body: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: '/chat/sessions/:id/research-events',
      access: 'session',
      handler: ({ params, query, scope }) => {
        const thread = visibleThread(params.id, scope);
        const afterSequence = queryInteger(query, 'afterSequence', { min: 0, fallback: 0 });
        const limit = queryInteger(query, 'limit', { min: 1, max: pageLimit, fallback: pageLimit });
        const events = state.researchEvents.get(thread.id);
        const start = firstAfter(events, afterSequence);
        const data = events.slice(start, start + limit);
        const nextCursor = data.length > 0 ? data[data.length - 1].sequence : null;
        const reported = thread.reportedEventCursors?.length ? thread.reportedEventCursors.shift() : nextCursor;
        return { body: { data, hasMore: start + data.length < events.length, nextCursor: reported } };
      },
    },
    {
      method: 'GET',
      path: '/chat/sessions/:id/research-tool-calls',
      access: 'session',
      handler: ({ params, scope }) => ({
        body: { data: state.toolCalls.get(visibleThread(params.id, scope).id).map(({ outcome, ...call }) => call) },
      }),
    },
    {
      method: 'POST',
      path: '/chat/sessions/:id/research-tool-calls/:toolCallId',
      access: 'session',
      handler: ({ params, body, scope }) => {
        const thread = visibleThread(params.id, scope);
        const input = objectBody(body);
        if (!('value' in input)) throw badRequest('value is required');
        const pending = state.toolCalls.get(thread.id);
        const index = pending.findIndex((call) => call.toolCallId === params.toolCallId);
        if (index < 0) throw notFound('Tool call not found', 'It was already resolved or never existed');
        const [{ outcome }] = pending.splice(index, 1);
        threads.publish(thread, 'research-tool-call-resolved', { sessionId: thread.id, toolCallId: params.toolCallId });
        const approved = input.value?.approved !== false;
        return { body: { value: outcome ?? { approved, applied: approved } } };
      },
    },
  ];
}
