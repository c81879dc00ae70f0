import { runEscalation, pendingShellApproval } from './escalations'
import type { LiveToolCall, ModelActivity } from './run-activity'
import { isRecord } from './task-run'

// The rules of the run panel: which controls a run offers, what its overview says, how its numbers,
// recent tool calls and model output read, and what the message box lets through.

/** A fixed sentence of the panel (catalogue key under `runPanel.`, with its values) or a text the service gave. */
export type PanelText = { key: string, params?: Record<string, string | number> } | { text: string }

export type StatusColor = 'success' | 'error' | 'primary' | 'warning' | 'neutral'

type Run = Record<string, unknown>

function lower(value: unknown): string {
  return typeof value === 'string' ? value.toLowerCase() : ''
}

function spaced(value: string): string {
  return value.replace(/_/g, ' ')
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

/** The run's status with "_" as spaces, "unknown" when missing. */
export function displayStatus(run: Run | null | undefined): string {
  const status = nonEmpty(run?.status)
  return status ? spaced(status) : 'unknown'
}

const successStatuses = new Set(['completed', 'succeeded', 'done', 'passed'])
const errorStatuses = new Set(['blocked', 'failed', 'cancelled', 'canceled'])
const primaryStatuses = new Set(['in_progress', 'running'])

/** The colour of a status: success, error, primary for work under way, neutral for anything else. */
export function statusColor(status: unknown): StatusColor {
  const value = lower(status).replace(/ /g, '_')
  if (successStatuses.has(value)) return 'success'
  if (errorStatuses.has(value)) return 'error'
  if (primaryStatuses.has(value)) return 'primary'
  return 'neutral'
}

/** The run's TODO items: `todos`, else `todoItems`, objects only. */
export function runTodos(run: Run | null | undefined): Record<string, unknown>[] {
  if (!run) return []
  const list = Array.isArray(run.todos) ? run.todos : Array.isArray(run.todoItems) ? run.todoItems : []
  return list.filter(isRecord)
}

/** The latest validation report: its own field, else the listed one its id names, else the last listed. */
export function latestValidationReport(run: Run | null | undefined): Record<string, unknown> | null {
  if (!run) return null
  if (isRecord(run.validationReport)) return run.validationReport
  if (isRecord(run.latestValidationReport)) return run.latestValidationReport
  const reports = Array.isArray(run.validationReports) ? run.validationReports.filter(isRecord) : []
  const named = typeof run.latestValidationReportId === 'string' ? reports.find(report => report.id === run.latestValidationReportId) : undefined
  return named ?? reports[reports.length - 1] ?? null
}

/** The text of a value: a string as is, else an object's first string among its usual text fields. */
export function valueText(value: unknown): string {
  if (typeof value === 'string') return value
  if (!isRecord(value)) return ''
  for (const field of ['summary', 'description', 'message', 'reference', 'path', 'type']) {
    if (typeof value[field] === 'string') return value[field] as string
  }
  return ''
}

export interface RunCheck {
  id: string
  status: string
  summary: string
  assessorExplanation: string
}

function checkSummary(check: Record<string, unknown>): string {
  for (const field of ['summary', 'message', 'requirement', 'description']) {
    const found = valueText(check[field])
    if (found) return found
  }
  return ''
}

/** The checks of the latest validation report, each with an id, a status and its texts. */
export function runChecks(run: Run | null | undefined): RunCheck[] {
  const report = latestValidationReport(run)
  const checks = report && Array.isArray(report.checks) ? report.checks : []
  return checks.map((check, index) => {
    const record = isRecord(check) ? check : {}
    return {
      id: nonEmpty(record.id) ?? `check-${index + 1}`,
      status: nonEmpty(record.status) ?? 'unknown',
      summary: checkSummary(record),
      assessorExplanation: typeof record.assessorExplanation === 'string' ? record.assessorExplanation : '',
    }
  })
}

function verdictOf(run: Run | null | undefined): string {
  return lower(latestValidationReport(run)?.verdict)
}

export interface RunControlState {
  finished: boolean
  pausable: boolean
  fixable: boolean
  canContinue: boolean
  confirmedFailure: boolean
}

/** The facts the controls and the overview are decided by. */
export function runControlState(run: Run | null | undefined): RunControlState {
  const status = lower(run?.status)
  const shown = displayStatus(run).toLowerCase()
  const checks = runChecks(run)
  const anyCheckFailed = checks.some(check => lower(check.status) === 'failed')
  const todos = runTodos(run)
  const verdict = verdictOf(run)
  return {
    finished: shown === 'completed' || shown === 'succeeded',
    pausable: ['planning', 'ready', 'running', 'validating'].includes(status),
    fixable: ['failed', 'blocked', 'cancelled'].includes(status),
    canContinue: shown === 'failed' && verdict === 'needs_remediation' && !anyCheckFailed
      && todos.length > 0 && todos.every(todo => todo.status === 'completed'),
    confirmedFailure: anyCheckFailed || verdict === 'failed',
  }
}

export type RunControlKey = 'pause' | 'resume' | 'accept' | 'checkAgain' | 'fix' | 'stop'

export interface RunControl {
  /** Catalogue key of the label under `runPanel.controls`; its title, when it has one, under `runPanel.controls.titles`. */
  key: RunControlKey
  labelKey: string
  titleKey: string | null
  action: string
  color: 'primary' | 'neutral' | 'error'
  disabled: boolean
}

function isPlannerClarification(run: Run): boolean {
  return runEscalation(run)?.kind === 'planner_clarification'
}

/** The control buttons of an unfinished run, in order; none for a finished run. */
export function runControls(run: Run | null | undefined): RunControl[] {
  if (!run) return []
  const state = runControlState(run)
  if (state.finished) return []
  const shown = displayStatus(run).toLowerCase()
  const controls: RunControl[] = []
  const control = (key: RunControlKey, action: string, color: RunControl['color'], titleKey: string | null = null, labelKey: string = key): RunControl =>
    ({ key, labelKey, titleKey, action, color, disabled: false })
  if (state.pausable) {
    const pausing = run.pauseRequested === true
    controls.push({ ...control('pause', 'pause', 'neutral', null, pausing ? 'pausing' : 'pause'), disabled: pausing })
  }
  if (shown === 'paused' && !isPlannerClarification(run)) controls.push(control('resume', 'resume', 'primary'))
  if (state.canContinue) {
    controls.push(control('accept', 'accept', 'primary', 'accept'))
    controls.push(control('checkAgain', 'check_again', 'neutral', 'checkAgain'))
  }
  if (state.fixable) controls.push(control('fix', 'fix', state.canContinue ? 'neutral' : 'primary', 'fix'))
  if (shown !== 'cancelled') controls.push(control('stop', 'stop', 'error', shown === 'failed' ? 'giveUp' : 'stop'))
  return controls
}

/** What the user is asked to decide, when anything: the escalation's own words, else a fixed sentence. */
export function pendingDecision(run: Run | null | undefined): PanelText | null {
  const escalation = runEscalation(run)
  if (escalation) {
    for (const field of ['message', 'description', 'reason'] as const) {
      const given = nonEmpty(escalation[field])
      if (given) return { text: given }
    }
    const kind = nonEmpty(escalation.kind)
    return kind ? { text: spaced(kind) } : { key: 'decision.userDecision' }
  }
  return pendingShellApproval(run) ? { key: 'decision.shellApproval' } : null
}

const outcomeByStatus: Record<string, string> = {
  completed: 'completed',
  failed: 'notCompleted',
  blocked: 'blocked',
  paused: 'paused',
  validating: 'checking',
  running: 'inProgress',
  ready: 'ready',
  planning: 'waiting',
  queued: 'waiting',
  needs_reconciliation: 'decisionRequired',
  cancelled: 'cancelled',
  canceled: 'cancelled',
}

/** The outcome status of the overview: the first rule that matches. */
export function outcomeStatus(run: Run | null | undefined): PanelText {
  const state = runControlState(run)
  if (state.confirmedFailure) return { key: 'outcome.confirmedFailure' }
  if (pendingDecision(run)) return { key: 'outcome.decisionRequired' }
  const status = lower(run?.status)
  const verdict = verdictOf(run)
  if (status === 'completed' && (verdict === 'uncertain' || verdict === 'inconclusive')) return { key: 'outcome.uncertain' }
  const known = outcomeByStatus[status]
  return known ? { key: `outcome.${known}` } : { text: displayStatus(run) }
}

/** The sentence under the outcome status. */
export function outcomeSummary(run: Run | null | undefined): PanelText {
  const summary = valueText(latestValidationReport(run)?.summary)
  if (summary) return { text: summary }
  if (runControlState(run).confirmedFailure) return { key: 'summary.confirmedFailure' }
  if (pendingDecision(run)) return { key: 'summary.waitingForDecision' }
  return { key: 'summary.latest', params: { status: displayStatus(run) } }
}

/** Whole numbers grouped for the interface locale; "—" for anything that is not a number. */
export function groupedNumber(value: unknown, locale: string): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—'
  return new Intl.NumberFormat(locale).format(value)
}

