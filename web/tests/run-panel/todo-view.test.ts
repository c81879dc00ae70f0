import { describe, expect, it } from 'vitest'
import { assertionChecksView, researchReviewCards, todoStepsView, validationReportView } from '../../app/utils/execution/run-report-views'
import { runTodoView } from '../../app/utils/execution/run-todo-view'
import type { TaskRunEvent } from '../../app/utils/execution/task-run'

let sequence = 0
function event(eventType: string, metadata: Record<string, unknown> = {}, extra: Record<string, unknown> = {}): TaskRunEvent {
  sequence += 1
  return { sequence, eventType, metadata, timestamp: null, ...extra }
}

describe('validation status of a TODO', () => {
  const failedReport = { id: 'rep-1', verdict: 'failed', attempt: 1, createdAt: '2026-03-01T10:00:00Z', checks: [{ id: 'todo:t1', status: 'failed', summary: 'Tests fail' }] }

  it('shows a scoped pass after the task report even when the report failed the TODO, and lists no validation details', () => {
    const run = { id: 'r', status: 'failed', todos: [{ id: 't1', status: 'completed' }], validationReport: failedReport }
    const events = [event('validation.completed', { scope: 'task', attempt: 1 }), event('todo.scoped_validation_completed', { todoId: 't1', outcome: 'passed' })]
    const view = runTodoView(run, events)
    expect(view.todoValidationStatus(run.todos[0]!)).toEqual({
      icon: 'i-lucide-shield-check', label: 'validation passed', title: 'Scoped TODO validation passed; task validation is still required', color: 'success',
    })
    expect(view.todoValidationDetails(run.todos[0]!)).toEqual([])
  })

  it('keeps the failure when the scoped pass came before the task validation of the report\'s attempt', () => {
    const run = { id: 'r', status: 'failed', todos: [{ id: 't1', status: 'completed' }], validationReport: failedReport }
    const events = [event('todo.scoped_validation_completed', { todoId: 't1', outcome: 'passed' }), event('validation.completed', { scope: 'task', attempt: 1 }),
      event('validation.completed', { scope: 'task', attempt: 2 })]
    const view = runTodoView(run, events)
    expect(view.todoValidationStatus(run.todos[0]!)).toMatchObject({ label: 'validation failed', title: 'Validation failed', color: 'error' })
    expect(view.todoValidationDetails(run.todos[0]!)).toEqual(['Check: Tests fail'])
  })

  const times: Array<[string, string | undefined, string | null, boolean]> = [
    ['a scoped time after the report', '2026-03-01T10:00:00Z', '2026-03-01T11:00:00Z', true],
    ['a scoped time before the report', '2026-03-01T10:00:00Z', '2026-03-01T09:00:00Z', false],
    ['no report time, a scoped time', undefined, '2026-03-01T09:00:00Z', true],
    ['a report time, no scoped time', '2026-03-01T10:00:00Z', null, false],
  ]
  it.each(times)('compares times without a task validation event: %s', (_name, reportTime, scopedTime, current) => {
    const run = { id: 'r', status: 'failed', todos: [{ id: 't1' }], validationReport: { ...failedReport, createdAt: reportTime } }
    const view = runTodoView(run, [event('todo.manual_validation_completed', { todoId: 't1', outcome: 'passed' }, { timestamp: scopedTime })])
    expect(view.hasCurrentScopedPass(run.todos[0]!)).toBe(current)
    expect(view.latestScopedTodoValidation(run.todos[0]!)!.label).toBe('Manual TODO validation')
  })

  const statuses: Array<[string, Record<string, unknown>, string | null]> = [
    ['needs remediation by an error finding', { verdict: 'needs_remediation', findings: [{ todoId: 't1', severity: 'error', code: 'todo_evidence_missing' }] }, 'needs remediation'],
    ['a warning naming a failed check', { verdict: 'failed', checks: [{ id: 'assessment:R2', status: 'failed' }], findings: [{ todoId: 't1', severity: 'warning', requirementRef: 'R2' }] }, 'validation failed'],
    ['a warning naming a passed check', { verdict: 'failed', checks: [{ id: 'assessment:R2', status: 'passed' }], findings: [{ todoId: 't1', severity: 'warning', requirementRef: 'R2' }] }, null],
    ['its own check passed', { verdict: 'passed', checks: [{ id: 'todo:t1', status: 'passed' }] }, 'validation passed'],
    ['its own check skipped', { verdict: 'passed', checks: [{ id: 'todo:t1', status: 'skipped' }] }, 'validation inconclusive'],
  ]
  it.each(statuses)('%s', (_name, report, label) => {
    const run = { id: 'r', status: 'failed', todos: [{ id: 't1', status: 'completed' }], validationReport: report }
    expect(runTodoView(run, []).todoValidationStatus(run.todos[0]!)?.label ?? null).toBe(label)
  })

  it('shows no validation status while the task is being validated', () => {
    const run = { id: 'r', status: 'validating', todos: [{ id: 't1' }], validationReport: { checks: [{ id: 'todo:t1', status: 'passed' }] } }
    expect(runTodoView(run, []).todoValidationStatus(run.todos[0]!)).toBeNull()
  })
})

