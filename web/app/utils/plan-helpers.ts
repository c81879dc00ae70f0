import { executionStateLabel, type Translator } from './activity/execution-state'
import type { RoadmapExecution } from './execution/roadmap-run'

// The plan as the user sees it: specifications become targets, milestones phases and tasks steps;
// the project's roadmap runs add targets of their own and the run shown beside each target.

export interface PlanSpecification {
  id: string
  title: string
  description?: string
  kind?: string
  status?: string
  content?: { objectives?: string[], [field: string]: unknown }
  createdAt?: string
  [field: string]: unknown
}

export interface PlanMilestone {
  id: string
  specificationId?: string | null
  title: string
  order?: number
  [field: string]: unknown
}

export interface PlanTask {
  id: string
  projectId?: string
  title: string
  status: string
  milestoneId?: string | null
  originSessionId?: string | null
  createdAt?: string
  [field: string]: unknown
}

export type PlanRun = RoadmapExecution & { specificationId?: string | null }

export type TargetKind = 'specification' | 'milestone' | 'task' | 'loose' | 'drafts'

export interface PlanTarget {
  id: string
  kind: TargetKind
  title: string
  archived: boolean
  steps: number
  done: number
  roadmap: PlanRun | null
  loose: boolean
}

export interface PlanPhase {
  milestone?: PlanMilestone
  title: string
  steps: PlanTask[]
  done: number
}

export type StepState = 'done' | 'current' | 'next'

export const looseTargetId = '__loose'
export const draftsTargetId = '__drafts'

const statusRank: Record<string, number> = { in_progress: 0, review: 1, todo: 2, backlog: 3, done: 4 }
const rankOf = (status: string) => statusRank[status] ?? 9

const hopTable: Record<string, string[]> = {
  todo: ['in_progress'],
  in_progress: ['review', 'done', 'todo'],
  review: ['done', 'in_progress'],
  done: ['in_progress'],
}

export function stepState(task: Pick<PlanTask, 'status'>): StepState {
  if (task.status === 'done') return 'done'
  if (task.status === 'in_progress' || task.status === 'review') return 'current'
  return 'next'
}

export function isRunActive(run: Pick<PlanRun, 'state'> | null | undefined): boolean {
  return run?.state === 'queued' || run?.state === 'running' || run?.state === 'waiting'
}

/** The statuses a task passes through on its way from one status to another, the wanted one last. */
export function statusHops(from: string, to: string): string[] {
  if (from === to) return []
  const cameFrom = new Map<string, string>([[from, from]])
  const queue = [from]
  while (queue.length > 0) {
    const status = queue.shift()!
    for (const next of hopTable[status] ?? []) {
      if (cameFrom.has(next)) continue
      cameFrom.set(next, status)
      if (next === to) return pathTo(cameFrom, from, to)
      queue.push(next)
    }
  }
  return []
}

function pathTo(cameFrom: Map<string, string>, from: string, to: string): string[] {
  const path = [to]
  let status = to
  while (cameFrom.get(status) !== from) {
    status = cameFrom.get(status)!
    path.unshift(status)
  }
  return path
}

/** Steps by creation time, then by how far they are from done (stable for equal keys). */
const byTimeAscending = <T extends { createdAt?: string }>(a: T, b: T) => {
  const left = String(a.createdAt ?? '')
  const right = String(b.createdAt ?? '')
  return left < right ? -1 : left > right ? 1 : 0
}

export function sortSteps(tasks: readonly PlanTask[]): PlanTask[] {
  return [...tasks].sort((a, b) => byTimeAscending(a, b) || rankOf(a.status) - rankOf(b.status))
}

const byOrder = (a: PlanMilestone, b: PlanMilestone) => Math.max(0, a.order ?? 0) - Math.max(0, b.order ?? 0)

/** The run shown for a specification: its newest active run, else its newest run. */
export function latestTargetRun(specificationId: string, runs: readonly PlanRun[]): PlanRun | null {
  const own = runs
    .filter(run => run.specificationId === specificationId || (run.targetType === 'specification' && run.targetId === specificationId))
    .sort((a, b) => -byTimeAscending(a, b))
  return own.find(isRunActive) ?? own[0] ?? null
}

function ownTargetKeys(milestones: readonly PlanMilestone[], tasks: readonly PlanTask[], runs: readonly PlanRun[]): Set<string> {
  const keys = new Set<string>()
  for (const run of runs) {
    if (run.targetType === 'milestone' && milestones.some(entry => entry.id === run.targetId)) keys.add(`milestone:${run.targetId}`)
    if (run.targetType === 'task' && tasks.some(entry => entry.id === run.targetId)) keys.add(`task:${run.targetId}`)
  }
  return keys
}

