import { todoEvidencePath } from '../workspace-paths'
import { english, type Translate } from './activity-lines'
import { latestValidationReport, remediableFindingCodes, runControlState, runTodos, canRemediateRun, valueText, type StatusColor } from './run-panel'
import { isRecord, type TaskRunEvent } from './task-run'

// What the run panels show per TODO: its validation and verification badges, why it failed, which
// evidence is current, whether it can be remediated and what to do next.

type Fields = Record<string, unknown>
type Run = Fields
export type Todo = Fields

export const workspaceFileTools: ReadonlySet<string> = new Set([
  'list_project_files', 'directory_list', 'directory_create', 'file_info', 'file_read', 'file_write', 'file_edit', 'file_delete',
  'search_in_file', 'search_in_files', 'search_in_dir', 'search_in_dirs',
])

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

function spaced(value: string): string {
  return value.replace(/_/g, ' ')
}

function lower(value: unknown): string {
  return typeof value === 'string' ? value.toLowerCase() : ''
}

function typeOf(event: TaskRunEvent): string {
  return event.eventType || (typeof event.type === 'string' ? event.type : '')
}

function eventTime(event: Fields): number | null {
  const given = nonEmpty(event.timestamp) ?? nonEmpty(event.createdAt)
  if (!given) return null
  const time = Date.parse(given)
  return Number.isNaN(time) ? null : time
}

function isSequence(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value)
}

export interface ScopedValidation {
  event: TaskRunEvent
  manual: boolean
  label: string
}

export interface TodoBadge {
  icon: string | null
  label: string
  title: string
  color: StatusColor
}

export interface EvidenceItem {
  id: string | null
  label: string
  historical: boolean
  /** Whether the label is the size of the evidence's summary. */
  sized: boolean
}

export interface EvidenceRequirement {
  condition: string
  acceptable: string
}

export interface VerificationResult {
  line: string
  nextAction: string | null
  reusedFrom: string | null
  evidenceIds: string[]
}

