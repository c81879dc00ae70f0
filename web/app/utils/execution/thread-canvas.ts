import type { RoadmapTaskEntry } from './roadmap-run'
import { isRecord } from './task-run'

// The rules of a project thread's page and its canvas: how wide the canvas is, what the thread can
// run and how that reads, which run view the Run tab shows, when the canvas opens by itself, how
// roadmap tasks move, and how plan records read.

export const canvasWidthBounds = { min: 360, max: 640 } as const

/** The canvas width: the stored right width, at least 360 and at most 640 pixels. */
export function canvasWidth(stored: number | null | undefined): number {
  const width = typeof stored === 'number' && Number.isFinite(stored) ? stored : canvasWidthBounds.min
  return Math.min(canvasWidthBounds.max, Math.max(canvasWidthBounds.min, width))
}

export interface ThreadSubjectTarget {
  kind: string
  id?: string | null
}

export interface ThreadSubject {
  target: ThreadSubjectTarget
  taskId: string | null
}

export const projectSubject: ThreadSubject = { target: { kind: 'project' }, taskId: null }

export type RunTargetKind = 'specification' | 'milestone' | 'task'

export interface ThreadRunTarget {
  kind: RunTargetKind
  id: string
}

const runTargetKinds: ReadonlySet<string> = new Set(['specification', 'milestone', 'task'])

/** What the thread can run: its subject when that is a specification, milestone or task with an id. */
export function threadRunTarget(subject: ThreadSubject | null | undefined): ThreadRunTarget | null {
  const target = subject?.target
  if (!target || !runTargetKinds.has(target.kind) || typeof target.id !== 'string' || !target.id) return null
  return { kind: target.kind as RunTargetKind, id: target.id }
}

export type RunKindWord = 'target' | 'phase' | 'step' | 'item'

const kindWords: Readonly<Record<string, RunKindWord>> = { specification: 'target', milestone: 'phase', task: 'step' }

/** The word a run target is called by: a specification is a target, a milestone a phase, a task a step. */
export function runKindWord(kind: string | null | undefined): RunKindWord {
  return (kind && kindWords[kind]) || 'item'
}

/** The subject as the conversation reports it: its focus, and the task it works on. */
export function subjectOf(focus: unknown, taskId: string | null | undefined): ThreadSubject {
  const kind = isRecord(focus) && typeof focus.kind === 'string' ? focus.kind : 'project'
  const id = isRecord(focus) && typeof focus.id === 'string' && focus.id ? focus.id : null
  return { target: id ? { kind, id } : { kind }, taskId: taskId || null }
}

export type RunTabView =
  | { kind: 'chosen-run', taskId: string, runId: string }
  | { kind: 'roadmap' }
  | { kind: 'task-run', taskId: string }
  | { kind: 'fix-run' }
  | { kind: 'none' }

export interface RunTabInput {
  taskId: string | null
  chosenRunId: string | null
  hasRoadmap: boolean
  hasFixRun: boolean
}

/** What the Run tab shows, the first that applies. */
export function runTabView(input: RunTabInput): RunTabView {
  if (input.taskId && input.chosenRunId) return { kind: 'chosen-run', taskId: input.taskId, runId: input.chosenRunId }
  if (input.hasRoadmap) return { kind: 'roadmap' }
  if (input.taskId) return { kind: 'task-run', taskId: input.taskId }
  if (input.hasFixRun) return { kind: 'fix-run' }
  return { kind: 'none' }
}

export interface CanvasOpening {
  active: boolean
  narrow: boolean
  rightPanel: string | null
  hasRoadmap: boolean
}

/** Whether the canvas opens on its run view by itself. */
export function opensCanvasByItself(state: CanvasOpening): boolean {
  return state.active && !state.narrow && state.rightPanel === null && state.hasRoadmap
}

/** The narrow layout's dot on "Conversation": the run view is shown while the roadmap waits. */
export function decisionsWaitingDot(view: 'conversation' | 'run', roadmapState: string | null | undefined): boolean {
  return view === 'run' && roadmapState === 'waiting'
}

function changeableIds(entries: readonly RoadmapTaskEntry[]): string[] {
  return entries.filter(entry => entry.changeable).map(entry => entry.taskId)
}

/** The new order of the changeable tasks when one is dropped on another (placed before it); null when nothing moves. */
export function orderAfterDrop(entries: readonly RoadmapTaskEntry[], draggedId: string, targetId: string): string[] | null {
  const ids = changeableIds(entries)
  if (draggedId === targetId || !ids.includes(draggedId) || !ids.includes(targetId)) return null
  const rest = ids.filter(id => id !== draggedId)
  rest.splice(rest.indexOf(targetId), 0, draggedId)
  return rest.every((id, index) => id === ids[index]) ? null : rest
}

/** The new order of the changeable tasks when one moves a place up (-1) or down (+1); null at either end. */
export function orderAfterStep(entries: readonly RoadmapTaskEntry[], taskId: string, step: -1 | 1): string[] | null {
  const ids = changeableIds(entries)
  const from = ids.indexOf(taskId)
  const to = from + step
  if (from < 0 || to < 0 || to >= ids.length) return null
  const moved = ids.slice()
  moved[from] = ids[to]!
  moved[to] = taskId
  return moved
}

export type PlanBadgeColor = 'neutral' | 'success' | 'primary' | 'warning'

const badgeColors: Readonly<Record<string, PlanBadgeColor>> = {
  draft: 'neutral', archived: 'neutral', planned: 'neutral',
  accepted: 'success', completed: 'success', done: 'success',
  in_progress: 'primary', blocked: 'warning',
}

