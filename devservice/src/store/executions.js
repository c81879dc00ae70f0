import { visibleInScope } from './state.js';

// Roadmap runs and task runs, kept in `state.roadmapRuns` and `state.taskRuns` (id → record). Each
// record carries its own event list [{sequence, type, data, createdAt}], numbered from 1.

export const roadmapSummaryFields = [
  'id', 'name', 'state', 'step', 'waitingReason', 'waitingDeadlineAt', 'needsReview', 'originSessionId', 'targetType',
  'targetId', 'completedAt', 'updatedAt', 'taskCount', 'incompleteCount', 'currentPosition', 'currentTaskTitle',
];

const pick = (record, fields) => Object.fromEntries(fields.filter((field) => record[field] !== undefined).map((field) => [field, record[field]]));

export function publicRoadmapRun(run) {
  const { events, teamId, ownerId, ...rest } = run;
  return rest;
}

export function publicTaskRun(run) {
  const { events, teamId, ownerId, ...rest } = run;
  return rest;
}

export function roadmapActivity(run) {
  return pick(run, roadmapSummaryFields);
}

export function taskRunActivity(run) {
  return {
    runId: run.id,
    taskId: run.roadmapTaskId,
    ...pick(run, ['taskTitle', 'state', 'step', 'waitingReason', 'waitingDeadlineAt', 'needsReview']),
  };
}

export function runsOfProject(runs, projectId) {
  return [...runs.values()].filter((run) => run.projectId === projectId);
}

// The visible projects that have runs, with the runs of each.
export function activityByProject(state, scope) {
  const projects = [];
  for (const project of state.projects.values()) {
    if (!visibleInScope(project, scope)) continue;
    const roadmaps = runsOfProject(state.roadmapRuns, project.id);
    const taskRuns = runsOfProject(state.taskRuns, project.id);
    if (roadmaps.length === 0 && taskRuns.length === 0) continue;
    projects.push({
      projectId: project.id,
      projectName: project.name,
      roadmaps: roadmaps.map(roadmapActivity),
      taskRuns: taskRuns.map(taskRunActivity),
    });
  }
  return projects;
}

// The newest run of a target: the one updated last.
export function latestRoadmapRunOf(state, projectId, targetType, targetId) {
  const runs = runsOfProject(state.roadmapRuns, projectId).filter((run) => run.targetType === targetType && run.targetId === targetId);
  return runs.sort((a, b) => String(b.updatedAt).localeCompare(String(a.updatedAt)))[0] ?? null;
}

export function latestTaskRunOf(state, projectId, taskId) {
  const runs = runsOfProject(state.taskRuns, projectId).filter((run) => run.roadmapTaskId === taskId);
  return runs.sort((a, b) => String(b.createdAt).localeCompare(String(a.createdAt)))[0] ?? null;
}
