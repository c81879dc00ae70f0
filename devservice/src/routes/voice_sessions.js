import { badRequest, notFound } from '../http/errors.js';
import { arrayField, booleanField, integerField, objectBody, stringField } from '../http/validate.js';
import { newId } from '../ids.js';

const maxTurnText = 20_000;
const maxScriptSteps = 200;
const maxDelayMs = 60_000;

export function createVoiceState() {
  return { sessions: new Map(), answers: [], nextSession: null };
}

function publish(svc, session, type, data = {}) {
  const thread = svc.state.threads.get(session.sessionId);
  if (!thread) return;
  svc.threads.publish(thread, 'voice-dialog-event', { type, sessionId: session.sessionId, voiceSessionId: session.id, ...data });
}

// A session counts only while it is still the one of the current state (a reset forgets it).
const current = (svc, session) => svc.state.voice.sessions.get(session.id) === session && !session.stopped;

function later(svc, session, ms, action) {
  const timer = setTimeout(() => {
    session.timers.delete(timer);
    if (current(svc, session)) action();
  }, ms);
  session.timers.add(timer);
}

function dropTurn(session) {
  for (const timer of session.timers) clearTimeout(timer);
  session.timers.clear();
  const turn = session.turn;
  session.turn = null;
  return turn;
}

function defaultAnswer(text) {
  return { steps: [{ delta: `You said: ${text}` }, { delta: '.' }] };
}

// Plays the turn's scripted answer step by step; an interaction halts it until it is resolved.
function runSteps(svc, session, turn) {
  if (session.turn !== turn) return;
  const step = turn.script.steps[turn.next];
  if (!step) {
    session.turn = null;
    if (turn.script.fail) publish(svc, session, 'turn-failed', { turnId: turn.id, error: turn.script.fail });
    else publish(svc, session, 'turn-completed', { turnId: turn.id });
    return;
  }
  later(svc, session, step.delayMs ?? 0, () => {
    if (session.turn !== turn) return;
    turn.next += 1;
    if (step.delta !== undefined) publish(svc, session, 'assistant-delta', { turnId: turn.id, delta: step.delta });
    if (step.activity !== undefined) publish(svc, session, 'assistant-activity', { turnId: turn.id, title: step.activity });
    if (step.reset) publish(svc, session, 'assistant-reset', { turnId: turn.id });
    if (step.interaction !== undefined) {
      turn.waitingFor = step.interaction;
      publish(svc, session, 'interaction-pending', { turnId: turn.id, interaction: { toolCallId: step.interaction } });
      return;
    }
    runSteps(svc, session, turn);
  });
}

// Spoken conversations with a thread: a voice session per dialog, each finished utterance a turn,
// and the answer streamed back as "voice-dialog-event" events of the thread. Without a scripted
// answer a turn is answered with the text it heard.
export function voiceSessionRoutes(svc) {
  const { state, threads } = svc;
  const voice = () => state.voice;

  function visibleThread(threadId, scope) {
    const thread = threads.visible(threadId, scope);
    if (!thread) throw notFound('Research session not found');
    return thread;
  }

  function visibleSession(id, scope) {
    const session = voice().sessions.get(id);
    if (!session || session.stopped) throw notFound('Voice session not found');
    visibleThread(session.sessionId, scope);
    return session;
  }

  function startSession({ body, scope }) {
    const thread = visibleThread(stringField(objectBody(body), 'sessionId', { required: true, maxLength: 200 }), scope);
    const planned = voice().nextSession ?? {};
    voice().nextSession = null;
    const session = {
      id: planned.voiceSessionId ?? newId('voice'),
      sessionId: thread.id,
      turn: null,
      turns: [],
      hearing: [],
      timers: new Set(),
      stopped: false,
    };
    voice().sessions.set(session.id, session);
    if (planned.lateStartedMs) later(svc, session, planned.lateStartedMs, () => publish(svc, session, 'session-started'));
    else publish(svc, session, 'session-started');
    return { body: { voiceSessionId: session.id, sessionId: thread.id } };
  }

  function submitTurn({ params, body, scope }) {
    const session = visibleSession(params.id, scope);
    const input = objectBody(body);
    const recognizedText = stringField(input, 'recognizedText', { required: true, maxLength: maxTurnText });
    const supersedes = stringField(input, 'supersedes', { maxLength: 200 });
    const heardUpTo = stringField(input, 'heardUpTo', { maxLength: maxTurnText });
    const script = voice().answers.shift() ?? defaultAnswer(recognizedText);
    session.turns.push({ recognizedText, ...(supersedes ? { supersedes } : {}), ...(heardUpTo ? { heardUpTo } : {}), accepted: !script.refuse });
    if (script.refuse) return { body: { accepted: false } };
    if (supersedes && session.turn?.id === supersedes) dropTurn(session);
    else if (session.turn) dropTurn(session);
    const turn = { id: newId('turn'), script, next: 0, waitingFor: null };
    session.turn = turn;
    later(svc, session, 0, () => {
      publish(svc, session, 'turn-started', { turnId: turn.id });
      runSteps(svc, session, turn);
    });
    return { body: { accepted: true, turnId: turn.id } };
  }

  function hearing({ params, body, scope }) {
    const session = visibleSession(params.id, scope);
    const speaking = booleanField(objectBody(body), 'speaking');
    if (speaking === undefined) throw badRequest('speaking is required');
    session.hearing.push(speaking);
    return { body: { ok: true } };
  }

  function cancel({ params, scope }) {
    const session = visibleSession(params.id, scope);
    const turn = dropTurn(session);
    if (turn) publish(svc, session, 'turn-cancelled', { turnId: turn.id });
    return { body: { ok: true } };
  }

  function stop({ params, scope }) {
    const session = visibleSession(params.id, scope);
    dropTurn(session);
    publish(svc, session, 'session-stopped');
    session.stopped = true;
    return { body: { ok: true } };
  }

  const route = (method, path, handler) => ({ method, path, access: 'session', handler });
  return [
    route('POST', '/voice/sessions', startSession),
    route('POST', '/voice/sessions/:id/turns', submitTurn),
    route('POST', '/voice/sessions/:id/hearing', hearing),
    route('POST', '/voice/sessions/:id/cancel', cancel),
    route('POST', '/voice/sessions/:id/stop', stop),
  ];
}

