import { describe, expect, it } from 'vitest'
import { activityDuration, activityLine, inWords } from '../../app/utils/execution/activity-lines'
import type { TaskRunEvent } from '../../app/utils/execution/task-run'

function event(eventType: string, metadata: Record<string, unknown> = {}, extra: Record<string, unknown> = {}): TaskRunEvent {
  return { sequence: 7, eventType, metadata, timestamp: null, ...extra }
}

const todos = [{ id: 'todo-1', title: 'Write the parser' }]
const line = (given: TaskRunEvent) => activityLine(given, todos, 'en-US')

describe('activity titles', () => {
  const cases: Array<[string, TaskRunEvent, string]> = [
    ['a checkpoint with a metadata summary, over the event\'s own message', event('checkpoint.created', { summary: 'Plan saved' }, { message: 'Saved' }), 'Plan saved'],
    ['a checkpoint without one, from the event\'s message', event('checkpoint.created', {}, { message: 'Saved' }), 'Saved'],
    ['model output by its role in words', event('agent.output', { role: 'plannerAgent', text: 'Hi' }), 'Planner Agent output'],
    ['the event\'s own summary', event('run.running', {}, { summary: 'Started on the API' }), 'Started on the API'],
    ['a tool call by its label', event('agent.tool_call', { label: 'Read file src/a.ts' }), 'Read file src/a.ts'],
    ['a known type by its label', event('todo.retry_reset'), 'TODO reset for retry'],
    ['an unknown type in words', event('research.reviewCompleted-now'), 'Research review Completed now'],
    ['a TODO named by the event', event('todo.execution_started', { todoId: 'todo-1' }), 'TODO started — Write the parser'],
    ['an unknown TODO left out', event('todo.execution_started', { todoId: 'todo-9' }), 'TODO started'],
  ]
  it.each(cases)('%s', (_name, given, title) => expect(line(given).title).toBe(title))

  it('falls back to the type fields in order, then to a fixed title', () => {
    expect(activityLine({ sequence: 1, kind: 'run.paused', metadata: {} }, [], 'en-US').title).toBe('Execution paused')
    expect(activityLine({ sequence: 1, phase: 'validating', metadata: {} }, [], 'en-US').title).toBe('Validating')
    expect(activityLine({ sequence: 1, metadata: {} }, [], 'en-US').title).toBe('Execution activity')
  })

  it('turns names into words', () => {
    expect(inWords('needs_reconciliation')).toBe('Needs reconciliation')
    expect(inWords('todo2Done.now')).toBe('Todo2 Done now')
  })
})

describe('activity detail lines', () => {
  const cases: Array<[string, TaskRunEvent, string | null]> = [
    ['a status change with its attempt and duration',
      event('run.failed', { from: 'running', to: 'failed', attempt: 2, errorMessage: 'Tests failed' }, { durationMs: 1520 }),
      'Attempt: 2 · Status: Running → Failed · Tests failed · 1.5 s'],
    ['a plan with its size', event('todo.plan_created', { todoCount: 4 }, { durationMs: 999 }), 'Plan contains 4 TODOs · 999 ms'],
    ['a review finding', event('plan.audit_finding', { stage: 'scope', findingIndex: 2, findingCount: 3, rule: 'one goal', requirementRef: 'R1' }),
      'Review stage: scope · Finding 2 of 3 · Rule: one goal · Requirement: R1'],
    ['a verification', event('todo.verification_result', { verification: { method: 'test', reasonCode: 'missing_proof', assessment: { verdict: 'not_satisfied', explanation: 'No test ran.' }, nextAction: 'Run the tests' } }),
      'Verification method: test · Reason: Missing proof · Assessment: Not satisfied No test ran. · Next: Run the tests'],
    ['a reason with underscores, gaps and failed checks', event('todo.execution_failed', { reason: 'tool_timeout', gaps: ['no log', { summary: 'no test' }], failedChecks: ['lint'] }),
      'Gaps: no log; no test · tool timeout · Failed checks: lint'],
    ['a summary unlike the title', event('run.running', { summary: 'Second try' }, { summary: 'Started' }), 'Second try'],
    ['a summary that is the title', event('run.running', { summary: 'Started' }), null],
    ['a negative duration left out', event('run.created', {}, { durationMs: -1 }), null],
  ]
  it.each(cases)('%s', (_name, given, detail) => expect(line(given).detail).toBe(detail))

  it('reads a checkpoint\'s stage, TODOs, verdict, findings, affected TODOs and attempt', () => {
    const checkpoint = line(event('checkpoint.validation', {
      stage: 'final_validation', todos: [{ id: 'todo-1', status: 'in_progress' }, { title: 'Docs', status: 'completed' }], verdict: 'failed',
      findings: [{ severity: 'error', summary: 'Missing test' }, { severity: 'warning', message: 'Slow' }], affectedTodoIds: ['todo-1', 'todo-7'],
      remediationAttempt: 1, terminalStatus: 'failed',
    }))
    expect(checkpoint.checkpoint).toBe(true)
    expect(checkpoint.detail).toBe('Stage: Final validation · TODOs: Write the parser (in progress), Docs (completed) · Verdict: failed'
      + ' · Findings: error: Missing test; warning: Slow · Affected TODOs: Write the parser, todo-7 · Remediation attempt: 1 · Terminal status: failed')
  })

  it('reads a checkpoint\'s single TODO title and status', () => {
    expect(line(event('checkpoint.todo', { todoTitle: 'Docs', todoStatus: 'blocked' })).detail).toBe('TODOs: Docs (blocked)')
  })

  it('shows the text of model output and of the user\'s message, never of other events', () => {
    expect(line(event('agent.output', { text: 'Done <b>now</b>' })).text).toBe('Done <b>now</b>')
    expect(line(event('user.message', { text: 'Prefer SQLite' })).text).toBe('Prefer SQLite')
    expect(line(event('run.running', { text: 'x' })).text).toBeNull()
  })
})

describe('activity times', () => {
  it('shows a parsable time in the locale and an unparsable one as given', () => {
    expect(line(event('run.running', {}, { timestamp: '2026-03-01T10:00:00Z' })).time).toMatch(/2026/)
    expect(line(event('run.running', {}, { timestamp: 'yesterday-ish' })).time).toBe('yesterday-ish')
    expect(activityLine({ sequence: 3, eventType: 'run.running', metadata: {}, createdAt: 'soon' }, [], 'en-US').time).toBe('soon')
  })

  it('states durations below a second in ms and above it in seconds with one decimal', () => {
    expect([0, 999.4, 999.6, 1000, 61_250].map(ms => activityDuration(ms))).toEqual(['0 ms', '999 ms', '1.0 s', '1.0 s', '61.3 s'])
    expect(activityDuration(Number.NaN)).toBeNull()
  })
})