export const knownPlanStatuses = ['draft', 'accepted', 'archived', 'planned', 'in_progress', 'completed', 'done', 'blocked'] as const

/** A plan record's status badge: its colour, and the catalogue key of its text or the status itself spaced. */
export function planBadge(status: unknown): { color: PlanBadgeColor, key: string | null, text: string } {
  const value = typeof status === 'string' ? status : ''
  const known = (knownPlanStatuses as readonly string[]).includes(value)
  const key = known ? `thread.plan.statuses.${value.replace(/_([a-z])/g, (_match, letter: string) => letter.toUpperCase())}` : null
  return { color: badgeColors[value] ?? 'neutral', key, text: value.replace(/_/g, ' ') }
}

export interface PlanMilestone {
  id: string
  specificationId?: string | null
  title?: string
  status?: string
  order?: number
  [field: string]: unknown
}

export interface PlanSpecification {
  id: string
  title?: string
  description?: string
  status?: string
  content?: unknown
  [field: string]: unknown
}

/** A specification's milestones ordered by `order`; those without one last, in the order given. */
export function orderedMilestones(milestones: readonly PlanMilestone[], specificationId: string): PlanMilestone[] {
  const rank = (milestone: PlanMilestone) => (typeof milestone.order === 'number' && Number.isFinite(milestone.order) ? milestone.order : Number.POSITIVE_INFINITY)
  return milestones
    .filter(milestone => milestone.specificationId === specificationId)
    .map((milestone, index) => ({ milestone, index }))
    .sort((a, b) => rank(a.milestone) - rank(b.milestone) || a.index - b.index)
    .map(entry => entry.milestone)
}

/** The plan record the subject points at: its specification (or the milestone's), and the milestone. */
export function planFocus(subject: ThreadSubject | null | undefined, milestones: readonly PlanMilestone[]): { specificationId: string | null, milestoneId: string | null } {
  const target = subject?.target
  const id = typeof target?.id === 'string' && target.id ? target.id : null
  if (!target || !id) return { specificationId: null, milestoneId: null }
  if (target.kind === 'specification') return { specificationId: id, milestoneId: null }
  if (target.kind === 'milestone') {
    return { specificationId: milestones.find(milestone => milestone.id === id)?.specificationId ?? null, milestoneId: id }
  }
  return { specificationId: null, milestoneId: null }
}

export type DocSectionKey = 'objectives' | 'included' | 'excluded' | 'functionalRequirements' | 'technicalRequirements'
  | 'uxConstraints' | 'constraints' | 'risks' | 'timeline'

export interface DocSection {
  key: DocSectionKey
  items: string[]
}

function textItems(value: unknown): string[] {
  const list = Array.isArray(value) ? value : typeof value === 'string' ? [value] : []
  return list
    .map(item => (typeof item === 'string' ? item : isRecord(item) ? String(item.title ?? item.description ?? item.text ?? '') : ''))
    .map(item => item.trim())
    .filter(item => item !== '')
}

/** A specification as a document: its overview, and its non-empty sections as lists, in their reading order. */
export function specificationDocument(specification: PlanSpecification): { overview: string, sections: DocSection[] } {
  const content = isRecord(specification.content) ? specification.content : {}
  const scope = isRecord(content.scope) ? content.scope : {}
  const sources: Array<[DocSectionKey, unknown]> = [
    ['objectives', content.objectives], ['included', scope.included], ['excluded', scope.excluded],
    ['functionalRequirements', content.functionalRequirements], ['technicalRequirements', content.technicalRequirements],
    ['uxConstraints', content.uxConstraints], ['constraints', content.constraints], ['risks', content.risks], ['timeline', content.timeline],
  ]
  const sections = sources.map(([key, value]) => ({ key, items: textItems(value) })).filter(section => section.items.length > 0)
  return { overview: typeof content.overview === 'string' ? content.overview : '', sections }
}

/** The specification the Doc tab shows first: the subject's, else the first. */
export function defaultDocSpecification(specifications: readonly PlanSpecification[], focusedId: string | null): string | null {
  if (focusedId && specifications.some(specification => specification.id === focusedId)) return focusedId
  return specifications[0]?.id ?? null
}

const pausableTaskRun: ReadonlySet<string> = new Set(['planning', 'ready', 'running', 'validating'])
const finishedTaskRun: ReadonlySet<string> = new Set(['completed', 'succeeded', 'cancelled', 'failed'])

/** The controls of a task run shown in the canvas: resume when paused, pause while it works, stop until it ended. */
export function taskRunViewControls(status: unknown): { resume: boolean, pause: boolean, stop: boolean } {
  const value = typeof status === 'string' ? status : ''
  return { resume: value === 'paused', pause: pausableTaskRun.has(value), stop: !finishedTaskRun.has(value) }
}

export type RoadmapControl = 'pause' | 'resume' | 'stop'

const pausableRoadmap: ReadonlySet<string> = new Set(['queued', 'running', 'blocked'])
const activeRoadmap: ReadonlySet<string> = new Set(['queued', 'running', 'blocked', 'paused'])

/** The controls of a roadmap run: resume when paused, pause while it goes, end while it is active. */
export function roadmapControls(status: unknown): { resume: boolean, pause: boolean, end: boolean } {
  const value = typeof status === 'string' ? status : ''
  return { resume: value === 'paused', pause: pausableRoadmap.has(value), end: activeRoadmap.has(value) }
}

/** The page of a specification; each id one encoded path segment. */
export function specificationPath(projectId: string, specificationId: string): string {
  return `/projects/${encodeURIComponent(projectId)}/specifications/${encodeURIComponent(specificationId)}`
}
