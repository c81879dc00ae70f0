import { translateMessage } from '../../../i18n/translate'
import { runTargetPath, threadPath, workspacePaths } from '../workspace-paths'
import type { ActivitySnapshot } from './activity-snapshot'
import type { RunStateSummary, Translator } from './execution-state'

// One list of runs across services, grouped by what they need from the user.

export type ActivityGroup = 'needs-you' | 'running' | 'ended'
export type ActivityKind = 'roadmap' | 'task-run'

export interface ActivityItem extends RunStateSummary {
  profileId: string
  serviceName: string
  projectId: string
  projectName: string
  key: string
  group: ActivityGroup
  kind: ActivityKind
  title: string
  detail: string
  path: string
  sortAt: number
}

export interface ServiceSnapshot {
  profileId: string
  serviceName: string
  snapshot: ActivitySnapshot | null
}

type Entry = Record<string, unknown>

function isEntry(value: unknown): value is Entry {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0
}

function timeOf(value: unknown): number {
  const parsed = typeof value === 'string' ? Date.parse(value) : Number.NaN
  return Number.isNaN(parsed) ? 0 : parsed
}

function stateOf(entry: Entry): RunStateSummary {
  return {
    state: text(entry.state) || undefined,
    step: text(entry.step) || null,
    waitingReason: text(entry.waitingReason) || null,
    waitingDeadlineAt: text(entry.waitingDeadlineAt) || null,
    needsReview: entry.needsReview === true,
    pauseRequested: entry.pauseRequested === true,
  }
}

export function activityGroup(entry: RunStateSummary): ActivityGroup {
  if ((entry.state === 'waiting' && entry.waitingReason !== 'paused') || entry.state === 'incomplete') return 'needs-you'
  if (entry.state === 'queued' || entry.state === 'running' || entry.state === 'waiting') return 'running'
  return 'ended'
}

function roadmapDetail(roadmap: Entry, t: Translator): string {
  const taskCount = count(roadmap.taskCount)
  const incomplete = count(roadmap.incompleteCount)
  if (['done', 'cancelled', 'incomplete'].includes(text(roadmap.state))) {
    const tasks = t('workspace.activity.tasks', { count: taskCount })
    return incomplete > 0 ? `${tasks}${t('workspace.activity.incomplete', { count: incomplete })}` : tasks
  }
  const position = Math.min(count(roadmap.currentPosition) + 1, taskCount)
  const step = t('workspace.activity.taskOf', { position, count: taskCount })
  const title = text(roadmap.currentTaskTitle)
  return title ? `${step}: ${title}` : step
}

function roadmapPath(projectId: string, roadmap: Entry): string {
  const origin = text(roadmap.originSessionId)
  if (origin) return threadPath(projectId, origin)
  return runTargetPath(projectId, text(roadmap.targetType) || null, text(roadmap.targetId))
}

function projectItems(service: ServiceSnapshot, project: Entry & { projectId: string }, t: Translator): ActivityItem[] {
  const base = {
    profileId: service.profileId,
    serviceName: service.serviceName,
    projectId: project.projectId,
    projectName: text(project.projectName),
  }
  const roadmaps = (Array.isArray(project.roadmaps) ? project.roadmaps : []).filter(isEntry).map((roadmap): ActivityItem => {
    const state = stateOf(roadmap)
    return {
      ...base, ...state,
      key: `${service.profileId}:roadmap:${text(roadmap.id)}`,
      group: activityGroup(state),
      kind: 'roadmap',
      title: text(roadmap.name),
      detail: roadmapDetail(roadmap, t),
      path: roadmapPath(project.projectId, roadmap),
      sortAt: timeOf(roadmap.completedAt) || timeOf(roadmap.updatedAt),
    }
  })
  const taskRuns = (Array.isArray(project.taskRuns) ? project.taskRuns : []).filter(isEntry).map((run): ActivityItem => {
    const state = stateOf(run)
    return {
      ...base, ...state,
      key: `${service.profileId}:run:${text(run.runId)}`,
      group: activityGroup(state),
      kind: 'task-run',
      title: text(run.taskTitle),
      detail: t('workspace.activity.taskRun'),
      path: workspacePaths.stepPath(project.projectId, text(run.taskId)),
      sortAt: timeOf(run.waitingDeadlineAt),
    }
  })
  return [...roadmaps, ...taskRuns]
}

/** The runs of every service's snapshot as items, newest first. */
export function activityItems(services: ServiceSnapshot[], t: Translator = translateMessage): ActivityItem[] {
  const items = services.flatMap(service => (service.snapshot?.projects ?? []).flatMap(project => projectItems(service, project, t)))
  return items.sort((a, b) => b.sortAt - a.sortAt)
}

/** How many runs of a project need the user and how many are running. */
export function projectActivityCounts(snapshot: ActivitySnapshot | null | undefined, projectId: string): { needsYou: number, running: number } {
  const project = snapshot?.projects.find(candidate => candidate.projectId === projectId)
  const entries = project ? [...project.roadmaps, ...project.taskRuns].filter(isEntry) : []
  const groups = entries.map(entry => activityGroup(stateOf(entry)))
  return { needsYou: groups.filter(group => group === 'needs-you').length, running: groups.filter(group => group === 'running').length }
}
