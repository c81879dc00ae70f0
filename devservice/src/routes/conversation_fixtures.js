import { badRequest, notFound } from '../http/errors.js';
import { arrayField, integerField, objectBody, stringField } from '../http/validate.js';
import { addSpecification, addTask, planOf } from '../store/plans.js';
import { seedPhases, specificationExtras, taskExtras } from './plan_fixtures.js';

// Test controls for the conversation: long threads of a fixed mix of messages, plan items and note files.

const mix = [
  (n) => `Question ${n}: how does the **session cache** decide what to keep? Please look at \`cache.ts\` and the tests around it,
and tell me whether the eviction order matches what the README promises for long-running sessions.`,
  (n) => `Answer ${n}. The cache keeps entries in insertion order and evicts the oldest first:

\`\`\`ts
export function evict(cache: Map<string, Entry>, limit: number) {
  while (cache.size > limit) cache.delete(cache.keys().next().value!)
}
\`\`\`

- reads move an entry to the end
- writes replace in place
- the limit comes from the settings`,
  (n) => `Comparison ${n}:

| Policy | Hits | Misses |
|---|---|---|
| LRU | 91% | 9% |
| FIFO | 84% | 16% |

1. LRU wins on repeated reads.
2. FIFO is simpler and cheaper to run.
3. Either is fine below a thousand entries, where the difference disappears.`,
  (n) => `Proposal ${n}: split the cache module into a policy and a store, with a **specification** for the eviction rules
and two milestones (policy, store). I can draft it if you want; say the word.`,
];

function seedThreadMessages(svc, body) {
  const { state, threads, clock } = svc;
  const input = objectBody(body);
  const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
  const count = integerField(input, 'count', { min: 1, max: 20_000, required: true });
  const thread = state.threads.get(sessionId);
  if (!thread) throw notFound('Research session not found');
  const list = threads.messages(thread);
  const start = clock.now() - count * 60_000;
  for (let index = 0; index < count; index += 1) {
    const role = index % 2 === 0 ? 'user' : 'assistant';
    list.push({
      id: `${sessionId}-m${String(index).padStart(5, '0')}`,
      sessionId,
      role,
      content: mix[index % mix.length](index + 1),
      timestamp: new Date(start + index * 60_000).toISOString(),
      attachments: [],
    });
  }
  thread.lastUpdated = clock.iso();
  return { body: { added: count } };
}

function seedPlan(svc, body) {
  const { state, clock } = svc;
  const input = objectBody(body);
  const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
  if (!state.projects.has(projectId)) throw notFound('Project not found');
  const plan = planOf(state, projectId);
  const now = clock.iso();
  const made = { specifications: [], milestones: [], tasks: [] };
  for (const entry of arrayField(input, 'specifications', { maxItems: 500 }) ?? []) {
    if (typeof entry?.title !== 'string') throw badRequest('specifications need a title');
    const specification = addSpecification(plan, { projectId, title: entry.title, ...specificationExtras(entry) }, now);
    made.specifications.push(specification);
    made.milestones.push(...seedPhases(plan, projectId, specification.id, entry.phases, now));
  }
  for (const entry of arrayField(input, 'milestones', { maxItems: 500 }) ?? []) {
    if (typeof entry?.title !== 'string') throw badRequest('milestones need a title');
    made.milestones.push(...seedPhases(plan, projectId, entry.specificationId ?? null, [entry], now));
  }
  for (const entry of arrayField(input, 'tasks', { maxItems: 500 }) ?? []) {
    if (typeof entry?.title !== 'string') throw badRequest('tasks need a title');
    made.tasks.push(addTask(plan, { projectId, title: entry.title, originSessionId: entry.originSessionId ?? null, ...taskExtras(entry) }, now));
  }
  return { body: made };
}

function seedNoteFile(svc, body) {
  const input = objectBody(body);
  const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
  const noteId = stringField(input, 'noteId', { required: true, maxLength: 200 });
  const fileName = stringField(input, 'fileName', { required: true, maxLength: 500 });
  const contentType = stringField(input, 'contentType', { required: true, maxLength: 200 });
  const data = stringField(input, 'data', { required: true, maxLength: 10_000_000, trim: false });
  if (!svc.state.projects.has(projectId)) throw notFound('Project not found');
  const notes = planOf(svc.state, projectId).notes;
  if (!notes.has(noteId)) notes.set(noteId, new Map());
  notes.get(noteId).set(fileName, { contentType, bytes: Buffer.from(data, 'base64') });
  return { body: { ok: true } };
}

export function conversationFixtureRoutes(svc) {
  return [
    { method: 'POST', path: '/__fixture/thread-messages', handler: ({ body }) => seedThreadMessages(svc, body) },
    { method: 'POST', path: '/__fixture/plan', handler: ({ body }) => seedPlan(svc, body) },
    { method: 'POST', path: '/__fixture/note-file', handler: ({ body }) => seedNoteFile(svc, body) },
  ];
}
