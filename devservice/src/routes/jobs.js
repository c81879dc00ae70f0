import { badRequest, conflict, notFound } from '../http/errors.js';
import { arrayField, objectBody, objectField, queryInteger, stringField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';
import { appendWork, descendants, isActiveJob, jobTree, projectJobs, storeJobs, workPage } from '../store/jobs.js';
import { newId } from '../ids.js';

// The jobs of a project: its tree of recent work, a thread's jobs, the commands a user sends to a
// job and the pages of what each job did. Every accepted command is logged in the job's work and
// announced as "jobs:changed".

const workPageSize = 200;
const verbs = ['pause', 'resume', 'stop', 'rerun', 'steer', 'replan', 'revert', 'edit'];
const controlledKinds = new Set(['run', 'roadmap']);
const evidenceId = /^e[1-9]\d*$/;

const isPaused = (job) => job.state === 'waiting' && job.output?.waiting?.code === 'paused';

function refuse(sentence) {
  throw conflict(sentence, 'command_not_allowed');
}

// A path inside the project: relative, with no parent steps and no drive or home prefix.
function relativeScopePath(path, index) {
  const parts = path.split(/[\\/]/);
  if (path.startsWith('/') || path.startsWith('\\') || path.startsWith('~') || /^[a-zA-Z]:/.test(path) || parts.includes('..')) {
    throw badRequest(`scope[${index}] must be a path inside the project`);
  }
  return path;
}

function editedInput(job, args) {
  if (!['do', 'check'].includes(job.kind) || job.intent?.kind !== 'todo' || typeof job.input?.todoId !== 'string') {
    refuse('Only work on a to-do has a contract to change.');
  }
  const doneWhen = stringField(args, 'doneWhen', { allowEmpty: true, maxLength: 4000 }) ?? job.input.doneWhen;
  const evidence = (arrayField(args, 'evidence', { maxItems: 100 }) ?? job.input.evidence ?? []).map((entry, index) => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`evidence[${index}] must be an object`);
    const id = stringField(entry, 'id', { required: true, maxLength: 20 });
    if (!evidenceId.test(id)) throw badRequest(`evidence[${index}].id must be e followed by a number`);
    return { id, condition: stringField(entry, 'condition', { required: true, maxLength: 2000 }) };
  });
  if (new Set(evidence.map((entry) => entry.id)).size !== evidence.length) throw badRequest('evidence ids must differ');
  const scope = (arrayField(args, 'scope', { maxItems: 200 }) ?? job.input.scope ?? []).map((path, index) => {
    if (typeof path !== 'string' || path.trim() === '') throw badRequest(`scope[${index}] must be a non-empty string`);
    return relativeScopePath(path.trim(), index);
  });
  const version = (typeof job.input.version === 'number' ? job.input.version : 1) + 1;
  return { ...job.input, doneWhen, evidence, scope, version };
}

// What a command does to the job, or the sentence that says why it cannot.
function carryOut(record, job, verb, args, now) {
  const changed = [job];
  const controlled = controlledKinds.has(job.kind);
  switch (verb) {
    case 'pause':
      if (!controlled) refuse('Only a run or a roadmap can be paused.');
      if (!isActiveJob(job) || isPaused(job)) refuse('This job is not running, so it cannot be paused.');
      job.state = 'waiting';
      job.output = { ...job.output, waiting: { text: 'Paused', code: 'paused' } };
      break;
    case 'resume':
      if (!controlled) refuse('Only a run or a roadmap can be resumed.');
      if (!isPaused(job)) refuse('This job is not paused, so it cannot be resumed.');
      job.state = 'running';
      job.output = { ...job.output, waiting: undefined };
      break;
    case 'stop':
      if (!controlled) refuse('Only a run or a roadmap can be stopped.');
      if (!isActiveJob(job)) refuse('This job has already ended.');
      for (const stopped of [job, ...descendants(record, job.id).filter(isActiveJob)]) {
        stopped.state = 'cancelled';
        stopped.finishedAt = now;
        stopped.updatedAt = now;
        changed.push(stopped);
      }
      break;
    case 'rerun': {
      if (!['run', 'do', 'remediate'].includes(job.kind)) refuse('Only a run, a piece of work or a fix can be run again.');
      if (isActiveJob(job)) refuse('This job is still running; stop it before running it again.');
      const again = {
        ...job, id: newId('job'), state: 'queued', outcome: undefined, output: undefined, cost: undefined,
        startedAt: now, finishedAt: undefined, updatedAt: now,
      };
      record.jobs.set(again.id, again);
      changed.push(again);
      break;
    }
    case 'steer':
      if (!isActiveJob(job)) refuse('This job has ended; a message would not reach it.');
      stringField(args, 'message', { required: true, maxLength: 4000 });
      break;
    case 'replan':
      if (job.kind !== 'run' || !['waiting', 'incomplete', 'cancelled'].includes(job.state)) {
        refuse('Only a run that waits, stopped or ended unfinished can be replanned.');
      }
      if (args.mode !== 'update') throw badRequest('args.mode must be update');
      break;
    case 'revert':
      if (!['run', 'do'].includes(job.kind)) refuse('Only the changes of a run or a piece of work can be undone.');
      if (isActiveJob(job)) refuse('This job is still running; stop it before undoing its changes.');
      break;
    case 'edit':
      job.input = editedInput(job, args);
      break;
  }
  job.updatedAt = now;
  return [...new Map(changed.map((entry) => [entry.id, entry])).values()];
}

