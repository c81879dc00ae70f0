import { describe, expect, it } from 'vitest'
import { diagnosticLine, outcomeCriteria, remediationHints, reviewNotesView, runBlockers, runOverview, taskValidationView, validationState } from '../../app/utils/execution/run-panel'

describe('the overview of a run', () => {
  it('reads the goal, the progress and the decision of a waiting run', () => {
    const run = {
      id: 'r', status: 'paused', taskSnapshot: { title: 'Add search', description: { summary: 'Search the notes' } },
      todos: [{ status: 'completed' }, { status: 'in_progress' }], pendingEscalation: { kind: 'planner_clarification', message: 'Which index?' },
    }
    expect(runOverview(run)).toMatchObject({
      goalTitle: { text: 'Add search' },
      goalDescription: 'Search the notes',
      outcomeStatus: { key: 'outcome.decisionRequired' },
      outcomeSummary: { key: 'summary.waitingForDecision' },
      progressSummary: { key: 'overview.progress', params: { done: 1, total: 2 } },
      validationState: { key: 'overview.noReport' },
      pendingDecision: { text: 'Which index?' },
      blockers: [],
    })
  })

  it('says the goal is unavailable without a task snapshot', () => {
    expect(runOverview({ id: 'r' }).goalTitle).toEqual({ key: 'overview.goalUnavailable' })
  })

  const states: Array<[string, Record<string, unknown>, unknown]> = [
    ['a report with a verdict', { validationReport: { verdict: 'needs_remediation', checks: [{}, {}] } },
      { key: 'overview.latestReport', params: { verdict: 'needs remediation', count: 2 } }],
    ['a report with only a status', { validationReport: { status: 'running' } }, { key: 'overview.latestReport', params: { verdict: 'running', count: 0 } }],
    ['a run being validated', { status: 'validating' }, { key: 'overview.validating' }],
    ['no report', { status: 'running' }, { key: 'overview.noReport' }],
  ]
  for (const [name, run, state] of states) it(`states the validation of ${name}`, () => expect(validationState({ id: 'r', ...run })).toEqual(state))
})

describe('outcome criteria', () => {
  const cases: Array<[string, Record<string, unknown>, string[]]> = [
    ['a string', { acceptanceCriteria: 'It works' }, ['It works']],
    ['the first field present', { outcomeCriteria: ['A'], successCriteria: ['B'] }, ['A']],
    ['items of every form', { validationRequirements: ['Plain', { description: 'Described' }, { criterion: 'Named' }, { weight: 2 }] },
      ['Plain', 'Described', 'Named', '{"weight":2}']],
    ['none', {}, []],
  ]
  for (const [name, snapshot, lines] of cases) it(`reads ${name}`, () => expect(outcomeCriteria({ id: 'r', taskSnapshot: snapshot })).toEqual(lines))
})

describe('blockers', () => {
  it('names each failed check with its texts, then the diagnostic', () => {
    const run = {
      id: 'r',
      validationReport: { verdict: 'failed', checks: [{ id: 'c1', status: 'failed', summary: 'Lint', assessorExplanation: 'Two errors' }, { id: 'c2', status: 'passed' }] },
      latestDiagnostic: { errorMessage: 'Tool crashed', reason: 'ignored' },
    }
    expect(runBlockers(run)).toEqual([
      { title: { key: 'overview.failedCheck', params: { id: 'c1' } }, details: ['Lint', 'Two errors'] },
      { title: { key: 'overview.diagnostic' }, details: ['Tool crashed'] },
    ])
  })

  it('names a failed report without a failed check by its summary and findings', () => {
    const run = { id: 'r', validationReport: { verdict: 'failed', summary: 'Not done', findings: [{ message: 'No tests' }, 'Docs missing', {}] }, latestDiagnostic: { reason: 'budget_spent' } }
    expect(runBlockers(run)).toEqual([
      { title: { key: 'overview.reportFailure' }, details: ['Not done', 'No tests', 'Docs missing'] },
      { title: { key: 'overview.blocker' }, details: ['budget_spent'] },
    ])
  })
})

describe('the diagnostic line', () => {
  const cases: Array<[string, Record<string, unknown>, unknown]> = [
    ['a failure', { status: 'failed', latestDiagnostic: { errorMessage: 'Out of disk' } }, { key: 'diagnostic.failed', params: { message: 'Out of disk' } }],
    ['a pause', { status: 'paused', latestDiagnostic: { errorMessage: 'Waiting' } }, { key: 'diagnostic.paused', params: { message: 'Waiting' } }],
    ['a reason', { latestDiagnostic: { reason: 'budget spent' } }, { key: 'diagnostic.reason', params: { reason: 'budget spent' } }],
    ['an error code', { latestDiagnostic: { errorCode: 'tool_timeout' } }, { key: 'diagnostic.error', params: { code: 'tool timeout' } }],
    ['a TODO\'s diagnostic', { latestDiagnostic: { todoId: 't1', errorMessage: 'x' } }, null],
    ['no diagnostic', {}, null],
  ]
  for (const [name, run, line] of cases) it(`reads ${name}`, () => expect(diagnosticLine({ id: 'r', ...run })).toEqual(line))
})

