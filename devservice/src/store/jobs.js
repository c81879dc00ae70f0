// The jobs of each project: a tree of runs, roadmaps and the work inside them, each with the log
// of what it did. Records are plain objects; `parentId` links a job to its parent.

const activeStates = new Set(['queued', 'running', 'waiting']);

export const isActiveJob = (job) => activeStates.has(job.state);

export function projectJobs(state, projectId) {
  let record = state.jobs.get(projectId);
  if (!record) {
    record = { jobs: new Map(), work: new Map() };
    state.jobs.set(projectId, record);
  }
  return record;
}

// Stores jobs (replacing those with the same id) and appends their work entries, numbering each
// entry by its place in the job's log.
export function storeJobs(record, jobs, work = {}) {
  for (const job of jobs) record.jobs.set(job.id, { ...job });
  for (const [jobId, entries] of Object.entries(work)) {
    for (const entry of entries) appendWork(record, jobId, entry);
  }
}

export function appendWork(record, jobId, entry) {
  const log = record.work.get(jobId) ?? [];
  const stored = { ...entry, seq: log.length + 1 };
  log.push(stored);
  record.work.set(jobId, log);
  return stored;
}

// A page of a job's log: the entries after the cursor `after`, at most `limit`.
export function workPage(record, jobId, after, limit) {
  const log = record.work.get(jobId) ?? [];
  const entries = log.filter((entry) => entry.seq > after).slice(0, limit);
  const cursor = entries.length ? entries[entries.length - 1].seq : after;
  return { entries, cursor, hasMore: log.some((entry) => entry.seq > cursor) };
}

// The jobs with their ancestors, nested under `children`, roots and children by start time.
export function jobTree(record, jobs) {
  const chosen = new Map();
  for (const job of jobs) {
    for (let current = job; current && !chosen.has(current.id); current = record.jobs.get(current.parentId)) {
      chosen.set(current.id, { ...current, children: [] });
    }
  }
  const roots = [];
  for (const node of chosen.values()) {
    const parent = node.parentId ? chosen.get(node.parentId) : undefined;
    (parent ? parent.children : roots).push(node);
  }
  const byStart = (a, b) => String(a.startedAt ?? '').localeCompare(String(b.startedAt ?? ''));
  const order = (nodes) => {
    nodes.sort(byStart);
    nodes.forEach((node) => order(node.children));
    return nodes;
  };
  return order(roots);
}

export function descendants(record, jobId) {
  const found = [];
  for (const job of record.jobs.values()) {
    if (job.parentId === jobId) found.push(job, ...descendants(record, job.id));
  }
  return found;
}