describe('verification of a TODO', () => {
  it('reads "verification pending" for a completed TODO without a status and nothing for a pending one', () => {
    const run = { id: 'r', todos: [{ id: 'a', status: 'completed' }, { id: 'b', status: 'pending' }, { id: 'c', status: 'completed', verificationStatus: 'assessed' }] }
    const view = runTodoView(run, [])
    expect(view.todos.map(todo => view.todoVerificationStatus(todo))).toEqual([
      { icon: null, label: 'verification pending', title: 'Verification pending', color: 'neutral' },
      null,
      { icon: null, label: 'assessment complete', title: 'Legacy TODO assessment completed; outcome unavailable', color: 'neutral' },
    ])
  })

  it('lists results of the last scoped validation, else of verification events, else of the report\'s check', () => {
    const todo = { id: 't1', status: 'completed' }
    const fromCheck = runTodoView({ id: 'r', todos: [todo], validationReport: { checks: [{ id: 'todo:t1', verification: { requirement: 'Has tests', outcome: 'passed', method: 'command' } }] } }, [])
    expect(fromCheck.todoVerificationResults(todo).map(result => result.line)).toEqual(['Has tests: passed via command'])
    const fromEvents = runTodoView({ id: 'r', todos: [todo] }, [event('todo.verification_result', { todoId: 't1', verification: { nextAction: 'Add a test', reusedFrom: 'attempt 1', evidenceIds: ['e1'] } })])
    expect(fromEvents.todoVerificationResults(todo)).toEqual([{ line: 'Requirement: unknown via unknown', nextAction: 'Add a test', reusedFrom: 'attempt 1', evidenceIds: ['e1'] }])
  })
})

describe('evidence of a TODO', () => {
  it('lists evidence of a file tool from an earlier remediation attempt last, as historical', () => {
    const run = {
      id: 'r', remediationAttempts: 2, todos: [{ id: 't1', evidenceIds: ['e1'] }],
      evidence: [
        { id: 'e1', toolName: 'file_read', details: { remediationAttempt: 1 }, summary: 'Read the parser' },
        { id: 'e2', todoId: 't1', details: { toolName: 'run_tests', remediationAttempt: 1 }, summaryLength: 12_345 },
        { id: 'e3', todoId: 't1', toolName: 'file_write', remediationAttempt: 2, summary: 'Wrote the parser' },
      ],
    }
    const view = runTodoView(run, [], undefined, 'en-US')
    expect(view.evidenceFor(run.todos[0]!).map(item => item.label)).toEqual([
      'Evidence summary (12,345 characters)',
      'Wrote the parser',
      'Historical workspace evidence from attempt 1 (not current proof): Read the parser',
    ])
    expect(view.evidenceFor(run.todos[0]!, true).map(item => item.id)).toEqual(['e1', 'e2', 'e3'])
    expect(view.storedEvidence(run.todos[0]!).map(item => item.label)).toEqual(['Evidence e1', 'Evidence summary (12,345 characters)', 'Evidence e3'])
  })

  it('falls back to the evidence ids themselves, and labels a bare record', () => {
    const view = runTodoView({ id: 'r', todos: [{ id: 't1', evidenceIds: ['e9'] }, { id: 't2', evidence: [{}] }] }, [])
    expect(view.evidenceFor(view.todos[0]!)).toEqual([{ id: 'e9', label: 'Evidence e9', historical: false, sized: false }])
    expect(view.evidenceFor(view.todos[1]!)[0]!.label).toBe('Evidence record')
  })

  it('links a TODO\'s diagnostics with every id one encoded segment and the evidence id encoded in the query', () => {
    const view = runTodoView({ id: 'r', projectId: 'p/1', roadmapTaskId: '../settings' }, [])
    expect(view.todoEvidenceDiagnosticLink('a?b', 'e&1=2')).toBe('/projects/p%2F1/tasks/..%2Fsettings/todo/a%3Fb?evidenceId=e%261%3D2')
    expect(view.todoEvidenceDiagnosticLink('t1')).toBe('/projects/p%2F1/tasks/..%2Fsettings/todo/t1')
    expect(runTodoView({ id: 'r', projectId: 'p' }, []).todoEvidenceDiagnosticLink('t1')).toBeNull()
  })
})