/** A cost in US dollars with six to ten fraction digits; "—" for anything that is not a number. */
export function runCost(value: unknown, locale: string): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—'
  return new Intl.NumberFormat(locale, { style: 'currency', currency: 'USD', minimumFractionDigits: 6, maximumFractionDigits: 10 }).format(value)
}

export interface TokenUsageInput {
  promptTokens: number
  completionTokens: number
  totalTokens: number
  costUsd: number | null
  costSource: string | null
  costPartial: boolean
}

export interface TokenUsageView {
  total: string
  prompt: string
  completion: string
  /** Catalogue key of the cost's source ("Provider reported" or "Est."), with the cost, when a cost is known. */
  cost: { sourceKey: 'providerReported' | 'estimated', partial: boolean, amount: string } | null
}

export function tokenUsageView(usage: TokenUsageInput, locale: string): TokenUsageView {
  const known = typeof usage.costUsd === 'number' && Number.isFinite(usage.costUsd)
  return {
    total: groupedNumber(usage.totalTokens, locale),
    prompt: groupedNumber(usage.promptTokens, locale),
    completion: groupedNumber(usage.completionTokens, locale),
    cost: known
      ? { sourceKey: usage.costSource === 'provider' ? 'providerReported' : 'estimated', partial: usage.costPartial === true, amount: runCost(usage.costUsd, locale) }
      : null,
  }
}

