import { newId } from '../ids.js';
import { visibleInScope } from './state.js';

const titleLength = 60;

export function threadAudience(thread) {
  return { teamId: thread.teamId, userId: thread.ownerId };
}

export function threadScope(thread) {
  return thread.projectId ? { sessionId: thread.id, projectId: thread.projectId } : { sessionId: thread.id };
}

// The session record as the API answers it.
export function publicThread(thread) {
  const session = {
    id: thread.id,
    title: thread.title,
    createdAt: thread.createdAt,
    lastUpdated: thread.lastUpdated,
    metadata: thread.metadata,
  };
  if (thread.projectId) session.projectId = thread.projectId;
  if (thread.teamId) session.teamId = thread.teamId;
  if (thread.status) session.status = thread.status;
  return session;
}

// Threads (research sessions), their messages and research events. Every change is also published
// as the realtime event the client applies.
export function createThreadStore({ state, clock, events }) {
  function publish(thread, type, data) {
    return events.publish({ type, scope: threadScope(thread), data, audience: threadAudience(thread) });
  }

  function touch(thread) {
    thread.lastUpdated = clock.iso();
  }

  function messagesOf(thread) {
    return state.messages.get(thread.id);
  }

  return {
    publish,

    create({ id = newId('thread'), projectId = null, teamId = null, ownerId, title = '', metadata = {} }) {
      const now = clock.iso();
      const thread = { id, projectId, teamId, ownerId, title, metadata, createdAt: now, lastUpdated: now };
      state.threads.set(thread.id, thread);
      state.messages.set(thread.id, []);
      state.researchEvents.set(thread.id, []);
      state.researchSequences.set(thread.id, 0);
      state.toolCalls.set(thread.id, []);
      return thread;
    },

    // Whether the thread is still stored (a reset or a deletion forgets it).
    exists: (thread) => state.threads.get(thread.id) === thread,

    visible(threadId, scope) {
      const thread = state.threads.get(threadId);
      return thread && visibleInScope(thread, scope) ? thread : undefined;
    },

    listVisible(scope, predicate) {
      return [...state.threads.values()]
        .filter((thread) => visibleInScope(thread, scope) && predicate(thread))
        .sort((a, b) => b.lastUpdated.localeCompare(a.lastUpdated));
    },

    remove(thread) {
      for (const map of [state.threads, state.messages, state.researchEvents, state.researchSequences, state.toolCalls]) {
        map.delete(thread.id);
      }
    },

    messages: messagesOf,

    addMessage(thread, { id = newId('msg'), role, content, attachments = [], timestamp = clock.iso() }) {
      const message = { id, sessionId: thread.id, role, content, timestamp, attachments };
      messagesOf(thread).push(message);
      if (role === 'user' && !thread.title) thread.title = content.slice(0, titleLength);
      touch(thread);
      publish(thread, 'message', message);
      return message;
    },

    rewriteMessage(thread, message, content) {
      message.content = content;
      message.timestamp = clock.iso();
      touch(thread);
      publish(thread, 'message', message);
    },

    deleteMessage(thread, messageId) {
      const list = messagesOf(thread);
      const index = list.findIndex((message) => message.id === messageId);
      if (index < 0) return false;
      list.splice(index, 1);
      touch(thread);
      publish(thread, 'message', { operation: 'delete', id: messageId, sessionId: thread.id });
      return true;
    },

    addResearchEvent(thread, { researchRunId, type, metadata = {} }) {
      const sequence = state.researchSequences.get(thread.id) + 1;
      state.researchSequences.set(thread.id, sequence);
      const event = {
        id: newId('revt'),
        sessionId: thread.id,
        researchRunId,
        sequence,
        type,
        metadata,
        createdAt: clock.iso(),
      };
      state.researchEvents.get(thread.id).push(event);
      publish(thread, 'research-event', event);
      return event;
    },
  };
}