function phaseOf(milestone: PlanMilestone | undefined, title: string, steps: PlanTask[]): PlanPhase {
  const ordered = sortSteps(steps)
  return { milestone, title, steps: ordered, done: ordered.filter(step => step.status === 'done').length }
}

// The lists indexed once, so that every target's phases are found without scanning them again.
interface PhaseInputs {
  specifications: readonly PlanSpecification[]
  milestones: readonly PlanMilestone[]
  tasks: readonly PlanTask[]
  own: Set<string>
  t: Translator
  stepsByMilestone: Map<string, PlanTask[]>
  milestonesBySpecification: Map<string, PlanMilestone[]>
  phaseless: PlanTask[]
}

function indexed(specifications: readonly PlanSpecification[], milestones: readonly PlanMilestone[], tasks: readonly PlanTask[], runs: readonly PlanRun[], t: Translator): PhaseInputs {
  const own = ownTargetKeys(milestones, tasks, runs)
  const stepsByMilestone = new Map<string, PlanTask[]>(milestones.map(entry => [entry.id, []]))
  const phaseless: PlanTask[] = []
  for (const task of tasks) {
    const steps = task.milestoneId ? stepsByMilestone.get(task.milestoneId) : undefined
    if (steps) steps.push(task)
    else if (!own.has(`task:${task.id}`)) phaseless.push(task)
  }
  const milestonesBySpecification = new Map<string, PlanMilestone[]>()
  for (const milestone of milestones) {
    const key = milestone.specificationId ?? ''
    const list = milestonesBySpecification.get(key)
    if (list) list.push(milestone)
    else milestonesBySpecification.set(key, [milestone])
  }
  return { specifications, milestones, tasks, own, t, stepsByMilestone, milestonesBySpecification, phaseless }
}

function phasesFor(targetId: string, inputs: PhaseInputs): PlanPhase[] {
  const { specifications, milestones, tasks, own, t, stepsByMilestone, milestonesBySpecification, phaseless } = inputs
  const stepsOf = (milestoneId: string) => stepsByMilestone.get(milestoneId) ?? []
  if (targetId.startsWith('task:')) {
    const task = tasks.find(entry => entry.id === targetId.slice('task:'.length))
    return task ? [phaseOf(undefined, t('plan.phase.steps'), [task])] : []
  }
  if (targetId.startsWith('milestone:')) {
    const milestone = milestones.find(entry => entry.id === targetId.slice('milestone:'.length))
    return milestone ? [phaseOf(milestone, milestone.title, stepsOf(milestone.id))] : []
  }
  if (targetId === draftsTargetId) {
    const drafts = phaseless.filter(task => !!task.originSessionId)
    return drafts.length > 0 ? [phaseOf(undefined, t('plan.phase.drafts'), drafts)] : []
  }
  if (targetId === looseTargetId) {
    const specificationIds = new Set(specifications.map(entry => entry.id))
    const phases = milestones
      .filter(entry => !(entry.specificationId && specificationIds.has(entry.specificationId)) && !own.has(`milestone:${entry.id}`))
      .sort(byOrder)
      .map(entry => phaseOf(entry, entry.title, stepsOf(entry.id)))
    const loose = phaseless.filter(task => !task.originSessionId)
    return loose.length > 0 ? [...phases, phaseOf(undefined, t('plan.phase.none'), loose)] : phases
  }
  return [...(milestonesBySpecification.get(targetId) ?? [])]
    .sort(byOrder)
    .map(entry => phaseOf(entry, entry.title, stepsOf(entry.id)))
}

/** The phases of one target, each with its steps in plan order. */
export function targetPhases(
  targetId: string,
  specifications: readonly PlanSpecification[],
  milestones: readonly PlanMilestone[],
  tasks: readonly PlanTask[],
  runs: readonly PlanRun[],
  t: Translator,
): PlanPhase[] {
  return phasesFor(targetId, indexed(specifications, milestones, tasks, runs, t))
}

function counted(phases: PlanPhase[]): { steps: number, done: number } {
  return {
    steps: phases.reduce((sum, phase) => sum + phase.steps.length, 0),
    done: phases.reduce((sum, phase) => sum + phase.done, 0),
  }
}

function runTargets(inputs: PhaseInputs, runs: readonly PlanRun[]): PlanTarget[] {
  const targets = new Map<string, PlanTarget>()
  for (const run of [...runs].sort(byTimeAscending)) {
    const record = run.targetType === 'milestone'
      ? inputs.milestones.find(entry => entry.id === run.targetId)
      : run.targetType === 'task' ? inputs.tasks.find(entry => entry.id === run.targetId) : undefined
    if (!record) continue
    const id = `${run.targetType}:${record.id}`
    const earlier = targets.get(id)
    if (earlier) {
      if (!(isRunActive(earlier.roadmap) && !isRunActive(run))) earlier.roadmap = run
      continue
    }
    targets.set(id, {
      id, kind: run.targetType as 'milestone' | 'task', title: record.title, archived: false,
      ...counted(phasesFor(id, inputs)), roadmap: run, loose: false,
    })
  }
  return [...targets.values()]
}

