// Waiting decisions as the service lists them, and the order their cards show the options in.

export interface DecisionAnswerRequest {
  path: string
  method: string
  body?: unknown
}

export interface DecisionOption {
  id: string
  label: string
  hint?: string
  recommended?: boolean
  danger?: boolean
  answer: DecisionAnswerRequest
}

export interface DecisionEvidence {
  label: string
  tab?: string
  checkId?: string
}

export interface Decision {
  id: string
  projectId?: string
  projectName?: string
  question: string
  cause?: string | null
  threadId?: string | null
  taskId?: string | null
  runId?: string | null
  roadmapId?: string | null
  source?: string | null
  stepTitle?: string | null
  targetName?: string | null
  deadlineAt?: string | null
  evidence?: DecisionEvidence[]
  review?: { sessionId: string, messageId: string } | null
  options: DecisionOption[]
  [field: string]: unknown
}

function rank(option: DecisionOption): number {
  if (option.recommended) return 0
  return option.danger ? 2 : 1
}

/** Recommended options first, then plain ones, then dangerous ones; each group keeps its order. */
export function orderDecisionOptions(decision: Pick<Decision, 'options'>): DecisionOption[] {
  return (decision.options ?? []).map((option, index) => ({ option, index }))
    .sort((a, b) => rank(a.option) - rank(b.option) || a.index - b.index)
    .map(({ option }) => option)
}

export interface DecisionGroup {
  projectId: string
  projectName: string
  decisions: Decision[]
}

/** The decisions grouped by project, in the order the projects first appear. */
export function decisionsByProject(decisions: readonly Decision[]): DecisionGroup[] {
  const groups = new Map<string, DecisionGroup>()
  for (const decision of decisions) {
    const projectId = decision.projectId ?? ''
    let group = groups.get(projectId)
    if (!group) {
      group = { projectId, projectName: decision.projectName ?? '', decisions: [] }
      groups.set(projectId, group)
    }
    group.decisions.push(decision)
  }
  return [...groups.values()]
}

const present = (value: unknown): value is string => typeof value === 'string' && value.trim() !== ''

/** The step title and the target name (else the project name), the present ones joined by " · ". */
export function decisionContextLine(decision: Decision): string {
  const target = present(decision.targetName) ? decision.targetName : decision.projectName
  return [decision.stepTitle, target].filter(present).join(' · ')
}

export function decisionsForTask(decisions: readonly Decision[], taskId: string): Decision[] {
  return decisions.filter(decision => decision.taskId === taskId)
}

export interface DecisionJob {
  id: string
  kind?: string
  [field: string]: unknown
}

/** The decisions of a roadmap or run job; never those a conversation raised. */
export function decisionsForJob(decisions: readonly Decision[], job: DecisionJob): Decision[] {
  return decisions.filter((decision) => {
    if (decision.source === 'conversation') return false
    if (job.kind === 'roadmap') return present(decision.roadmapId) && job.id === `job_roadmap_${decision.roadmapId}`
    if (job.kind === 'run') return decision.runId !== null && decision.runId !== undefined && decision.runId !== '' && job.id === `job_run_${decision.runId}`
    return false
  })
}

/** Going from the last job to the first, the first job that has decisions, with them. */
export function latestJobDecisions(decisions: readonly Decision[], jobs: readonly DecisionJob[]): { job: DecisionJob, decisions: Decision[] } | null {
  for (let index = jobs.length - 1; index >= 0; index -= 1) {
    const job = jobs[index]!
    const found = decisionsForJob(decisions, job)
    if (found.length > 0) return { job, decisions: found }
  }
  return null
}

export type WaitTranslator = (key: string, parameters?: Record<string, unknown>) => string

/** How long a decision waits before the service decides by itself; empty without a deadline. */
export function decisionWaitText(decision: Decision, now: number, t: WaitTranslator, locale: string): string {
  const deadline = typeof decision.deadlineAt === 'string' ? Date.parse(decision.deadlineAt) : Number.NaN
  if (Number.isNaN(deadline)) return ''
  const minutes = Math.round((deadline - now) / 60_000)
  if (minutes <= 0) return t('decisions.wait.dueNow')
  if (minutes < 60) return t('decisions.wait.minutes', { n: minutes })
  const hours = Math.round(minutes / 60)
  if (hours < 24) return t('decisions.wait.hours', { n: hours })
  return t('decisions.wait.until', { date: new Date(deadline).toLocaleDateString(locale, { month: 'short', day: 'numeric' }) })
}