describe('remediation hints', () => {
  it('explains fixing a failed run, and revalidation once every TODO is done', () => {
    expect(remediationHints({ status: 'failed', todos: [{ status: 'pending' }] })).toEqual(['hints.fixOrRetry'])
    expect(remediationHints({ status: 'blocked', todos: [{ status: 'completed' }] })).toEqual(['hints.fixOrRetry', 'hints.revalidation'])
    expect(remediationHints({ status: 'running', todos: [{ status: 'completed' }] })).toEqual([])
  })
})

describe('panel texts', () => {
  it('translates fixed sentences with their plural count and shows given texts as they are', async () => {
    const { createAppI18n } = await import('../../i18n/setup')
    const { shownText } = await import('../../app/utils/execution/run-panel')
    const { default: russian } = await import('../../i18n/ru')
    const i18n = createAppI18n().global
    i18n.setLocaleMessage('ru', russian as never)
    const t = (key: string, params: Record<string, string | number>, plural: number) => i18n.t(key, params, plural)
    i18n.locale.value = 'ru'
    const report = (count: number) => shownText({ key: 'overview.latestReport', params: { verdict: 'passed', count } }, t)
    expect([report(1), report(3), report(5)]).toEqual([
      'Последний отчёт: passed · 1 проверка', 'Последний отчёт: passed · 3 проверки', 'Последний отчёт: passed · 5 проверок',
    ])
    i18n.locale.value = 'en'
    expect(report(1)).toBe('Latest report: passed · 1 check')
    expect(shownText({ text: '<b>kept as text</b>' }, t)).toBe('<b>kept as text</b>')
  })
})

describe('the review notes of a finished run', () => {
  const cases: Array<[string, Record<string, unknown>, Record<string, unknown>]> = [
    ['a clean review', { status: 'completed', verdict: 'pass', summary: 'All good', findings: [] },
      { badgeKey: 'noFindings', color: 'success', completed: true, text: 'All good', findings: [] }],
    ['a review with findings', { status: 'completed', verdict: 'findings', summary: 'Two gaps', findings: ['No docs', { message: 'No tests' }, 3] },
      { badgeKey: 'findings', color: 'warning', completed: true, text: 'Two gaps', findings: ['No docs', 'No tests'] }],
    ['an unsure review', { status: 'completed', verdict: 'maybe' }, { badgeKey: 'unsure', color: 'warning', completed: true, text: '', findings: [] }],
    ['a review that could not run', { status: 'failed', verdict: 'pass', errorMessage: 'Reviewer offline', findings: ['ignored'] },
      { badgeKey: 'couldNotRun', color: 'warning', completed: false, text: 'Reviewer offline', findings: [] }],
  ]
  for (const [name, notes, view] of cases) it(`shows ${name}`, () => expect(reviewNotesView(notes)).toEqual(view))

  it('shows nothing without notes', () => expect(reviewNotesView(undefined)).toBeNull())
})

describe('the task validation section', () => {
  it('names findings and TODO checks by their TODOs, with defaults for bare ones', () => {
    const run = {
      todos: [{ id: 't1', title: 'Index notes' }, { id: 't2' }],
      validationReport: {
        verdict: 'needs_remediation', summary: 'Gaps remain',
        findings: [{ todoId: 't1', message: 'No proof' }, { code: 'x' }, 'Plain finding', { todoId: 'gone', message: 'Old' }],
        checks: [{ id: 'todo:t1', status: 'passed', summary: 'Built', assessorExplanation: 'Seen' }, { id: 'todo:t2', status: 'failed' }, { status: 'skipped', message: 'Lint' }],
      },
    }
    expect(taskValidationView(run)).toEqual({
      badge: 'needs remediation', color: 'neutral', summary: 'Gaps remain',
      findings: [{ todoTitle: 'Index notes', text: 'No proof' }, { todoTitle: null, text: '' }, { todoTitle: null, text: 'Plain finding' }, { todoTitle: 'gone', text: 'Old' }],
      checks: [
        { id: 'todo:t1', status: 'passed', color: 'success', todoTitle: 'Index notes', text: 'Built', assessor: 'Seen', passed: true },
        { id: 'todo:t2', status: 'failed', color: 'error', todoTitle: 't2', text: '', assessor: '', passed: false },
        { id: 'check-3', status: 'skipped', color: 'neutral', todoTitle: null, text: 'Lint', assessor: '', passed: false },
      ],
    })
  })

  it('reads "pending" for a report without verdict or status, and nothing without a report', () => {
    expect(taskValidationView({ validationReport: {} })?.badge).toBe('pending')
    expect(taskValidationView({ validationReport: { status: 'in_progress' } })).toMatchObject({ badge: 'in progress', color: 'primary' })
    expect(taskValidationView({})).toBeNull()
  })
})
