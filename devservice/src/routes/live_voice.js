import { badRequest, notFound } from '../http/errors.js';
import { arrayField, enumField, objectBody, objectField, stringField } from '../http/validate.js';
import { newId } from '../ids.js';
import { visibleProject } from '../store/projects.js';
import { visibleInScope } from '../store/state.js';
import { announceDecisions, decisionExtras, decisionOptionExtras } from '../store/decisions.js';

const noteKinds = ['idea', 'note', 'insight', 'specification'];
const noteSources = ['manual', 'agent', 'import'];
const understandingSizes = ['small', 'medium'];

// Knowledge notes, the decisions waiting for the user with their answers, and the voice intent
// service: what the Live window's voice dialog asks of a service.
export function liveVoiceRoutes(svc) {
  const { state, clock } = svc;
  const live = () => state.liveVoice;

  function visibleNote(noteId, scope) {
    const note = live().notes.get(noteId);
    if (!note) throw notFound('Knowledge entry not found');
    try {
      visibleProject(state, note.projectId, scope);
    } catch {
      throw notFound('Knowledge entry not found');
    }
    return note;
  }

  function createNote({ body, scope }) {
    const input = objectBody(body);
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    const project = visibleProject(state, projectId, scope);
    const note = {
      id: newId('note'),
      projectId: project.id,
      title: stringField(input, 'title', { required: true, maxLength: 500 }),
      content: stringField(input, 'content', { allowEmpty: true, trim: false, maxLength: 1_000_000 }) ?? '',
      kind: enumField(input, 'kind', noteKinds, { required: true }),
      source: enumField(input, 'source', noteSources) ?? 'manual',
      createdAt: clock.iso(),
    };
    live().notes.set(note.id, note);
    return { status: 201, body: note };
  }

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
    route('GET', '/knowledge/titles', ({ query, scope }) => {
      const projectId = query.get('projectId');
      if (!projectId) throw badRequest('projectId is required');
      visibleProject(state, projectId, scope);
      const titles = [...live().notes.values()].filter((note) => note.projectId === projectId).map((note) => ({ title: note.title }));
      return { body: { titles } };
    }),
    route('POST', '/knowledge', createNote),
    route('DELETE', '/knowledge/:id', ({ params, scope }) => {
      live().notes.delete(visibleNote(params.id, scope).id);
      return { body: { ok: true } };
    }),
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

  function seedNotes(body) {
    for (const note of arrayField(objectBody(body), 'notes', { required: true })) {
      const projectId = stringField(note, 'projectId', { required: true, maxLength: 200 });
      if (!state.projects.has(projectId)) throw badRequest(`Unknown project ${projectId}`);
      const id = stringField(note, 'id', { maxLength: 200 }) ?? newId('note');
      live().notes.set(id, {
        id,
        projectId,
        title: stringField(note, 'title', { required: true, maxLength: 500 }),
        content: stringField(note, 'content', { allowEmpty: true, trim: false, maxLength: 100_000 }) ?? '',
        kind: 'idea',
        source: stringField(note, 'source', { maxLength: 200 }) ?? 'manual',
        createdAt: svc.clock.iso(),
      });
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