describe('activity, findings and suggestions of a TODO', () => {
  it('reads an executor that was unable, with its summary and two gaps', () => {
    const todo = { id: 't1', status: 'blocked' }
    const view = runTodoView({ id: 'r', todos: [todo] }, [event('todo.executor_outcome', { todoId: 't1', outcome: 'unable', summary: 'No database access', gaps: ['credentials', { summary: 'schema' }], suggestions: ['Grant access', 'Retry'] })])
    expect(view.todoActivity(todo)).toBe('Executor unable: No database access. Gaps: credentials · schema')
    expect(view.todoSuggestion(todo)).toBe('Suggested next steps: Grant access · Retry')
  })

  const activities: Array<[string, Record<string, unknown>, TaskRunEvent[], string | null]> = [
    ['a failure message of the last event over the diagnostic', { diagnostic: { reason: 'slow' } }, [event('todo.execution_failed', { todoId: 't1', errorMessage: 'Timed out' })], 'Failed: Timed out'],
    ['a blocking reason', {}, [event('todo.blocked', { todoId: 't1', reason: 'needs_credentials' })], 'Blocked: needs credentials'],
    ['a reason of another event', { diagnostic: { reason: 'waiting_for_tool' } }, [], 'waiting for tool'],
    ['a tool error code', { diagnostic: { errorCode: 'E_TOOL' } }, [], 'Tool error: E_TOOL'],
    ['nothing', {}, [], null],
  ]
  it.each(activities)('reads the activity of %s', (_name, fields, events, line) => {
    const todo = { id: 't1', ...fields }
    expect(runTodoView({ id: 'r', todos: [todo] }, events).todoActivity(todo)).toBe(line)
  })

  it('suggests the blocked next step without suggestions', () => {
    const todo = { id: 't1', status: 'blocked' }
    expect(runTodoView({ id: 'r', todos: [todo] }, []).todoSuggestion(todo)).toMatch(/^Suggested next step: compare the completion condition/)
  })

  it('reads the latest scoped finding line by line, or the label and outcome', () => {
    const todo = { id: 't1' }
    const withFindings = runTodoView({ id: 'r' }, [event('todo.scoped_validation_completed', { todoId: 't1', findings: [{ code: 'missing_test', message: 'No test' }, { message: 'Slow' }, {}] })])
    expect(withFindings.latestScopedFinding(todo)).toBe('missing_test: No test\nSlow\nScoped TODO validation finding')
    const plain = runTodoView({ id: 'r' }, [event('todo.scoped_validation_completed', { todoId: 't1', outcome: 'needs_work', check: { summary: 'Lint ran' } })])
    expect(plain.latestScopedFinding(todo)).toBe('Scoped TODO validation needs work: Lint ran')
  })

  it('lists the findings, the TODO\'s check and its unconfirmed assessments as validation details', () => {
    const todo = { id: 't1', status: 'completed' }
    const run = {
      id: 'r', status: 'failed', todos: [todo],
      validationReport: {
        verdict: 'needs_remediation',
        findings: [{ todoId: 't1', severity: 'error', code: 'todo_evidence_missing', message: 'No proof' }, { todoId: 't1', severity: 'info', message: 'FYI' }],
        checks: [{ id: 'todo:t1', status: 'failed' }, { id: 'assessment:todo:t1:R1', status: 'uncertain', assessorExplanation: 'Unclear test' }, { id: 'assessment:todo:t1:R2', status: 'passed' }],
      },
    }
    expect(runTodoView(run, []).todoValidationDetails(todo)).toEqual([
      'Finding: todo_evidence_missing: No proof', 'Check: Validation check failed', 'Assessment: Assessment could not confirm the requirement — Assessor: Unclear test',
    ])
  })
})

