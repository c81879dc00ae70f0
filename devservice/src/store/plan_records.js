import { newId } from '../ids.js';
import { planOf } from './plans.js';
import { runsOfProject } from './executions.js';

// What the plan pages read beside the specifications, milestones and tasks of `plans.js`: the
// status hops a task may take, the project's suggestions ("insights"), what the agent did on its
// own, and the archives of ended runs. All of it hangs off the project's plan record.

// Each status with the statuses one change reaches.
export const statusHopTable = Object.freeze({
  todo: ['in_progress'],
  in_progress: ['review', 'done', 'todo'],
  review: ['done', 'in_progress'],
  done: ['in_progress'],
});

export const taskStatuses = ['backlog', 'todo', 'in_progress', 'review', 'done'];

export function canHop(from, to) {
  return (statusHopTable[from] ?? []).includes(to);
}

export function recordsOf(state, projectId) {
  const plan = planOf(state, projectId);
  plan.insights ??= [];
  plan.agentActivity ??= [];
  plan.archives ??= [];
  return plan;
}

export function findTask(state, taskId) {
  for (const [projectId, plan] of state.plans) {
    const task = plan.tasks.find((entry) => entry.id === taskId);
    if (task) return { projectId, plan, task };
  }
  return null;
}

export function addInsight(plan, input, now) {
  const insight = { id: newId('insight'), status: 'pending', generatedAt: now, remindAt: null, ...input };
  plan.insights.push(insight);
  return insight;
}

export function addAgentActivity(plan, input, now) {
  const entry = { id: newId('activity'), createdAt: now, ...input };
  plan.agentActivity.push(entry);
  return entry;
}

const taskRunTaskId = (run) => run.roadmapTaskId ?? run.taskId;
const newestFirst = (a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? ''));

export function triesOf(state, projectId, taskId) {
  return runsOfProject(state.taskRuns, projectId).filter((run) => taskRunTaskId(run) === taskId).sort(newestFirst);
}

// The state of the newest run of every task of the project that has one.
export function latestStates(state, projectId) {
  const states = {};
  for (const run of runsOfProject(state.taskRuns, projectId).sort(newestFirst)) {
    const taskId = taskRunTaskId(run);
    if (!taskId || states[taskId]) continue;
    states[taskId] = { runId: run.id, state: run.state ?? null, status: run.status ?? null, step: run.step ?? null };
  }
  return states;
}

const activeRoadmapStatuses = new Set(['queued', 'running', 'paused', 'blocked']);
const dayMs = 24 * 60 * 60 * 1000;

// Moves the ended roadmap runs older than the given age, with the task runs they made, into a
// new archive; the newest task run of each task stays so every step keeps its last try.
export function archiveEnded(state, projectId, olderThanDays, now) {
  const plan = recordsOf(state, projectId);
  const cutoff = Date.parse(now) - olderThanDays * dayMs;
  const endedAt = (run) => Date.parse(run.completedAt ?? run.updatedAt ?? run.createdAt ?? now);
  const roadmaps = runsOfProject(state.roadmapRuns, projectId)
    .filter((run) => !activeRoadmapStatuses.has(run.status) && endedAt(run) <= cutoff);
  const roadmapIds = new Set(roadmaps.map((run) => run.id));
  const keep = new Set(Object.values(latestStates(state, projectId)).map((entry) => entry.runId));
  const taskRuns = runsOfProject(state.taskRuns, projectId)
    .filter((run) => run.roadmapRunId && roadmapIds.has(run.roadmapRunId) && !keep.has(run.id));
  if (roadmaps.length === 0 && taskRuns.length === 0) return { name: '', roadmaps: 0, taskRuns: 0 };
  for (const run of roadmaps) state.roadmapRuns.delete(run.id);
  for (const run of taskRuns) state.taskRuns.delete(run.id);
  const name = `runs-${now.replace(/[:.]/g, '-')}-${plan.archives.length + 1}.tar.gz`;
  const sizeBytes = JSON.stringify({ roadmaps, taskRuns }).length;
  plan.archives.push({ name, createdAt: now, sizeBytes, roadmaps, taskRuns });
  return { name, roadmaps: roadmaps.length, taskRuns: taskRuns.length };
}

export function restoreArchive(state, projectId, name) {
  const plan = recordsOf(state, projectId);
  const index = plan.archives.findIndex((entry) => entry.name === name);
  if (index < 0) return null;
  const [archive] = plan.archives.splice(index, 1);
  for (const run of archive.roadmaps) state.roadmapRuns.set(run.id, run);
  for (const run of archive.taskRuns) state.taskRuns.set(run.id, run);
  return { roadmaps: archive.roadmaps.length, taskRuns: archive.taskRuns.length };
}

export function publicArchive({ name, createdAt, sizeBytes }) {
  return { name, createdAt, sizeBytes };
}

// Test control of GET /tasks: "ignore-page" answers the first page to every page with no total,
// "bare" answers the whole list without paging; null pages normally.
export function pagedTaskAnswer(plan, page) {
  if (plan.taskPaging === 'bare') return plan.tasks;
  if (plan.taskPaging === 'ignore-page') return { data: page.data.length > 0 ? plan.tasks.slice(0, page.pageSize) : [] };
  return page;
}
