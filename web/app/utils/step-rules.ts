import { isRecord } from './execution/task-run'
import { latestValidationReport, runChecks, runTodos, type RunCheck } from './execution/run-panel'
import { isRunActive, latestTargetRun, type PlanRun, type PlanTask } from './plan-helpers'

// How one step of the plan reads on its page: the phases of a try, its checks, try numbers,
// skills, and the run whose thread belongs to the step.

type Run = Record<string, unknown>

export type TryPhase = 'plan' | 'do' | 'check' | 'fix'
export type CurrentPhase = TryPhase | 'ended'
export type PhaseLook = 'done' | 'current' | 'failed' | 'unsure' | 'next'

export interface PhaseView {
  phase: TryPhase
  look: PhaseLook
}

const remediated = (run: Run) => typeof run.remediationAttempts === 'number' && run.remediationAttempts > 0
const doneTodo = (todo: Record<string, unknown>) => ['done', 'completed', 'passed', 'skipped'].includes(String(todo.status ?? '').toLowerCase())

/** Where a try is: from its step (or status), else from its to-dos. */
export function currentPhase(run: Run): CurrentPhase {
  const position = typeof run.step === 'string' && run.step ? run.step : typeof run.status === 'string' ? run.status : ''
  if (position === 'planning') return 'plan'
  if (position === 'ready' || position === 'running') return remediated(run) ? 'fix' : 'do'
  if (position === 'validating') return 'check'
  if (position === 'completed') return 'ended'
  const todos = runTodos(run)
  if (todos.length === 0) return 'plan'
  if (todos.some(todo => !doneTodo(todo))) return remediated(run) ? 'fix' : 'do'
  return 'check'
}

function verdictOf(run: Run): string {
  const verdict = latestValidationReport(run)?.verdict
  return typeof verdict === 'string' ? verdict.toLowerCase() : ''
}

/** The strip of a try: plan, do, check and, once it fixes, fix, each with its look. */
export function stepPhases(run: Run | null | undefined): PhaseView[] {
  if (!run) return (['plan', 'do', 'check'] as const).map(phase => ({ phase, look: 'next' }))
  const current = currentPhase(run)
  const phases: TryPhase[] = remediated(run) || current === 'fix' ? ['plan', 'do', 'check', 'fix'] : ['plan', 'do', 'check']
  if (current === 'ended') {
    const verdict = verdictOf(run)
    const checkLook: PhaseLook = verdict === 'failed' ? 'failed' : verdict === 'passed' ? 'done' : 'unsure'
    return phases.map(phase => ({ phase, look: phase === 'check' ? checkLook : 'done' }))
  }
  const at = phases.indexOf(current)
  const stopped = ['failed', 'cancelled', 'blocked'].includes(String(run.status ?? ''))
  return phases.map((phase, index) => {
    if (phase === 'check' && current === 'fix') return { phase, look: 'failed' }
    if (index < at) return { phase, look: 'done' }
    if (index === at) return { phase, look: stopped ? 'failed' : 'current' }
    return { phase, look: 'next' }
  })
}

const runCheckPrefixes = ['run.status', 'shell.operations', 'todos.plan', 'snapshot.conditions', 'snapshot:scope', 'workspace.drift', 'todo:', 'assessment:']

export interface SplitChecks {
  checks: RunCheck[]
  runChecks: RunCheck[]
}

const checkRank = (check: RunCheck) => (check.status === 'failed' ? 0 : check.status === 'passed' ? 2 : 1)

/** The checks failed first and passed last, the run's own bookkeeping apart unless it failed. */
export function splitChecks(checks: readonly RunCheck[]): SplitChecks {
  const ordered = [...checks].sort((a, b) => checkRank(a) - checkRank(b))
  const isRunCheck = (check: RunCheck) => check.status !== 'failed' && runCheckPrefixes.some(prefix => check.id.startsWith(prefix))
  return { checks: ordered.filter(check => !isRunCheck(check)), runChecks: ordered.filter(isRunCheck) }
}