/** The share of completed TODOs as a rounded percentage; null without TODOs. */
export function todoProgressPercent(run: Run | null | undefined): number | null {
  const todos = runTodos(run)
  if (todos.length === 0) return null
  return Math.round((todos.filter(todo => todo.status === 'completed').length / todos.length) * 100)
}

export interface RecentToolCalls {
  total: number
  /** The newest five, newest first. */
  recent: LiveToolCall[]
  /** The older ones, newest first, shown collapsed. */
  earlier: LiveToolCall[]
}

export const recentToolCallCount = 5

export function recentToolCalls(calls: readonly LiveToolCall[]): RecentToolCalls {
  const newestFirst = [...calls].reverse()
  return { total: calls.length, recent: newestFirst.slice(0, recentToolCallCount), earlier: newestFirst.slice(recentToolCallCount) }
}

function parsedObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text)
    return isRecord(value) ? value : null
  } catch {
    return null
  }
}

const fencedBlock = /^```(json)?[ \t]*\r?\n([\s\S]*?)\r?\n?```$/i

/** The JSON object the output consists of, bare or as the only content of one fenced block marked `json` or unmarked. */
export function outputObject(content: string): Record<string, unknown> | null {
  const trimmed = content.trim()
  const fenced = fencedBlock.exec(trimmed)
  if (fenced) return fenced[2]!.includes('```') ? null : parsedObject(fenced[2]!)
  return parsedObject(trimmed)
}