/** Every target of the plan in the order of the list. */
export function planTargets(
  specifications: readonly PlanSpecification[],
  milestones: readonly PlanMilestone[],
  tasks: readonly PlanTask[],
  runs: readonly PlanRun[],
  t: Translator,
): PlanTarget[] {
  const inputs = indexed(specifications, milestones, tasks, runs, t)
  const ordered = specifications
    .map((specification, index) => ({ specification, index }))
    .sort((a, b) => Number(a.specification.status === 'archived') - Number(b.specification.status === 'archived')
      || byTimeAscending(a.specification, b.specification) || a.index - b.index)
    .map(({ specification }) => specification)
  const targets: PlanTarget[] = ordered.map(specification => ({
    id: specification.id, kind: 'specification', title: specification.title, archived: specification.status === 'archived',
    ...counted(phasesFor(specification.id, inputs)), roadmap: latestTargetRun(specification.id, runs), loose: false,
  }))
  targets.push(...runTargets(inputs, runs))
  for (const [id, kind, title] of [[looseTargetId, 'loose', 'plan.target.loose'], [draftsTargetId, 'drafts', 'plan.target.drafts']] as const) {
    const phases = phasesFor(id, inputs)
    if (phases.length > 0) targets.push({ id, kind, title: t(title), archived: false, ...counted(phases), roadmap: null, loose: true })
  }
  return targets
}

/** The line under a target's title: its progress, then archived, the run's state or done. */
export function targetSummary(target: PlanTarget, t: Translator): string {
  const parts = [target.steps > 0 ? t('plan.summary.steps', { done: target.done, total: target.steps }) : t('plan.summary.noSteps')]
  if (target.archived) parts.push(t('plan.summary.archived'))
  else if (target.roadmap && isRunActive(target.roadmap)) parts.push(executionStateLabel(target.roadmap, t))
  else if (target.steps > 0 && target.done === target.steps) parts.push(t('plan.summary.done'))
  return parts.join(' · ')
}

/** The targets whose title holds every word of the text, archived ones only when asked for. */
export function filterTargets(targets: readonly PlanTarget[], text: string, showArchived: boolean): PlanTarget[] {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean)
  return targets.filter(target => (showArchived || !target.archived)
    && words.every(word => target.title.toLowerCase().includes(word)))
}

/** The order a new phase of a specification gets: one past the highest one it has. */
export function nextPhaseOrder(specificationId: string, milestones: readonly PlanMilestone[]): number {
  const orders = milestones.filter(entry => entry.specificationId === specificationId).map(entry => Math.max(0, entry.order ?? 0))
  return orders.length > 0 ? Math.max(...orders) + 1 : 1
}

/** The target an address asks for: `target`, else what `item` refers to. */
export function requestedTargetId(query: Record<string, unknown>, targets: readonly PlanTarget[], plan: { milestones: readonly PlanMilestone[], tasks: readonly PlanTask[] }): string | null {
  if (typeof query.target === 'string') return query.target
  const item = typeof query.item === 'string' ? query.item : null
  if (!item) return null
  if (item.startsWith('specification:')) return item.slice('specification:'.length)
  if (targets.some(target => target.id === item)) return item
  const specificationOfMilestone = (id: string | null | undefined) => plan.milestones.find(entry => entry.id === id)?.specificationId ?? null
  if (item.startsWith('task:')) return specificationOfMilestone(plan.tasks.find(task => task.id === item.slice('task:'.length))?.milestoneId)
  if (item.startsWith('milestone:')) return specificationOfMilestone(item.slice('milestone:'.length))
  return null
}

export function chosenTarget(targets: readonly PlanTarget[], requested: string | null): PlanTarget | null {
  return targets.find(target => target.id === requested) ?? targets.find(target => !target.archived) ?? targets[0] ?? null
}

export const planHelpers = {
  planTargets, targetPhases, targetSummary, latestTargetRun, filterTargets, stepState, isRunActive, statusHops, sortSteps, nextPhaseOrder,
}

/** An id taken from the address, or null when it is empty, "." or "..", or did not decode. */
export function usableRouteId(value: unknown): string | null {
  const text = Array.isArray(value) ? value[0] : value
  if (typeof text !== 'string' || text === '' || text === '.' || text === '..') return null
  return /%(?![0-9a-f]{2})/i.test(text) || /%[0-9a-f]{2}/i.test(text) ? null : text
}
