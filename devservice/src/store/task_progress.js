import { runsOfProject } from './executions.js';
import { planOf } from './plans.js';

// What the board reads about each task's runs: how many are queued, running, completed or
// failed, and the usage they reported, summed per task, milestone and specification.

const bucketOf = { queued: 'queued', running: 'running', waiting: 'running', done: 'completed', incomplete: 'failed', cancelled: 'failed', failed: 'failed' };
const taskIdOf = (run) => run.roadmapTaskId ?? run.taskId;

function progressStatus(counts) {
  if (counts.running > 0) return 'running';
  if (counts.queued > 0) return 'queued';
  if (counts.failed > 0 && counts.completed === 0) return 'failed';
  return counts.completed > 0 ? 'completed' : 'idle';
}

export function executionProgressOf(state, projectId) {
  const tasks = {};
  for (const run of runsOfProject(state.taskRuns, projectId)) {
    const taskId = taskIdOf(run);
    const bucket = bucketOf[run.state ?? run.status];
    if (!taskId || !bucket) continue;
    const counts = (tasks[taskId] ??= { status: 'idle', total: 0, queued: 0, running: 0, completed: 0, failed: 0 });
    counts[bucket] += 1;
    counts.total += 1;
  }
  for (const counts of Object.values(tasks)) counts.status = progressStatus(counts);
  return { projectId, tasks };
}

function added(sum, usage) {
  const cost = typeof usage.costUsd === 'number' ? usage.costUsd : null;
  const base = { totalTokens: (sum?.totalTokens ?? 0) + (usage.totalTokens ?? 0), costSource: sum?.costSource ?? usage.costSource ?? 'estimated' };
  if (!sum) return { ...base, costUsd: cost, costPartial: Boolean(usage.costPartial) };
  return {
    ...base,
    costUsd: sum.costUsd === null && cost === null ? null : (sum.costUsd ?? 0) + (cost ?? 0),
    costPartial: sum.costPartial || Boolean(usage.costPartial) || (sum.costUsd === null) !== (cost === null),
  };
}

export function usageSummaryOf(state, projectId) {
  const plan = planOf(state, projectId);
  const roadmapSummary = { tasks: {}, milestones: {}, specifications: {} };
  let projectSummary = null;
  for (const run of runsOfProject(state.taskRuns, projectId)) {
    const taskId = taskIdOf(run);
    if (!taskId || !run.usage) continue;
    const task = plan.tasks.find((entry) => entry.id === taskId);
    const milestone = task?.milestoneId ? plan.milestones.find((entry) => entry.id === task.milestoneId) : null;
    roadmapSummary.tasks[taskId] = added(roadmapSummary.tasks[taskId], run.usage);
    if (milestone) roadmapSummary.milestones[milestone.id] = added(roadmapSummary.milestones[milestone.id], run.usage);
    if (milestone?.specificationId) {
      roadmapSummary.specifications[milestone.specificationId] = added(roadmapSummary.specifications[milestone.specificationId], run.usage);
    }
    projectSummary = added(projectSummary, run.usage);
  }
  return { projectSummary, roadmapSummary, version: plan.usageVersion ?? 0 };
}