/** The output read as a structured outcome: a finished or unable status with its attempted work, or a verdict. */
export function structuredOutcome(content: string): Record<string, unknown> | null {
  const value = outputObject(content)
  if (!value) return null
  const finished = (value.status === 'completed' || value.status === 'unable') && 'attemptedWork' in value
  return finished || nonEmpty(value.verdict) ? value : null
}

export type ModelOutputView =
  | { kind: 'outcome', outcome: Record<string, unknown> }
  | { kind: 'planner', content: string }
  | { kind: 'text', content: string }

export function modelOutputView(activity: ModelActivity): ModelOutputView {
  const outcome = structuredOutcome(activity.content)
  if (outcome) return { kind: 'outcome', outcome }
  if (activity.role === 'planner') return { kind: 'planner', content: activity.content }
  return { kind: 'text', content: activity.content }
}

export interface OutputWatch {
  newestToolCall: string | null
  content: string | null
  hidden: boolean
}

function newestToolCallKey(calls: readonly LiveToolCall[]): string | null {
  const newest = calls[calls.length - 1]
  return newest ? `${newest.executionId}\u0000${newest.toolCallId}` : null
}

/**
 * Whether the model output is hidden after a change: a new tool call hides it, the next model
 * text shows it again; a tool call that only changes its status leaves it as it was.
 */
export function watchModelOutput(previous: OutputWatch | null, calls: readonly LiveToolCall[], activity: ModelActivity | null): OutputWatch {
  const newestToolCall = newestToolCallKey(calls)
  const content = activity ? activity.content : null
  if (!previous) return { newestToolCall, content, hidden: false }
  let hidden = previous.hidden
  if (content !== previous.content) hidden = false
  if (newestToolCall !== null && newestToolCall !== previous.newestToolCall) hidden = true
  return { newestToolCall, content, hidden }
}

export const messageLimit = 8000

export interface MessageBoxState {
  overLimit: boolean
  canSend: boolean
}

/** The limit counts the text as typed; a blank text cannot be sent either. */
export function messageBoxState(typed: string, sending: boolean): MessageBoxState {
  const overLimit = typed.length > messageLimit
  return { overLimit, canSend: !sending && !overLimit && typed.trim() !== '' }
}

export interface KeyPress {
  key: string
  shiftKey: boolean
  ctrlKey: boolean
  altKey: boolean
  metaKey: boolean
  isComposing?: boolean
}

/** The text Enter sends (trimmed), or null when the key does not send: a modifier, a composition, a blank or too long text. */
export function messageToSend(press: KeyPress, typed: string, sending: boolean): string | null {
  if (press.key !== 'Enter' || press.shiftKey || press.ctrlKey || press.altKey || press.metaKey || press.isComposing) return null
  return messageBoxState(typed, sending).canSend ? typed.trim() : null
}

/**
 * A text cut to `keep` characters and "..." when it is longer than `limit`, counted in code points
 * so that a character outside the basic plane is never split in half.
 */
export function cutTitle(text: string, keep = 117, limit = 120): string {
  const points = Array.from(text)
  return points.length > limit ? `${points.slice(0, keep).join('')}...` : text
}

export interface FollowUpTask {
  projectId: string
  title: string
  description: string
  milestoneId?: string
}

const followUpIntro = 'Follow-up from the automatic review of a finished run:'

