import { badRequest } from '../http/errors.js';
import {
  arrayField,
  booleanField,
  enumField,
  integerField,
  objectBody,
  stringField,
  stringListField,
} from '../http/validate.js';

export const runOutcomes = ['completed', 'error', 'execution_fail', 'hold'];

export const defaultScript = Object.freeze({
  delayMs: 15,
  chunks: undefined,
  deltas: undefined,
  researchEvents: [],
  eventsBeforeAnswer: false,
  outcome: 'completed',
  error: 'The model provider did not answer',
  retryable: true,
  message: 'Research failed',
  reannounce: true,
});

// The answer of the scripted agent to a question, in the pieces it streams.
export function answerChunks(question) {
  const words = `Reference answer to: ${question}`.match(/\S+\s*/g) ?? [];
  const chunks = [];
  for (let i = 0; i < words.length; i += 2) chunks.push(words.slice(i, i + 2).join(''));
  return chunks;
}

function parseDelta(entry, index) {
  const where = `deltas[${index}]`;
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`${where} must be an object`);
  const sequence = integerField(entry, 'sequence', { min: 1, required: true });
  const reset = booleanField(entry, 'reset') ?? false;
  const delta = stringField(entry, 'delta', { allowEmpty: true, trim: false });
  if (!reset && delta === undefined) throw badRequest(`${where} needs a delta text or reset`);
  return reset ? { sequence, reset: true } : { sequence, delta };
}

function parseResearchEvent(entry, index) {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) {
    throw badRequest(`researchEvents[${index}] must be an object`);
  }
  const type = stringField(entry, 'type', { required: true, maxLength: 100 });
  const metadata = entry.metadata ?? {};
  if (typeof metadata !== 'object' || Array.isArray(metadata)) throw badRequest(`researchEvents[${index}].metadata must be an object`);
  return { type, metadata };
}

// Reads the body of the agent fixture: how the next run behaves.
export function parseRunScript(body) {
  const input = objectBody(body, { optional: true });
  const deltas = arrayField(input, 'deltas', { maxItems: 500 });
  const researchEvents = arrayField(input, 'researchEvents', { maxItems: 100 });
  return {
    delayMs: integerField(input, 'delayMs', { min: 0, max: 10_000 }) ?? defaultScript.delayMs,
    chunks: stringListField(input, 'chunks', { maxItems: 500 }),
    deltas: deltas?.map(parseDelta),
    researchEvents: researchEvents?.map(parseResearchEvent) ?? [],
    eventsBeforeAnswer: booleanField(input, 'eventsBeforeAnswer') ?? defaultScript.eventsBeforeAnswer,
    outcome: enumField(input, 'outcome', runOutcomes) ?? defaultScript.outcome,
    error: stringField(input, 'error', { maxLength: 1000 }) ?? defaultScript.error,
    retryable: booleanField(input, 'retryable') ?? defaultScript.retryable,
    message: stringField(input, 'message', { maxLength: 1000 }) ?? defaultScript.message,
    reannounce: booleanField(input, 'reannounce') ?? defaultScript.reannounce,
  };
}

// The streamed answer as a client applying the deltas sees it: text only with a higher sequence
// than the held one, a reset only with a higher sequence, and after a reset a fresh answer.
export function createStreamedAnswer() {
  let held;
  let highest = 0;
  return {
    apply({ sequence, delta, reset }) {
      highest = Math.max(highest, sequence);
      if (reset) {
        if (held && sequence > held.sequence) held = undefined;
      } else if (!held) {
        held = { sequence, content: delta };
      } else if (sequence > held.sequence) {
        held = { sequence, content: held.content + delta };
      }
    },
    content: () => held?.content ?? '',
    nextSequence: () => highest + 1,
  };
}