export function tryChecks(run: Run | null | undefined): SplitChecks & { findings: string[], verdict: string } {
  const report = latestValidationReport(run)
  const findings = Array.isArray(report?.findings) ? report.findings.filter((entry): entry is string => typeof entry === 'string') : []
  return { ...splitChecks(runChecks(run)), findings, verdict: run ? verdictOf(run) : '' }
}

export interface PlannedCheck {
  step: string
  command: string
  rule: string
  before: string
  already: string[]
  alreadyCount: number
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

/** What the checks were tried against: the run's completion verifications. */
export function plannedChecks(run: Run | null | undefined): PlannedCheck[] {
  const list = run && Array.isArray(run.completionVerifications) ? run.completionVerifications.filter(isRecord) : []
  return list.map((entry) => {
    const already = Array.isArray(entry.knownFailures) ? entry.knownFailures.filter((item): item is string => typeof item === 'string') : []
    return {
      step: text(entry.step), command: text(entry.command), rule: text(entry.rule), before: text(entry.before),
      already: already.slice(0, 5), alreadyCount: typeof entry.knownFailureCount === 'number' ? entry.knownFailureCount : already.length,
    }
  })
}

export interface StepTry {
  runId: string
  createdAt?: string
  state?: string
  step?: string | null
  pauseRequested?: boolean
  waitingReason?: string | null
  needsReview?: boolean
}

/** The shown try's number counted from the oldest, only once every try is loaded. */
export function tryNumber(tries: readonly StepTry[], hasMore: boolean, shownRunId: string | null | undefined): number | null {
  if (hasMore || tries.length === 0) return null
  const index = shownRunId ? tries.findIndex(entry => entry.runId === shownRunId) : 0
  return index < 0 ? null : tries.length - index
}

/** Whether the shown try is the newest one (the only one with controls). */
export function isNewestTry(tries: readonly StepTry[], runQuery: string | null | undefined): boolean {
  return !runQuery || tries[0]?.runId === runQuery
}

export interface SkillView {
  id: string
  label: string
  usedIn: string[]
}

/** A skill's name from its id: "code-review@2" reads "Code review (v2)". */
export function skillLabel(id: string): string {
  const at = id.lastIndexOf('@')
  const name = at > 0 ? id.slice(0, at) : id
  const version = at > 0 ? id.slice(at + 1) : ''
  const spaced = name.replace(/-/g, ' ')
  const label = spaced.charAt(0).toUpperCase() + spaced.slice(1)
  return version ? `${label} (v${version})` : label
}

/** Each skill the try's to-dos use, once, in first-seen order, with the to-dos that use it. */
export function trySkills(run: Run | null | undefined): SkillView[] {
  const skills = new Map<string, SkillView>()
  for (const todo of runTodos(run)) {
    const ids = Array.isArray(todo.skills) ? todo.skills : typeof todo.skillId === 'string' ? [todo.skillId] : []
    for (const id of ids.filter((entry): entry is string => typeof entry === 'string' && entry !== '')) {
      const skill = skills.get(id) ?? { id, label: skillLabel(id), usedIn: [] }
      if (typeof todo.title === 'string') skill.usedIn.push(todo.title)
      skills.set(id, skill)
    }
  }
  return [...skills.values()]
}

/** The step's place among its target's steps, counted from 1, or null when it is not there. */
export function planPosition(steps: readonly Pick<PlanTask, 'id'>[], taskId: string): { n: number, total: number } | null {
  const index = steps.findIndex(step => step.id === taskId)
  return index < 0 ? null : { n: index + 1, total: steps.length }
}

/** The roadmap run whose thread is the step's: working on it now, else run for it, else its target's. */
export function stepRoadmapRun(runs: readonly PlanRun[], taskId: string, specificationId: string | null): PlanRun | null {
  const newest = [...runs].sort((a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')))
  return newest.find(run => isRunActive(run) && run.currentTaskId === taskId)
    ?? newest.find(run => run.targetType === 'task' && run.targetId === taskId)
    ?? (specificationId ? latestTargetRun(specificationId, runs) : null)
}
