import { notFound } from '../http/errors.js';
import { enumField, objectBody, objectField, stringField } from '../http/validate.js';

// Test control: POST /__fixture/agent-setting {sessionId, type, data} has a thread's agent change its
// pace, effort or focus: publishes the event of that type with the data and the thread's id.
export function agentSettingFixtureRoutes(svc) {
  const { state, threads } = svc;

  function change(body) {
    const input = objectBody(body);
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    const type = enumField(input, 'type', ['research-pace-changed', 'research-effort-changed', 'research-focus-changed'], { required: true });
    const data = objectField(input, 'data') ?? {};
    const thread = state.threads.get(sessionId);
    if (!thread) throw notFound('Research session not found');
    threads.publish(thread, type, { ...data, sessionId, ...(thread.projectId ? { projectId: thread.projectId } : {}) });
    return { body: { ok: true } };
  }

  return [{ method: 'POST', path: '/__fixture/agent-setting', handler: ({ body }) => change(body) }];
}