/** The task made from a finding of the automatic review, in the milestone of the run's task when it has one. */
export function followUpTask(finding: string, projectId: string, snapshot: unknown): FollowUpTask {
  const task: FollowUpTask = { projectId, title: cutTitle(finding), description: `${followUpIntro}\n\n${finding}` }
  const milestoneId = isRecord(snapshot) ? nonEmpty(snapshot.milestoneId) : null
  if (milestoneId) task.milestoneId = milestoneId
  return task
}

function snapshotOf(run: Run | null | undefined): Record<string, unknown> {
  return run && isRecord(run.taskSnapshot) ? run.taskSnapshot : {}
}

function criterionLine(item: unknown): string {
  if (typeof item === 'string') return item
  const known = valueText(item)
  if (known) return known
  if (isRecord(item)) {
    for (const field of ['condition', 'criterion', 'requirement', 'title']) {
      if (typeof item[field] === 'string') return item[field] as string
    }
  }
  return JSON.stringify(item)
}

/** The outcome criteria of the run's task, one line each. */
export function outcomeCriteria(run: Run | null | undefined): string[] {
  const snapshot = snapshotOf(run)
  for (const field of ['acceptanceCriteria', 'outcomeCriteria', 'successCriteria', 'validationRequirements']) {
    const value = snapshot[field]
    if (value === undefined || value === null) continue
    if (typeof value === 'string') return [value]
    if (Array.isArray(value)) return value.map(criterionLine)
  }
  return []
}

export interface Blocker {
  title: PanelText
  details: string[]
}

function findingTexts(report: Record<string, unknown> | null): string[] {
  const findings = report && Array.isArray(report.findings) ? report.findings : []
  return findings.map(valueText).filter(text => text !== '')
}

/** What stands in the run's way: its failed checks, a failed verdict without one, and its latest diagnostic. */
export function runBlockers(run: Run | null | undefined): Blocker[] {
  const checks = runChecks(run)
  const failed = checks.filter(check => lower(check.status) === 'failed')
  const blockers: Blocker[] = failed.map(check => ({
    title: { key: 'overview.failedCheck', params: { id: check.id } },
    details: [check.summary, check.assessorExplanation].filter(text => text !== ''),
  }))
  const report = latestValidationReport(run)
  if (failed.length === 0 && verdictOf(run) === 'failed') {
    blockers.push({ title: { key: 'overview.reportFailure' }, details: [valueText(report?.summary), ...findingTexts(report)].filter(text => text !== '') })
  }
  const diagnostic = run && isRecord(run.latestDiagnostic) ? run.latestDiagnostic : null
  const message = nonEmpty(diagnostic?.errorMessage)
  const reason = nonEmpty(diagnostic?.reason)
  if (message) blockers.push({ title: { key: 'overview.diagnostic' }, details: [message] })
  else if (reason) blockers.push({ title: { key: 'overview.blocker' }, details: [reason] })
  return blockers
}

/** The line of the latest report, or why there is none. */
export function validationState(run: Run | null | undefined): PanelText {
  const report = latestValidationReport(run)
  const verdict = nonEmpty(report?.verdict) ?? nonEmpty(report?.status)
  if (verdict) return { key: 'overview.latestReport', params: { verdict: spaced(verdict), count: runChecks(run).length } }
  if (lower(run?.status) === 'validating') return { key: 'overview.validating' }
  return { key: 'overview.noReport' }
}

export interface RunOverview {
  goalTitle: PanelText
  goalDescription: string
  outcomeStatus: PanelText
  outcomeSummary: PanelText
  progressSummary: PanelText
  validationState: PanelText
  outcomeCriteria: string[]
  checks: RunCheck[]
  blockers: Blocker[]
  pendingDecision: PanelText | null
}