export function jobRoutes(svc) {
  const { state, clock, events } = svc;

  function audienceOf(project) {
    return project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
  }

  function announce(project, jobs, sessionId) {
    events.publish({
      type: 'jobs:changed',
      scope: { projectId: project.id },
      data: { projectId: project.id, sessionId: sessionId ?? null, jobs: jobs.map((job) => ({ ...job })) },
      audience: audienceOf(project),
    });
  }

  function recent({ params, query, scope }) {
    visibleProject(state, params.projectId, scope);
    const hours = queryInteger(query, 'hours', { min: 1, max: 24 * 366, fallback: 24 });
    const since = clock.now() - hours * 3_600_000;
    const record = projectJobs(state, params.projectId);
    const updated = [...record.jobs.values()].filter((job) => Date.parse(job.updatedAt ?? job.startedAt ?? '') >= since);
    return { body: { data: jobTree(record, updated) } };
  }

  function ofThread({ params, scope }) {
    visibleProject(state, params.projectId, scope);
    const record = projectJobs(state, params.projectId);
    const jobs = [...record.jobs.values()].filter((job) => job.sessionId === params.sessionId);
    return { body: { data: jobTree(record, jobs) } };
  }

  function command({ params, body, scope }) {
    const project = visibleProject(state, params.projectId, scope);
    const record = projectJobs(state, params.projectId);
    const job = record.jobs.get(params.jobId);
    if (!job || (params.sessionId && job.sessionId !== params.sessionId)) throw notFound('Job not found');
    const input = objectBody(body);
    const verb = stringField(input, 'verb', { required: true, maxLength: 40 });
    if (!verbs.includes(verb)) throw badRequest(`verb must be one of ${verbs.join(', ')}`);
    const args = objectField(input, 'args') ?? {};
    const reason = stringField(input, 'reason', { maxLength: 2000 });
    const now = clock.iso();
    const changed = carryOut(record, job, verb, args, now);
    const text = verb === 'steer' ? args.message.trim() : undefined;
    appendWork(record, job.id, {
      id: newId('work'), at: now, kind: 'command', verb, by: 'user', outcome: 'done',
      ...(text ? { text } : {}), ...(reason ? { reason } : {}),
    });
    announce(project, changed, job.sessionId);
    return { body: { ok: true, job: { ...job } } };
  }

  function work({ params, query, scope }) {
    visibleProject(state, params.projectId, scope);
    const record = projectJobs(state, params.projectId);
    if (!record.jobs.has(params.jobId)) throw notFound('Job not found');
    const after = queryInteger(query, 'after', { fallback: 0 });
    return { body: workPage(record, params.jobId, after, workPageSize) };
  }

  const route = (method, path, handler) => ({ method, path: `/projects/:projectId${path}`, access: 'session', handler });
  return [
    route('GET', '/jobs', recent),
    route('GET', '/threads/:sessionId/jobs', ofThread),
    route('POST', '/jobs/:jobId/commands', command),
    route('POST', '/threads/:sessionId/jobs/:jobId/commands', command),
    route('GET', '/jobs/:jobId/work', work),
  ];
}

// Test control: a project's jobs and their work exactly as given. `replace` (the default) starts
// the project's jobs afresh; otherwise the jobs are stored over the ones with the same id, the
// entries appended, and the change announced as "jobs:changed".
export function jobFixtureRoutes(svc) {
  const { state } = svc;
  function put(body) {
    const input = objectBody(body);
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    const project = state.projects.get(projectId);
    if (!project) throw badRequest(`Unknown project ${projectId}`);
    const jobs = arrayField(input, 'jobs', { maxItems: 20_000 }) ?? [];
    jobs.forEach((job, index) => {
      if (job === null || typeof job !== 'object' || typeof job.id !== 'string') throw badRequest(`jobs[${index}] must be an object with an id`);
    });
    const work = objectField(input, 'work') ?? {};
    for (const [jobId, entries] of Object.entries(work)) {
      if (!Array.isArray(entries)) throw badRequest(`work.${jobId} must be a list`);
    }
    const replace = input.replace !== false;
    if (replace) state.jobs.delete(projectId);
    storeJobs(projectJobs(state, projectId), jobs, work);
    if (!replace && jobs.length) {
      svc.events.publish({
        type: 'jobs:changed',
        scope: { projectId },
        data: { projectId, sessionId: stringField(input, 'sessionId', { maxLength: 200 }) ?? null, jobs },
        audience: project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId },
      });
    }
    return { body: { ok: true } };
  }
  return [{ method: 'POST', path: '/__fixture/jobs', handler: ({ body }) => put(body) }];
}
