import type { BudgetLine } from '../budget-formatting'
import type { Decision } from '../decisions/decision-helpers'
import { headlineBudgetLine, type RoadmapExecution } from '../execution/roadmap-run'
import { focusValue, type FocusNames } from '../research/focus'

// What the conversation drawer shows of its thread's newest roadmap run and its decisions.

const workingStates: ReadonlySet<string> = new Set(['queued', 'running', 'waiting'])

/** The live snapshot when it is of the newest run, else the newest run as listed. */
export function drawerRun(newest: RoadmapExecution | null | undefined, live: RoadmapExecution | null | undefined): RoadmapExecution | null {
  if (!newest) return null
  return live && live.id === newest.id ? live : newest
}

/** Whether the thread's target is being worked on by its run. */
export function runWorksOnTarget(run: RoadmapExecution | null): boolean {
  return !!run && typeof run.state === 'string' && workingStates.has(run.state)
}

/** The budget line the header button shows: only one that has a percentage. */
export function budgetButtonLine(run: RoadmapExecution | null): (BudgetLine & { percent: number }) | null {
  const line = headlineBudgetLine(run?.budgetView)
  return line && line.percent !== null ? { ...line, percent: line.percent } : null
}

const runTargetKinds: ReadonlySet<string> = new Set(['specification', 'milestone', 'task'])

/** The run's name as the name of the focus on its target; none for a run of a task list. */
export function runFocusNames(run: RoadmapExecution | null): FocusNames {
  const name = typeof run?.name === 'string' ? run.name.trim() : ''
  if (!run || !name || typeof run.targetType !== 'string' || !runTargetKinds.has(run.targetType) || !run.targetId) return {}
  return { [focusValue({ kind: run.targetType, id: run.targetId })]: name }
}

/** The decisions a thread raised through its runs; those of the conversation itself show in it. */
export function decisionsOfThread(decisions: readonly Decision[], threadId: string | null | undefined): Decision[] {
  if (!threadId) return []
  return decisions.filter(decision => decision.threadId === threadId && decision.source !== 'conversation')
}