describe('remediation of a TODO', () => {
  const report = { verdict: 'needs_remediation', findings: [{ todoId: 't1', code: 'assessment_uncertain' }] }

  it('can remediate a completed TODO named by a remediable finding of a failed run', () => {
    const run = { id: 'r', status: 'failed', todos: [{ id: 't1', status: 'completed' }, { id: 't2', status: 'completed' }], validationReport: report }
    const view = runTodoView(run, [])
    expect([view.canRemediate, view.canRemediateTodo(run.todos[0]!), view.canRemediateTodo(run.todos[1]!)]).toEqual([true, true, false])
  })

  it('can remediate by a remediable scoped validation after the TODO last started, not before it', () => {
    const todo = { id: 't1', status: 'completed' }
    const scoped = () => event('todo.scoped_validation_completed', { todoId: 't1', outcome: 'remediable', findings: [{ code: 'required_check_failed' }] })
    const started = () => event('todo.execution_started', { todoId: 't1' })
    const startedFirst = [started(), scoped()]
    const scopedFirst = [scoped(), started()]
    expect(runTodoView({ id: 'r', status: 'running' }, startedFirst).canRemediateTodo(todo)).toBe(true)
    expect(runTodoView({ id: 'r', status: 'running' }, scopedFirst).canRemediateTodo(todo)).toBe(false)
    expect(runTodoView({ id: 'r', status: 'validating' }, startedFirst).canRemediateTodo(todo)).toBe(false)
  })
})

describe('report views', () => {
  it('makes one step per TODO with its look and problem', () => {
    const steps = todoStepsView({ id: 'r', todoItems: [
      { id: 'a', title: 'Parse', status: 'completed' }, { status: 'blocked', diagnostic: { reason: 'no access' } }, { id: 'c', status: 'completed', verificationStatus: 'failed', diagnostic: { errorCode: 'E1' } },
      { id: 'd', status: 'in_progress' }, { id: 'e', status: 'pending' },
    ] })
    expect(steps.map(step => [step.id, step.title, step.look, step.problem])).toEqual([
      ['a', 'Parse', 'done', null], ['step-2', 'Step 2', 'failed', 'no access'], ['c', 'Step 3', 'failed', 'E1'], ['d', 'Step 4', 'working', null], ['e', 'Step 5', 'next', null],
    ])
  })

  it('reads checks, findings and verdict of the report the run names', () => {
    const view = validationReportView({ id: 'r', latestValidationReportId: 'v1', validationReports: [
      { id: 'v1', status: 'done', checks: [{ status: 'passed', requirement: 'Builds' }, { id: 'x', weight: 2 }], findings: ['Missing docs', { path: 'a.ts' }] }, { id: 'v2', verdict: 'passed' },
    ] })
    expect(view).toEqual({
      checks: [{ id: 'check-1', status: 'passed', summary: 'Builds', explanation: '' }, { id: 'x', status: 'unknown', summary: '{"id":"x","weight":2}', explanation: '' }],
      findings: ['Missing docs', 'a.ts'],
      verdict: 'done',
    })
  })

  it('shows five of six already-failing tests and the count six', () => {
    const failures = ['t1', 't2', 't3', 't4', 't5', 't6']
    const checks = assertionChecksView({ id: 'r', todos: [{ title: 'Fix parser', completionVerification: { assertions: [
      { command: 'npm test', expectation: 'no_new_failures', baseline: { state: 'failed', failures } },
      { command: 'make', baseline: { state: 'passed' } }, { command: 'lint', baseline: { state: 'failed' } }, { command: 'new' }, { expectation: 'no command' },
    ] } }] })
    expect(checks[0]).toEqual({ step: 'Fix parser', command: 'npm test', rule: 'Passes when nothing new fails', before: '6 already failing before this step', already: failures.slice(0, 5), alreadyCount: 6 })
    expect(checks.slice(1).map(check => [check.rule, check.before])).toEqual([
      ['Passes when it exits with 0', 'It was passing before this step'], ['Passes when it exits with 0', 'It was failing before this step'], ['Passes when it exits with 0', 'Not tried before this step'],
    ])
  })
})

describe('research review cards', () => {
  it('makes a card of each completed review, coloured by verdict, unclear without one', () => {
    const cards = researchReviewCards([
      event('research.review.completed', { verdict: 'passed', summary: 'All good' }),
      event('run.running'),
      event('research.review.completed', { findings: ['No tests', { message: 'Slow build' }], diagnostics: ['Timed out once'] }, { summary: 'Two issues' }),
      event('research.review.completed', { verdict: 'odd' }),
    ])
    expect(cards.map(card => [card.verdict, card.color, card.summary, card.findings, card.diagnostics])).toEqual([
      ['passed', 'success', 'All good', [], []],
      [null, 'warning', 'Two issues', ['No tests', 'Slow build'], ['Timed out once']],
      ['odd', 'neutral', '', [], []],
    ])
  })
})