export function runOverview(run: Run | null | undefined): RunOverview {
  const snapshot = snapshotOf(run)
  const title = valueText(snapshot.title)
  const todos = runTodos(run)
  return {
    goalTitle: title ? { text: title } : { key: 'overview.goalUnavailable' },
    goalDescription: valueText(snapshot.description),
    outcomeStatus: outcomeStatus(run),
    outcomeSummary: outcomeSummary(run),
    progressSummary: { key: 'overview.progress', params: { done: todos.filter(todo => todo.status === 'completed').length, total: todos.length } },
    validationState: validationState(run),
    outcomeCriteria: outcomeCriteria(run),
    checks: runChecks(run),
    blockers: runBlockers(run),
    pendingDecision: pendingDecision(run),
  }
}

/** The latest diagnostic line of the run, unless it belongs to a TODO. */
export function diagnosticLine(run: Run | null | undefined): PanelText | null {
  const diagnostic = run && isRecord(run.latestDiagnostic) ? run.latestDiagnostic : null
  if (!diagnostic || nonEmpty(diagnostic.todoId)) return null
  const message = nonEmpty(diagnostic.errorMessage)
  if (message) return { key: lower(run?.status) === 'paused' ? 'diagnostic.paused' : 'diagnostic.failed', params: { message } }
  const reason = nonEmpty(diagnostic.reason)
  if (reason) return { key: 'diagnostic.reason', params: { reason } }
  const code = nonEmpty(diagnostic.errorCode)
  return code ? { key: 'diagnostic.error', params: { code: spaced(code) } } : null
}

/** The notes of a failed or blocked run on how fixing, retrying and revalidating differ. */
export function remediationHints(run: Run | null | undefined): string[] {
  if (!['failed', 'blocked'].includes(lower(run?.status))) return []
  const todos = runTodos(run)
  const allDone = todos.length > 0 && todos.every(todo => todo.status === 'completed')
  return allDone ? ['hints.fixOrRetry', 'hints.revalidation'] : ['hints.fixOrRetry']
}

export type PanelTranslator = (key: string, parameters: Record<string, string | number>, plural: number) => string

/** A panel text in the interface language: a fixed sentence translated (its `count` choosing the plural form), a given text as is. */
export function shownText(value: PanelText, t: PanelTranslator): string {
  if ('text' in value) return value.text
  const params = value.params ?? {}
  return t(`runPanel.${value.key}`, params, typeof params.count === 'number' ? params.count : 1)
}

export interface ReviewNotesView {
  /** Catalogue key of the badge under `runPanel.review`. */
  badgeKey: 'couldNotRun' | 'noFindings' | 'findings' | 'unsure'
  color: 'success' | 'warning'
  completed: boolean
  /** The summary of a completed review, else its error message. */
  text: string
  findings: string[]
}

/** The automatic review of a finished run as its notes show it; null when the run has none. */
export function reviewNotesView(notes: unknown): ReviewNotesView | null {
  if (!isRecord(notes)) return null
  const completed = notes.status === 'completed'
  const verdict = lower(notes.verdict)
  let badgeKey: ReviewNotesView['badgeKey'] = 'unsure'
  if (notes.status === 'failed') badgeKey = 'couldNotRun'
  else if (verdict === 'pass') badgeKey = 'noFindings'
  else if (verdict === 'findings') badgeKey = 'findings'
  const findings = completed && Array.isArray(notes.findings) ? notes.findings.map(valueText).filter(text => text !== '') : []
  return {
    badgeKey,
    color: completed && verdict === 'pass' ? 'success' : 'warning',
    completed,
    text: valueText(completed ? notes.summary : notes.errorMessage),
    findings,
  }
}

export interface ValidationFindingLine {
  todoTitle: string | null
  /** The finding's text; empty means the default "Validation finding". */
  text: string
}

export interface ValidationCheckLine {
  id: string
  status: string
  color: StatusColor
  todoTitle: string | null
  /** The check's text; empty means the default "Deterministic check". */
  text: string
  assessor: string
  passed: boolean
}

export interface TaskValidationView {
  badge: string
  color: StatusColor
  summary: string
  findings: ValidationFindingLine[]
  checks: ValidationCheckLine[]
}

