import { budgetLines, type BudgetLine, type BudgetView } from '../budget-formatting'
import { isRecord } from './task-run'

// A roadmap run as the service returns it, its events, and how it reads: the sentence of where
// it is, the budget line that matters most, its task list with phases, and its active child run.

export interface RoadmapTaskScopeItem {
  taskId: string
  title?: string
  childRunId?: string | null
}

export interface RoadmapExecution {
  id: string
  name?: string
  targetType?: string
  targetId?: string | null
  status?: string
  state?: string
  step?: string | null
  waitingReason?: string | null
  needsReview?: boolean
  taskCount?: number
  incompleteCount?: number
  currentPosition?: number
  currentTaskTitle?: string | null
  taskScope?: RoadmapTaskScopeItem[]
  decisions?: Array<{ action?: string, evidence?: Array<{ taskId?: string }>, childRunId?: string | null }>
  originSessionId?: string | null
  createdAt?: string
  budgetView?: BudgetView | null
  [field: string]: unknown
}

export interface RoadmapEvent {
  id?: string
  sequence: number
  type?: string
  createdAt?: string
  metadata?: Record<string, unknown>
  [field: string]: unknown
}

const endedStatuses = new Set(['completed', 'failed', 'stopped', 'cancelled', 'canceled'])
const activeStatuses = new Set(['queued', 'running', 'blocked', 'paused'])

export function roadmapHasEnded(run: Pick<RoadmapExecution, 'status'> | null | undefined): boolean {
  return typeof run?.status === 'string' && endedStatuses.has(run.status)
}

export function isRoadmapRun(value: unknown): value is RoadmapExecution {
  return isRecord(value) && typeof value.id === 'string' && value.id !== ''
}

export type Translate = (key: string, parameters?: Record<string, unknown>) => string

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

/** Where the roadmap is, in one sentence. */
export function roadmapSentence(run: RoadmapExecution, budget: BudgetView | null | undefined, t: Translate): string {
  const total = count(run.taskCount)
  const at = Math.min(count(run.currentPosition) + 1, Math.max(total, 1))
  const where = t('execution.roadmap.where', { at, total })
  switch (run.state) {
    case 'queued': return total === 0 ? t('execution.roadmap.waitingForTasks') : t('execution.roadmap.starting', { where })
    case 'running': return run.currentTaskTitle ? t('execution.roadmap.workingOnTitle', { where, title: run.currentTaskTitle }) : t('execution.roadmap.workingOn', { where })
    case 'waiting':
      if (run.waitingReason === 'paused') return t('execution.roadmap.pausedAt', { where })
      if (budget?.spentLimit) return t('execution.roadmap.budgetSpentAt', { where })
      return t('execution.roadmap.waitingAt', { where })
    case 'done': {
      const incomplete = count(run.incompleteCount)
      return incomplete > 0 ? t('execution.roadmap.doneIncomplete', { n: incomplete, total }) : t('execution.roadmap.done', { total })
    }
    case 'incomplete': return t('execution.roadmap.endedIncomplete', { where })
    case 'cancelled': return t('execution.roadmap.endedAt', { where })
    default: return typeof run.step === 'string' ? run.step.replace(/_/g, ' ') : ''
  }
}

/** The budget line of the spent limit, else the fullest, else the cost line; none without a view. */
export function headlineBudgetLine(view: BudgetView | null | undefined): BudgetLine | null {
  if (!view) return null
  const lines = budgetLines(view)
  const spent = view.spentLimit ? lines.find(line => line.field === view.spentLimit) : undefined
  if (spent) return spent
  let fullest: BudgetLine | null = null
  for (const line of lines) {
    if (line.percent !== null && (fullest === null || line.percent > fullest.percent!)) fullest = line
  }
  return fullest ?? lines.find(line => line.field === 'costUsd') ?? null
}

export type RoadmapTaskPhase = 'done' | 'incomplete' | 'current' | 'next'

export interface RoadmapTaskEntry extends RoadmapTaskScopeItem {
  position: number
  phase: RoadmapTaskPhase
  changeable: boolean
}

function incompleteTasks(run: RoadmapExecution, scope: RoadmapTaskScopeItem[]): Set<string> {
  const marked = new Set<string>()
  for (const decision of run.decisions ?? []) {
    if (decision?.action !== 'mark_incomplete') continue
    const named = decision.evidence?.find(item => typeof item?.taskId === 'string')?.taskId
    const byRun = decision.childRunId ? scope.find(item => item.childRunId === decision.childRunId)?.taskId : undefined
    const taskId = named ?? byRun
    if (taskId) marked.add(taskId)
  }
  return marked
}

/** The roadmap's tasks in order, each with its phase and whether it may still be reordered or removed. */
export function roadmapTaskList(run: RoadmapExecution): RoadmapTaskEntry[] {
  const scope = (run.taskScope ?? []).filter(item => isRecord(item) && typeof item.taskId === 'string')
  const position = count(run.currentPosition)
  const ended = run.status === 'completed' || run.status === 'cancelled' || run.status === 'failed'
  const marked = incompleteTasks(run, scope)
  let firstChangeable: number
  if (run.status === 'failed') firstChangeable = Number.POSITIVE_INFINITY
  else if (run.status === 'completed') firstChangeable = scope.length
  else firstChangeable = run.status === 'running' || scope[position]?.childRunId ? position + 1 : position
  return scope.map((item, index) => {
    let phase: RoadmapTaskPhase
    if (run.status === 'completed' || index < position) phase = marked.has(item.taskId) ? 'incomplete' : 'done'
    else if (index === position && !ended) phase = 'current'
    else phase = 'next'
    return { ...item, position: index, phase, changeable: index >= firstChangeable }
  })
}

/** The task run the roadmap works through now: {taskId, runId}, or null. */
export function activeChildRun(run: RoadmapExecution | null | undefined): { taskId: string, runId: string } | null {
  if (!run || typeof run.status !== 'string' || !activeStatuses.has(run.status)) return null
  const item = run.taskScope?.[count(run.currentPosition)]
  return item && item.childRunId ? { taskId: item.taskId, runId: item.childRunId } : null
}

export const roadmapRunHelpers = { roadmapSentence, headlineBudgetLine, roadmapTaskList, activeChildRun }