/** The per-TODO views of one run and its events. */
export function runTodoView(run: Run | null | undefined, events: readonly TaskRunEvent[], tr: Translate = english, locale = 'en') {
  const todos = runTodos(run)
  const report = latestValidationReport(run)
  const findings = report && Array.isArray(report.findings) ? report.findings.filter(isRecord) : []
  const checks = report && Array.isArray(report.checks) ? report.checks.filter(isRecord) : []
  const status = nonEmpty(run?.status) ? spaced(run!.status as string) : 'unknown'
  const rawStatus = lower(run?.status)
  const taskValidationInProgress = rawStatus === 'validating'
  const verdict = lower(report?.verdict)
  const canRemediate = canRemediateRun(run)
  const canContinue = runControlState(run).canContinue

  const idOf = (todo: Todo): string | null => nonEmpty(todo.id)
  // Each TODO's events, found in one pass over the log.
  const byTodo = new Map<string, TaskRunEvent[]>()
  for (const event of events) {
    const id = isRecord(event.metadata) ? event.metadata.todoId : undefined
    if (typeof id !== 'string') continue
    const list = byTodo.get(id)
    if (list) list.push(event)
    else byTodo.set(id, [event])
  }
  const eventsOf = (todo: Todo): TaskRunEvent[] => {
    const id = idOf(todo)
    return id ? byTodo.get(id) ?? [] : []
  }
  const lastOf = (list: TaskRunEvent[], ...types: string[]) => {
    for (let index = list.length - 1; index >= 0; index -= 1) if (types.includes(typeOf(list[index]!))) return list[index]!
    return null
  }
  const checkOf = (id: string) => checks.find(check => check.id === id) ?? null
  const findingsFor = (todo: Todo) => findings.filter(finding => finding.todoId === idOf(todo))

  function todoTitle(todo: Todo): string {
    return nonEmpty(todo.title) ?? String(todo.id ?? '')
  }

  function latestScopedTodoValidation(todo: Todo, sequencedOnly = false): ScopedValidation | null {
    const list = eventsOf(todo).filter(event => !sequencedOnly || isSequence(event.sequence))
    const event = lastOf(list, 'todo.manual_validation_completed', 'todo.scoped_validation_completed')
    if (!event) return null
    const manual = typeOf(event) === 'todo.manual_validation_completed'
    return { event, manual, label: tr(manual ? 'runTodo.manualLabel' : 'runTodo.scopedLabel') }
  }

  function taskValidationEvent(): TaskRunEvent | null {
    const attempt = typeof report?.attempt === 'number' ? report.attempt : null
    for (let index = events.length - 1; index >= 0; index -= 1) {
      const event = events[index]!
      if (typeOf(event) !== 'validation.completed' || event.metadata.scope === 'todo') continue
      if (attempt !== null && event.metadata.attempt !== attempt) continue
      return event
    }
    return null
  }

  function hasCurrentScopedPass(todo: Todo): boolean {
    const scoped = latestScopedTodoValidation(todo)
    if (!scoped || lower(scoped.event.metadata.outcome ?? scoped.event.outcome) !== 'passed') return false
    const task = taskValidationEvent()
    if (task && isSequence(task.sequence) && isSequence(scoped.event.sequence)) return scoped.event.sequence > task.sequence
    const scopedTime = eventTime(scoped.event)
    const reportTime = report ? eventTime({ createdAt: report.createdAt }) : null
    if (reportTime === null) return scopedTime !== null
    if (scopedTime === null) return false
    return scopedTime > reportTime
  }

  function remediable(list: unknown[]): boolean {
    return list.some(finding => isRecord(finding) && typeof finding.code === 'string' && remediableFindingCodes.has(finding.code))
  }

  function canRemediateTodo(todo: Todo): boolean {
    if (taskValidationInProgress || !idOf(todo)) return false
    const scoped = latestScopedTodoValidation(todo, true)
    if (scoped && lower(scoped.event.metadata.outcome ?? scoped.event.outcome) === 'remediable') {
      const started = lastOf(eventsOf(todo).filter(event => isSequence(event.sequence)), 'todo.execution_started')
      const after = !started || scoped.event.sequence > started.sequence
      if (after && remediable(Array.isArray(scoped.event.metadata.findings) ? scoped.event.metadata.findings : [])) return true
    }
    return canRemediate && remediable(findingsFor(todo))
  }

  function failedCheck(id: string | null): boolean {
    return id !== null && checks.some(check => check.id === id && lower(check.status) === 'failed')
  }

  function validationFailedFor(todo: Todo): boolean {
    const id = idOf(todo)
    if (!id) return false
    if (failedCheck(`todo:${id}`)) return true
    if (verdict !== 'failed' && verdict !== 'needs_remediation') return false
    return findingsFor(todo).some((finding) => {
      if (finding.severity === 'error') return true
      if (finding.severity !== 'warning') return false
      const ref = nonEmpty(finding.checkRef) ?? (nonEmpty(finding.requirementRef) ? `assessment:${finding.requirementRef as string}` : null)
      return failedCheck(ref)
    })
  }

  function todoValidationStatus(todo: Todo): TodoBadge | null {
    const badge = (icon: string, key: string, color: StatusColor): TodoBadge =>
      ({ icon, label: tr(`runTodo.validation.${key}`), title: tr(`runTodo.validation.${key}Title`), color })
    if (hasCurrentScopedPass(todo)) return badge('i-lucide-shield-check', 'scopedPassed', 'success')
    if (taskValidationInProgress) return null
    if (validationFailedFor(todo)) {
      return verdict === 'needs_remediation' ? badge('i-lucide-shield-alert', 'needsRemediation', 'error') : badge('i-lucide-shield-x', 'failed', 'error')
    }
    const own = idOf(todo) ? checkOf(`todo:${idOf(todo)}`) : null
    if (own && lower(own.status) === 'passed') return badge('i-lucide-shield-check', 'passed', 'success')
    if (own && lower(own.status) === 'skipped') return badge('i-lucide-shield-alert', 'inconclusive', 'warning')
    return null
  }

  const verificationColors: Record<string, StatusColor> = {
    pending: 'neutral', preparing: 'warning', ready: 'primary', assessment: 'primary', passed: 'success', inconclusive: 'warning', assessed: 'neutral', failed: 'error',
  }

  function todoVerificationStatus(todo: Todo): TodoBadge | null {
    if (todo.status !== 'completed') return null
    const value = nonEmpty(todo.verificationStatus) ?? 'pending'
    const color = verificationColors[value]
    if (!color) return null
    return { icon: null, label: tr(`runTodo.verification.${value}`), title: tr(`runTodo.verification.${value}Title`), color }
  }

  function evidenceLabel(record: unknown): string {
    if (typeof record === 'string') return tr('runTodo.evidenceId', { id: record })
    if (!isRecord(record)) return tr('runTodo.evidenceRecord')
    if (typeof record.summaryLength === 'number' && Number.isFinite(record.summaryLength)) {
      return tr('runTodo.evidenceSummary', { count: record.summaryLength, n: new Intl.NumberFormat(locale).format(record.summaryLength) })
    }
    const text = valueText(record)
    if (text) return text
    return nonEmpty(record.id) ? tr('runTodo.evidenceId', { id: record.id }) : tr('runTodo.evidenceRecord')
  }

  function attemptOf(record: Fields): number | null {
    const details = isRecord(record.details) ? record.details : {}
    const given = details.remediationAttempt ?? record.remediationAttempt
    return typeof given === 'number' ? given : null
  }

  function isHistorical(record: unknown): boolean {
    const attempts = typeof run?.remediationAttempts === 'number' ? run.remediationAttempts : 0
    if (attempts <= 0 || !isRecord(record)) return false
    const details = isRecord(record.details) ? record.details : {}
    const tool = nonEmpty(details.toolName) ?? nonEmpty(record.toolName)
    return tool !== null && workspaceFileTools.has(tool) && attemptOf(record) !== attempts
  }

  /** The TODO's evidence: current first and historical last, or as stored with `storedOrder`. */
  function evidenceFor(todo: Todo, storedOrder = false): EvidenceItem[] {
    const own = Array.isArray(todo.evidence) && todo.evidence.length > 0 ? todo.evidence : null
    const ids = Array.isArray(todo.evidenceIds) ? todo.evidenceIds.filter((id): id is string => typeof id === 'string') : []
    let records: unknown[] = own ?? []
    if (!own) {
      const all = run && Array.isArray(run.evidence) ? run.evidence.filter(isRecord) : []
      const found = all.filter(record => (idOf(todo) !== null && record.todoId === idOf(todo)) || (typeof record.id === 'string' && ids.includes(record.id)))
      records = found.length > 0 ? found : ids
    }
    const items = records.map((record): EvidenceItem => {
      const id = typeof record === 'string' ? record : isRecord(record) ? nonEmpty(record.id) : null
      const label = evidenceLabel(record)
      const sized = isRecord(record) && typeof record.summaryLength === 'number' && Number.isFinite(record.summaryLength)
      if (storedOrder || !isHistorical(record)) return { id, label, historical: false, sized }
      const attempt = attemptOf(record as Fields)
      const from = attempt === null ? '' : tr('runTodo.fromAttempt', { n: attempt })
      return { id, label: tr('runTodo.historical', { attempt: from, summary: label }), historical: true, sized }
    })
    return storedOrder ? items : [...items.filter(item => !item.historical), ...items.filter(item => item.historical)]
  }

  /** The TODO's evidence in stored order, each labelled by its summary size or id only. */
  function storedEvidence(todo: Todo): EvidenceItem[] {
    return evidenceFor(todo, true).map(item => (item.sized ? item : { ...item, label: item.id ? tr('runTodo.evidenceId', { id: item.id }) : tr('runTodo.evidenceRecord') }))
  }

  function evidenceRequirementsFor(todo: Todo): EvidenceRequirement[] {
    const list = Array.isArray(todo.evidenceRequirements) ? todo.evidenceRequirements : []
    return list.map((requirement) => {
      if (typeof requirement === 'string') return { condition: requirement, acceptable: '' }
      const record = isRecord(requirement) ? requirement : {}
      const acceptable = Array.isArray(record.acceptableEvidence) ? record.acceptableEvidence.map(valueText).join(', ') : valueText(record.acceptableEvidence)
      return { condition: valueText(record.condition) || valueText(record.requirement) || valueText(record), acceptable }
    })
  }

  function todoActivity(todo: Todo): string | null {
    const list = eventsOf(todo)
    const outcome = lastOf(list, 'todo.executor_outcome')
    if (outcome && lower(outcome.metadata.outcome ?? outcome.outcome) === 'unable') {
      const summary = valueText(outcome.metadata.summary ?? outcome.summary) || tr('runTodo.unableDefault')
      const gaps = (Array.isArray(outcome.metadata.gaps) ? outcome.metadata.gaps : []).map(valueText).filter(text => text !== '')
      return tr('runTodo.unable', { summary }) + (gaps.length > 0 ? tr('runTodo.gaps', { gaps: gaps.join(' · ') }) : '')
    }
    const last = list[list.length - 1]
    const merged: Fields = { ...(isRecord(todo.diagnostic) ? todo.diagnostic : {}), ...(last ? last.metadata : {}) }
    const message = nonEmpty(merged.errorMessage)
    if (message) return tr('runTodo.failed', { message })
    const reason = nonEmpty(merged.reason)
    if (reason) return last && typeOf(last).includes('blocked') ? tr('runTodo.blocked', { reason: spaced(reason) }) : spaced(reason)
    const code = nonEmpty(merged.errorCode)
    return code ? tr('runTodo.toolError', { code }) : null
  }

  function latestScopedFinding(todo: Todo): string | null {
    const scoped = latestScopedTodoValidation(todo)
    if (!scoped) return null
    const metadata = scoped.event.metadata
    const listed = Array.isArray(metadata.findings) ? metadata.findings : []
    if (listed.length > 0) {
      return listed.map((finding) => {
        const record = isRecord(finding) ? finding : {}
        const code = nonEmpty(record.code)
        const text = valueText(typeof finding === 'string' ? finding : record.message ?? record)
        if (!text) return code ? `${code}: ${tr('runTodo.labelFinding', { label: scoped.label })}` : tr('runTodo.labelFinding', { label: scoped.label })
        return code ? `${code}: ${text}` : text
      }).join('\n')
    }
    const check = isRecord(metadata.check) ? metadata.check : null
    const outcome = nonEmpty(metadata.outcome) ?? nonEmpty(scoped.event.outcome) ?? nonEmpty(check?.status) ?? 'completed'
    const summary = check ? valueText(check.summary) : ''
    return `${scoped.label} ${spaced(outcome)}${summary ? `: ${summary}` : ''}`
  }

  function validationFindingText(finding: Fields): string {
    const code = nonEmpty(finding.code)
    const text = valueText(finding.message ?? finding) || tr('runTodo.defaultFinding')
    return tr('runTodo.finding', { text: code ? `${code}: ${text}` : text })
  }

  function validationCheckText(check: Fields): string {
    return tr('runTodo.check', { text: valueText(check.summary ?? check) || tr('runTodo.defaultCheck') })
  }

  function todoValidationDetails(todo: Todo): string[] {
    const id = idOf(todo)
    if (taskValidationInProgress || !id || hasCurrentScopedPass(todo)) return []
    const details = findingsFor(todo).filter(finding => finding.severity === 'warning' || finding.severity === 'error').map(validationFindingText)
    const own = checkOf(`todo:${id}`)
    if (own && lower(own.status) !== 'passed') details.push(validationCheckText(own))
    for (const check of checks) {
      if (typeof check.id !== 'string' || !check.id.startsWith(`assessment:todo:${id}`) || lower(check.status) === 'passed') continue
      const summary = valueText(check.summary) || tr('runTodo.defaultAssessment')
      const explained = nonEmpty(check.assessorExplanation)
      details.push(tr('runTodo.assessment', { summary, assessor: explained ? tr('runTodo.assessor', { text: explained }) : '' }))
    }
    return details
  }

  function todoSuggestion(todo: Todo): string | null {
    const outcome = lastOf(eventsOf(todo), 'todo.executor_outcome')
    const suggestions = outcome && Array.isArray(outcome.metadata.suggestions) ? outcome.metadata.suggestions.map(valueText).filter(text => text !== '') : []
    if (suggestions.length > 0) return tr('runTodo.suggestions', { list: suggestions.join(' · ') })
    return todo.status === 'blocked' ? tr('runTodo.blockedSuggestion') : null
  }

  function resultLine(result: Fields): VerificationResult {
    const requirement = valueText(result.requirement ?? result.requirementRef) || tr('runTodo.defaultRequirement')
    const outcome = nonEmpty(result.outcome) ?? nonEmpty(result.status) ?? tr('runTodo.unknown')
    const method = nonEmpty(result.method) ?? tr('runTodo.unknown')
    const ids = Array.isArray(result.evidenceIds) ? result.evidenceIds.filter((id): id is string => typeof id === 'string') : []
    return {
      line: tr('runTodo.result', { requirement, outcome: spaced(outcome), method: spaced(method) }),
      nextAction: nonEmpty(result.nextAction),
      reusedFrom: valueText(result.reusedFrom) || null,
      evidenceIds: ids,
    }
  }

  function todoVerificationResults(todo: Todo): VerificationResult[] {
    const list = eventsOf(todo)
    const scoped = lastOf(list, 'todo.scoped_validation_completed')
    let results: unknown[] = scoped && Array.isArray(scoped.metadata.verificationResults) ? scoped.metadata.verificationResults : []
    if (results.length === 0) results = list.filter(event => typeOf(event) === 'todo.verification_result').map(event => event.metadata.verification)
    if (results.length === 0) {
      const own = idOf(todo) ? checkOf(`todo:${idOf(todo)}`) : null
      results = own ? (Array.isArray(own.verificationResults) ? own.verificationResults : own.verification !== undefined ? [own.verification] : []) : []
    }
    return results.filter(isRecord).map(resultLine)
  }

  function todoEvidenceDiagnosticLink(todoId: string, evidenceId?: string | null): string | null {
    const projectId = nonEmpty(run?.projectId)
    const taskId = nonEmpty(run?.roadmapTaskId) ?? nonEmpty(run?.taskId)
    if (!projectId || !taskId) return null
    return todoEvidencePath(projectId, taskId, todoId, evidenceId ?? undefined)
  }

  return {
    todos,
    validation: report,
    findings,
    checks,
    status,
    taskValidationInProgress,
    canRemediate,
    canContinue,
    canRemediateTodo,
    todoTitle,
    evidenceFor,
    storedEvidence,
    evidenceRequirementsFor,
    todoActivity,
    latestScopedFinding,
    validationFindingText,
    validationCheckText,
    todoValidationStatus,
    todoVerificationStatus,
    todoVerificationResults,
    todoEvidenceDiagnosticLink,
    todoValidationDetails,
    todoSuggestion,
    latestScopedTodoValidation,
    hasCurrentScopedPass,
  }
}

export type RunTodoView = ReturnType<typeof runTodoView>
