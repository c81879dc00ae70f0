import { badRequest, notFound } from '../http/errors.js';
import { arrayField, enumField, objectBody, objectField, stringField } from '../http/validate.js';
import { newId } from '../ids.js';
import { createNote } from '../store/knowledge.js';
import { visibleProject } from '../store/projects.js';
import { visibleInScope } from '../store/state.js';
import { announceDecisions, decisionExtras, decisionOptionExtras } from '../store/decisions.js';

const understandingSizes = ['small', 'medium'];

// The decisions waiting for the user with their answers, and the voice intent
// service: what the Live window's voice dialog asks of a service.
export function liveVoiceRoutes(svc) {
  const { state } = svc;
  const live = () => state.liveVoice;

  function publicDecision(decision) {
    const project = state.projects.get(decision.projectId);
    return {
      ...decision,
      projectName: project ? project.name : '',
      options: decision.options.map((option) => ({
        ...option,
        answer: option.answer ?? { path: `/activity/decisions/${encodeURIComponent(decision.id)}/answer`, method: 'POST', body: { optionId: option.id } },
      })),
    };
  }

  function waitingDecisions(scope) {
    return [...live().decisions.values()].filter((decision) => {
      const project = state.projects.get(decision.projectId);
      return project && visibleInScope(project, scope);
    });
  }

  function answerDecision({ params, body, scope }) {
    const decision = waitingDecisions(scope).find((waiting) => waiting.id === params.id);
    if (!decision) throw notFound('Decision not found');
    const optionId = stringField(objectBody(body), 'optionId', { required: true, maxLength: 200 });
    if (!decision.options.some((option) => option.id === optionId)) throw badRequest(`Unknown option ${optionId}`);
    live().decisions.delete(decision.id);
    live().answers.push({ decisionId: decision.id, optionId });
    announceDecisions(svc, decision.projectId);
    return { body: { ok: true } };
  }

  function understand({ body }) {
    const input = objectBody(body);
    stringField(input, 'heard', { required: true, maxLength: 10_000 });
    enumField(input, 'size', understandingSizes, { required: true });
    return { body: { intent: live().intents.shift() ?? null } };
  }

  function prepare({ body }) {
    enumField(objectBody(body), 'size', understandingSizes, { required: true });
    return { body: { ok: true } };
  }

  const route = (method, path, handler) => ({ method, path, access: 'session', handler });

  return [
    route('GET', '/activity/decisions', ({ scope }) => ({ body: { decisions: waitingDecisions(scope).map(publicDecision) } })),
    route('POST', '/activity/decisions/:id/answer', answerDecision),
    route('POST', '/decisions/:id/answer', answerDecision),
    route('POST', '/voice/intent', understand),
    route('POST', '/voice/intent/prepare', prepare),
  ];
}

// Test controls: seeding notes and decisions, reading the answers given, scripting the intents.
export function liveVoiceFixtureRoutes(svc) {
  const { state } = svc;
  const live = () => state.liveVoice;

  // Notes of kind idea with only a title, as the Live window's notes list shows them.
  function seedNotes(body) {
    for (const note of arrayField(objectBody(body), 'notes', { required: true })) {
      const projectId = stringField(note, 'projectId', { required: true, maxLength: 200 });
      if (!state.projects.has(projectId)) throw badRequest(`Unknown project ${projectId}`);
      const id = stringField(note, 'id', { maxLength: 200 }) ?? newId('note');
      createNote(state.knowledge, {
        id,
        projectId,
        title: stringField(note, 'title', { required: true, maxLength: 500 }),
        content: stringField(note, 'content', { allowEmpty: true, trim: false, maxLength: 100_000 }) ?? '',
        kind: 'idea',
        source: stringField(note, 'source', { maxLength: 200 }) ?? 'manual',
      }, svc.clock.iso());
    }
    return { body: { ok: true } };
  }

  function seedDecisions(body) {
    for (const decision of arrayField(objectBody(body), 'decisions', { required: true })) {
      const projectId = stringField(decision, 'projectId', { required: true, maxLength: 200 });
      if (!state.projects.has(projectId)) throw badRequest(`Unknown project ${projectId}`);
      const id = stringField(decision, 'id', { maxLength: 200 }) ?? newId('decision');
      const options = (arrayField(decision, 'options') ?? []).map((option) => ({
        id: stringField(option, 'id', { required: true, maxLength: 200 }),
        label: stringField(option, 'label', { required: true, maxLength: 500 }),
        ...(option.recommended === true ? { recommended: true } : {}),
        ...(option.danger === true ? { danger: true } : {}),
        ...decisionOptionExtras(option),
      }));
      live().decisions.set(id, {
        id, projectId, question: stringField(decision, 'question', { required: true, maxLength: 2000 }), source: 'conversation', options,
        ...decisionExtras(decision),
      });
      announceDecisions(svc, projectId);
    }
    return { body: { ok: true } };
  }

  function scriptIntents(body) {
    const input = objectBody(body);
    live().intents.push(...(arrayField(input, 'intents', { required: true })).map((intent) => objectField({ intent }, 'intent')));
    return { body: { ok: true } };
  }

  return [
    { method: 'POST', path: '/__fixture/knowledge', handler: ({ body }) => seedNotes(body) },
    { method: 'POST', path: '/__fixture/decisions', handler: ({ body }) => seedDecisions(body) },
    { method: 'GET', path: '/__fixture/decision-answers', handler: () => ({ body: { answers: live().answers } }) },
    { method: 'POST', path: '/__fixture/voice-intents', handler: ({ body }) => scriptIntents(body) },
  ];
}
