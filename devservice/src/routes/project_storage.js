import { recordsOf } from '../store/plan_records.js';
import { runsOfProject } from '../store/executions.js';
import { visibleProject } from '../store/projects.js';

// How much space a project takes, from what the service holds: the text of its threads and task
// runs (the database), the files its threads carry, and the archives of ended runs.

const largestShown = 5;
const finishedRunStatuses = new Set(['completed', 'failed', 'cancelled', 'done']);

const textBytes = (value) => Buffer.byteLength(JSON.stringify(value ?? null));
// A list takes what its entries take: an empty one takes nothing.
const listBytes = (list) => (list ?? []).reduce((sum, entry) => sum + textBytes(entry), 0);

function threadFacts(state, thread) {
  return { bytes: listBytes(state.messages.get(thread.id)) };
}

function attachmentsOf(state, threadIds) {
  let bytes = 0;
  let files = 0;
  for (const id of threadIds) {
    for (const image of state.artifacts.images.get(id)?.values() ?? []) {
      bytes += image.bytes.length;
      files += 1;
    }
    for (const entry of state.artifacts.byThread.get(id)?.values() ?? []) {
      if (!entry.content) continue;
      bytes += entry.content.length;
      files += 1;
    }
  }
  return { bytes, files };
}

/** The storage answer of one project. */
export function projectStorage(state, projectId) {
  const threads = [...state.threads.values()].filter((thread) => thread.projectId === projectId);
  const runs = runsOfProject(state.taskRuns, projectId);
  // A run's record stays in the database; its event log is kept as a run file.
  const runRecordBytes = (run) => {
    const { events, ...record } = run;
    return textBytes(record);
  };
  const threadSizes = threads.map((thread) => ({ thread, ...threadFacts(state, thread) }));
  const threadIds = new Set(threads.map((thread) => thread.id));
  const saved = state.artifacts.saved.filter((entry) => threadIds.has(entry.sessionId));
  const archives = recordsOf(state, projectId).archives;
  const oldest = archives.map((entry) => entry.createdAt).filter(Boolean).sort()[0] ?? null;
  const largest = [
    ...threadSizes.map(({ thread, bytes }) => ({
      kind: 'thread', id: thread.id, title: thread.title ?? '', at: thread.lastUpdated ?? null, bytes, bookmarked: thread.metadata?.bookmarked === true,
    })),
    ...runs.filter((run) => finishedRunStatuses.has(run.status)).map((run) => ({
      kind: 'run', id: run.id, title: run.taskTitle ?? '', at: run.completedAt ?? run.updatedAt ?? run.createdAt ?? null,
      bytes: runRecordBytes(run), bookmarked: run.bookmarked === true,
    })),
  ].sort((a, b) => b.bytes - a.bytes || a.id.localeCompare(b.id)).slice(0, largestShown);
  return {
    database: {
      bytes: threadSizes.reduce((sum, entry) => sum + entry.bytes, 0) + runs.reduce((sum, run) => sum + runRecordBytes(run), 0),
      threads: { bytes: threadSizes.reduce((sum, entry) => sum + entry.bytes, 0), count: threads.length },
      taskRuns: { bytes: runs.reduce((sum, run) => sum + runRecordBytes(run), 0), count: runs.length },
    },
    files: {
      attachments: attachmentsOf(state, threadIds),
      runFiles: { bytes: runs.reduce((sum, run) => sum + listBytes(run.events), 0) },
      other: { bytes: saved.reduce((sum, entry) => sum + (typeof entry.bytes === 'number' ? entry.bytes : entry.bytes?.length ?? 0), 0) },
      archives: { bytes: archives.reduce((sum, entry) => sum + (entry.sizeBytes ?? 0), 0), files: archives.length, oldest },
    },
    largest,
  };
}

export function projectStorageRoutes(svc) {
  const { state } = svc;
  return [{
    method: 'GET',
    path: '/projects/:projectId/storage',
    access: 'session',
    handler: ({ params, scope }) => ({ body: projectStorage(state, visibleProject(state, params.projectId, scope).id) }),
  }];
}
