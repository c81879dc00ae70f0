import { badRequest, notFound } from '../http/errors.js';
import { objectBody, objectField, stringField } from '../http/validate.js';
import { newId } from '../ids.js';

// Test control: POST /__fixture/tool-call {sessionId, name, args, outcome?} makes the agent of a thread
// wait on a tool call. The call is listed, announced by the agent's "Inspecting {name}" status and the
// "research-tool-call" event; resolving it answers the scripted outcome {approved, applied, error, entity}.
export function toolCallFixtureRoutes(svc) {
  const { state, threads } = svc;

  function scriptedOutcome(given) {
    if (!given) return null;
    const outcome = {};
    if ('approved' in given) outcome.approved = given.approved === true;
    if ('applied' in given) outcome.applied = given.applied === true;
    const error = stringField(given, 'error', { maxLength: 2000 });
    if (error) outcome.error = error;
    const entity = objectField(given, 'entity');
    if (entity) outcome.entity = entity;
    return outcome;
  }

  function addToolCall(body) {
    const input = objectBody(body);
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    const name = stringField(input, 'name', { required: true, maxLength: 200 });
    const args = objectField(input, 'args');
    if (!args) throw badRequest('args must be an object');
    const thread = state.threads.get(sessionId);
    if (!thread) throw notFound('Research session not found');
    const call = {
      toolCallId: newId('toolcall'), name, args, sessionId,
      ...(thread.projectId ? { projectId: thread.projectId } : {}),
    };
    const outcome = scriptedOutcome(objectField(input, 'outcome'));
    state.toolCalls.get(thread.id).push(outcome ? { ...call, outcome } : call);
    const where = { sessionId, ...(thread.projectId ? { projectId: thread.projectId } : {}) };
    threads.publish(thread, 'agent-status', { ...where, status: 'execution', message: `Inspecting ${name}` });
    threads.publish(thread, 'research-tool-call', call);
    return { body: { toolCall: call } };
  }

  return [{ method: 'POST', path: '/__fixture/tool-call', handler: ({ body }) => addToolCall(body) }];
}
