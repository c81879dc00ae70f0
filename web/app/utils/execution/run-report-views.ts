import { english, type Translate } from './activity-lines'
import { latestValidationReport, runTodos } from './run-panel'
import { isRecord } from './task-run'

// The report views of a run: its steps, its checks and findings, and the command assertions its
// steps were verified by.

type Run = Record<string, unknown>

export type StepLook = 'failed' | 'done' | 'working' | 'next'

export interface RunStep {
  id: string
  title: string
  look: StepLook
  problem: string | null
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

/** The text of a value: a string, else an object's usual text field, else its JSON. */
export function reportText(value: unknown): string {
  if (typeof value === 'string') return value
  if (isRecord(value)) {
    for (const field of ['summary', 'message', 'requirement', 'description', 'reference', 'path']) {
      if (typeof value[field] === 'string') return value[field] as string
    }
  }
  return value === undefined ? '' : JSON.stringify(value)
}

function stepLook(todo: Record<string, unknown>): StepLook {
  if (todo.status === 'blocked' || todo.verificationStatus === 'failed') return 'failed'
  if (todo.status === 'completed') return 'done'
  if (todo.status === 'in_progress') return 'working'
  return 'next'
}

function problemOf(todo: Record<string, unknown>): string | null {
  const diagnostic = isRecord(todo.diagnostic) ? todo.diagnostic : null
  if (!diagnostic) return null
  for (const field of ['errorMessage', 'reason', 'errorCode']) {
    const value = diagnostic[field]
    if (value !== undefined && value !== null) {
      const text = reportText(value)
      if (text) return text
    }
  }
  return null
}

/** One step per TODO of the run. */
export function todoStepsView(run: Run | null | undefined, tr: Translate = english): RunStep[] {
  return runTodos(run).map((todo, index) => ({
    id: nonEmpty(todo.id) ?? `step-${index + 1}`,
    title: nonEmpty(todo.title) ?? tr('runActivity.report.step', { n: index + 1 }),
    look: stepLook(todo),
    problem: problemOf(todo),
  }))
}

export interface ReportCheck {
  id: string
  status: string
  summary: string
  explanation: string
}

export interface ValidationReportView {
  checks: ReportCheck[]
  findings: string[]
  verdict: string | null
}

/** The checks, findings and verdict of the run's latest validation report. */
export function validationReportView(run: Run | null | undefined): ValidationReportView {
  const report = latestValidationReport(run)
  if (!report) return { checks: [], findings: [], verdict: null }
  const checks = (Array.isArray(report.checks) ? report.checks : []).map((check, index) => {
    const record = isRecord(check) ? check : {}
    return {
      id: nonEmpty(record.id) ?? `check-${index + 1}`,
      status: nonEmpty(record.status) ?? 'unknown',
      summary: reportText(check),
      explanation: typeof record.assessorExplanation === 'string' ? record.assessorExplanation : '',
    }
  })
  const findings = (Array.isArray(report.findings) ? report.findings : []).map(reportText).filter(text => text !== '')
  return { checks, findings, verdict: nonEmpty(report.verdict) ?? nonEmpty(report.status) }
}

export interface AssertionCheck {
  step: string
  command: string
  rule: string
  before: string
  already: string[]
  alreadyCount: number
}

export const alreadyFailingShown = 5

function failureName(value: unknown): string {
  return typeof value === 'string' ? value : reportText(value)
}

function beforeLine(baseline: Record<string, unknown> | null, failures: string[], tr: Translate): string {
  const state = baseline?.state
  if (state === 'passed') return tr('runActivity.report.wasPassing')
  if (state === 'failed') return failures.length > 0 ? tr('runActivity.report.alreadyFailing', { count: failures.length }) : tr('runActivity.report.wasFailing')
  return tr('runActivity.report.notTried')
}

/** The command assertions of every TODO's completion verification. */
export function assertionChecksView(run: Run | null | undefined, tr: Translate = english): AssertionCheck[] {
  const checks: AssertionCheck[] = []
  for (const todo of runTodos(run)) {
    const verification = isRecord(todo.completionVerification) ? todo.completionVerification : null
    const assertions = verification && Array.isArray(verification.assertions) ? verification.assertions : []
    for (const assertion of assertions) {
      if (!isRecord(assertion) || typeof assertion.command !== 'string') continue
      const baseline = isRecord(assertion.baseline) ? assertion.baseline : null
      const listed = baseline && Array.isArray(baseline.failures) ? baseline.failures.map(failureName) : []
      checks.push({
        step: nonEmpty(todo.title) ?? String(todo.id ?? ''),
        command: assertion.command,
        rule: tr(assertion.expectation === 'no_new_failures' ? 'runActivity.report.noNewFailures' : 'runActivity.report.exitZero'),
        before: beforeLine(baseline, listed, tr),
        already: listed.slice(0, alreadyFailingShown),
        alreadyCount: listed.length,
      })
    }
  }
  return checks
}

export const runReportViews = { todoStepsView, validationReportView, assertionChecksView }

export interface ResearchReviewCard {
  sequence: number
  /** The verdict as given; null means "unclear". */
  verdict: string | null
  color: 'success' | 'warning' | 'neutral'
  summary: string
  findings: string[]
  diagnostics: string[]
}

const reviewColors: Record<string, ResearchReviewCard['color']> = { passed: 'success', findings: 'warning', uncertain: 'warning', unclear: 'warning' }

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.map(reportText).filter(text => text !== '') : []
}

/** The research reviews among a run's events, oldest first. */
export function researchReviewCards(events: readonly { sequence: number, eventType: string, metadata: Record<string, unknown>, summary?: unknown }[]): ResearchReviewCard[] {
  return events.filter(event => event.eventType === 'research.review.completed').map((event) => {
    const verdict = nonEmpty(event.metadata.verdict)
    return {
      sequence: event.sequence,
      verdict,
      color: reviewColors[verdict ?? 'unclear'] ?? 'neutral',
      summary: reportText(event.metadata.summary ?? event.summary ?? ''),
      findings: texts(event.metadata.findings),
      diagnostics: texts(event.metadata.diagnostics),
    }
  })
}