/** The task validation section: the latest report's badge, summary, findings and checks named by their TODOs. */
export function taskValidationView(run: Run | null | undefined): TaskValidationView | null {
  const report = latestValidationReport(run)
  if (!report) return null
  const titles = new Map(runTodos(run).map(todo => [String(todo.id), nonEmpty(todo.title) ?? String(todo.id)]))
  const titleOf = (id: unknown) => (typeof id === 'string' ? titles.get(id) ?? id : null)
  const shown = nonEmpty(report.verdict) ?? nonEmpty(report.status) ?? 'pending'
  const findings = (Array.isArray(report.findings) ? report.findings : []).map(finding => ({
    todoTitle: isRecord(finding) ? titleOf(finding.todoId) : null,
    text: valueText(finding),
  }))
  const checks = runChecks(run).map(check => {
    const todoId = check.id.startsWith('todo:') ? check.id.slice('todo:'.length) : null
    return {
      id: check.id,
      status: spaced(check.status),
      color: statusColor(check.status),
      todoTitle: todoId ? titleOf(todoId) : null,
      text: check.summary,
      assessor: check.assessorExplanation,
      passed: lower(check.status) === 'passed',
    }
  })
  return { badge: spaced(shown), color: statusColor(shown), summary: valueText(report.summary), findings, checks }
}

export const remediableFindingCodes: ReadonlySet<string> = new Set([
  'todo_evidence_missing', 'assessment_not_satisfied', 'assessment_not_grounded', 'assessment_citation_invalid',
  'assessment_missing_requirement', 'assessment_duplicate_requirement', 'assessment_uncertain', 'required_check_failed',
  'task_constraint_violated',
])

/** Whether the whole run can be remediated: failed or blocked, a failing verdict, and a completed TODO named by a remediable finding. */
export function canRemediateRun(run: Run | null | undefined): boolean {
  if (!['failed', 'blocked'].includes(lower(run?.status))) return false
  if (!['failed', 'needs_remediation'].includes(verdictOf(run))) return false
  const report = latestValidationReport(run)
  const findings = report && Array.isArray(report.findings) ? report.findings.filter(isRecord) : []
  const completed = new Set(runTodos(run).filter(todo => todo.status === 'completed').map(todo => todo.id))
  return findings.some(finding => typeof finding.code === 'string' && remediableFindingCodes.has(finding.code) && completed.has(finding.todoId))
}

export type CompactControlKey = 'resume' | 'remediate' | 'continueAnyway' | 'retry' | 'revalidate' | 'cancel'

export interface CompactControl {
  /** Catalogue key of the label under `runPanel.compact`. */
  key: CompactControlKey
  action: string
}

const compactFinished = new Set(['completed', 'succeeded', 'cancelled', 'canceled'])

/** The controls of the compact run view, in order; none once the run finished or was cancelled. */
export function compactRunControls(run: Run | null | undefined): CompactControl[] {
  if (!run) return []
  const status = lower(run.status)
  if (compactFinished.has(status)) return []
  const kind = runEscalation(run)?.kind
  const todos = runTodos(run)
  const failedOrBlocked = status === 'failed' || status === 'blocked'
  const controls: CompactControl[] = []
  if (status === 'paused' && kind !== 'planner_clarification' && kind !== 'execution_turn_limit') controls.push({ key: 'resume', action: 'resume' })
  if (canRemediateRun(run)) controls.push({ key: 'remediate', action: 'remediate' })
  if (runControlState(run).canContinue) controls.push({ key: 'continueAnyway', action: 'continue' })
  if (failedOrBlocked) controls.push({ key: 'retry', action: 'retry' })
  if (failedOrBlocked && todos.length > 0 && todos.every(todo => todo.status === 'completed')) controls.push({ key: 'revalidate', action: 'revalidate' })
  if (status !== 'failed') controls.push({ key: 'cancel', action: 'cancel' })
  return controls
}