function parseStep(step, index) {
  if (step === null || typeof step !== 'object' || Array.isArray(step)) throw badRequest(`steps[${index}] must be an object`);
  const parsed = {};
  const delayMs = integerField(step, 'delayMs', { min: 0, max: maxDelayMs });
  if (delayMs !== undefined) parsed.delayMs = delayMs;
  const delta = stringField(step, 'delta', { allowEmpty: true, trim: false, maxLength: maxTurnText });
  if (delta !== undefined) parsed.delta = delta;
  const activity = stringField(step, 'activity', { maxLength: 500 });
  if (activity !== undefined) parsed.activity = activity;
  const interaction = stringField(step, 'interaction', { maxLength: 200 });
  if (interaction !== undefined) parsed.interaction = interaction;
  if (step.reset === true) parsed.reset = true;
  return parsed;
}

// Test controls: the next answers (deltas with delays, activity, a waiting interaction, a failure
// or a refusal), the next session (its id, a late "session-started"), resolving an interaction,
// and what every session heard.
export function voiceSessionFixtureRoutes(svc) {
  const voice = () => svc.state.voice;

  function scriptAnswer(body) {
    const input = objectBody(body);
    const steps = (arrayField(input, 'steps', { maxItems: maxScriptSteps }) ?? []).map(parseStep);
    const fail = stringField(input, 'fail', { maxLength: 2000 });
    voice().answers.push({ steps, ...(fail ? { fail } : {}), ...(input.refuse === true ? { refuse: true } : {}) });
    return { body: { ok: true } };
  }

  function planSession(body) {
    const input = objectBody(body);
    voice().nextSession = {
      voiceSessionId: stringField(input, 'voiceSessionId', { maxLength: 200 }),
      lateStartedMs: integerField(input, 'lateStartedMs', { min: 1, max: maxDelayMs }),
    };
    return { body: { ok: true } };
  }

  function resolveInteraction(body) {
    const toolCallId = stringField(objectBody(body), 'toolCallId', { required: true, maxLength: 200 });
    const session = [...voice().sessions.values()].find((entry) => !entry.stopped && entry.turn?.waitingFor === toolCallId);
    if (!session) throw notFound('No turn waits on that interaction');
    const turn = session.turn;
    turn.waitingFor = null;
    publish(svc, session, 'interaction-resolved', { turnId: turn.id, toolCallId });
    runSteps(svc, session, turn);
    return { body: { ok: true } };
  }

  const sessions = () => [...voice().sessions.values()].map(({ id, sessionId, turns, hearing, stopped }) => ({ id, sessionId, turns, hearing, stopped }));

  return [
    { method: 'POST', path: '/__fixture/voice-answer', handler: ({ body }) => scriptAnswer(body) },
    { method: 'POST', path: '/__fixture/voice-session', handler: ({ body }) => planSession(body) },
    { method: 'POST', path: '/__fixture/voice-interaction', handler: ({ body }) => resolveInteraction(body) },
    { method: 'GET', path: '/__fixture/voice', handler: () => ({ body: { sessions: sessions() } }) },
  ];
}
