import { describe, expect, it } from 'vitest'
import {
  compactRunControls, cutTitle, displayStatus, followUpTask, groupedNumber, messageBoxState, messageLimit, messageToSend, modelOutputView,
  outcomeStatus, outcomeSummary, pendingDecision, recentToolCalls, runChecks, runControls, runCost, statusColor,
  structuredOutcome, todoProgressPercent, tokenUsageView, watchModelOutput,
} from '../../app/utils/execution/run-panel'
import type { LiveToolCall, ModelActivity } from '../../app/utils/execution/run-activity'

const done = [{ id: 't1', status: 'completed' }, { id: 't2', status: 'completed' }]
const needsRemediation = { verdict: 'needs_remediation', checks: [{ id: 'c1', status: 'passed' }] }

type Shown = Array<[string, string, string | null]>

function shownControls(run: Record<string, unknown>): Shown {
  return runControls({ id: 'r', ...run }).map(control => [control.labelKey, control.color, control.titleKey])
}

describe('the controls of a run', () => {
  const cases: Array<[string, Record<string, unknown>, Shown]> = [
    ['a running run pauses and stops', { status: 'running' }, [['pause', 'neutral', null], ['stop', 'error', 'stop']]],
    ['a pause already asked for reads as pausing', { status: 'running', pauseRequested: true }, [['pausing', 'neutral', null], ['stop', 'error', 'stop']]],
    ['a paused run resumes', { status: 'paused' }, [['resume', 'primary', null], ['stop', 'error', 'stop']]],
    ['a paused run with a planner clarification has no Resume', { status: 'paused', pendingEscalation: { kind: 'planner_clarification', clarificationId: 'q' } },
      [['stop', 'error', 'stop']]],
    ['a failed run needing remediation with every TODO done can be accepted, checked again or fixed', { status: 'failed', todos: done, validationReport: needsRemediation },
      [['accept', 'primary', 'accept'], ['checkAgain', 'neutral', 'checkAgain'], ['fix', 'neutral', 'fix'], ['stop', 'error', 'giveUp']]],
    ['a failed run with a failed check is only fixed', { status: 'failed', todos: done, validationReport: { verdict: 'needs_remediation', checks: [{ status: 'failed' }] } },
      [['fix', 'primary', 'fix'], ['stop', 'error', 'giveUp']]],
    ['a failed run with an open TODO is only fixed', { status: 'failed', todos: [...done, { id: 't3', status: 'pending' }], validationReport: needsRemediation },
      [['fix', 'primary', 'fix'], ['stop', 'error', 'giveUp']]],
    ['a failed run without TODOs is only fixed', { status: 'failed', validationReport: needsRemediation }, [['fix', 'primary', 'fix'], ['stop', 'error', 'giveUp']]],
    ['a blocked run is fixed or stopped', { status: 'BLOCKED' }, [['fix', 'primary', 'fix'], ['stop', 'error', 'stop']]],
    ['a cancelled run can only be fixed', { status: 'cancelled' }, [['fix', 'primary', 'fix']]],
    ['a completed run offers nothing', { status: 'completed' }, []],
    ['a succeeded run offers nothing', { status: 'Succeeded' }, []],
    ['a run without a status can be stopped', {}, [['stop', 'error', 'stop']]],
  ]
  for (const [name, run, controls] of cases) it(name, () => expect(shownControls(run)).toEqual(controls))

  it('sends the action of each control, and Pause is disabled while a pause is asked for', () => {
    expect(runControls({ id: 'r', status: 'failed', todos: done, validationReport: needsRemediation }).map(control => control.action))
      .toEqual(['accept', 'check_again', 'fix', 'stop'])
    expect(runControls({ id: 'r', status: 'validating', pauseRequested: true })[0]).toMatchObject({ action: 'pause', disabled: true })
  })
})

describe('the outcome status of a run', () => {
  const cases: Array<[string, Record<string, unknown>, unknown]> = [
    ['a failed check wins over a decision', { status: 'paused', pendingEscalation: { kind: 'x' }, validationReport: { checks: [{ status: 'failed' }] } },
      { key: 'outcome.confirmedFailure' }],
    ['a failed verdict is a confirmed failure', { status: 'completed', validationReport: { verdict: 'FAILED' } }, { key: 'outcome.confirmedFailure' }],
    ['a pending decision', { status: 'running', escalationId: 'e' }, { key: 'outcome.decisionRequired' }],
    ['a pending shell approval', { status: 'running', pendingApprovals: [{ id: 'a', status: 'pending' }] }, { key: 'outcome.decisionRequired' }],
    ['completed with an uncertain verdict', { status: 'completed', validationReport: { verdict: 'uncertain' } }, { key: 'outcome.uncertain' }],
    ['completed with an inconclusive verdict', { status: 'completed', validationReport: { verdict: 'inconclusive' } }, { key: 'outcome.uncertain' }],
    ['completed', { status: 'completed', validationReport: { verdict: 'passed' } }, { key: 'outcome.completed' }],
    ['failed', { status: 'failed' }, { key: 'outcome.notCompleted' }],
    ['blocked', { status: 'blocked' }, { key: 'outcome.blocked' }],
    ['paused', { status: 'paused' }, { key: 'outcome.paused' }],
    ['validating', { status: 'validating' }, { key: 'outcome.checking' }],
    ['running', { status: 'running' }, { key: 'outcome.inProgress' }],
    ['ready', { status: 'ready' }, { key: 'outcome.ready' }],
    ['planning', { status: 'planning' }, { key: 'outcome.waiting' }],
    ['queued', { status: 'queued' }, { key: 'outcome.waiting' }],
    ['needing reconciliation', { status: 'needs_reconciliation' }, { key: 'outcome.decisionRequired' }],
    ['cancelled', { status: 'cancelled' }, { key: 'outcome.cancelled' }],
    ['canceled', { status: 'canceled' }, { key: 'outcome.cancelled' }],
    ['an unknown status as it reads', { status: 'waiting_for_lunch' }, { text: 'waiting for lunch' }],
    ['no status', {}, { text: 'unknown' }],
  ]
  for (const [name, run, status] of cases) it(name, () => expect(outcomeStatus({ id: 'r', ...run })).toEqual(status))

  it('summarises by the report, the failure, the decision or the status', () => {
    expect(outcomeSummary({ id: 'r', status: 'failed', validationReport: { verdict: 'failed', summary: { message: 'Tests fail' } } })).toEqual({ text: 'Tests fail' })
    expect(outcomeSummary({ id: 'r', status: 'failed', validationReport: { verdict: 'failed' } })).toEqual({ key: 'summary.confirmedFailure' })
    expect(outcomeSummary({ id: 'r', status: 'paused', escalationId: 'e' })).toEqual({ key: 'summary.waitingForDecision' })
    expect(outcomeSummary({ id: 'r', status: 'needs_reconciliation' })).toEqual({ key: 'summary.latest', params: { status: 'needs reconciliation' } })
  })

  it('reads the latest report named by its id among the listed ones', () => {
    const run = { id: 'r', status: 'completed', latestValidationReportId: 'v1', validationReports: [{ id: 'v1', verdict: 'failed' }, { id: 'v2', verdict: 'passed' }] }
    expect(outcomeStatus(run)).toEqual({ key: 'outcome.confirmedFailure' })
    expect(outcomeStatus({ ...run, latestValidationReportId: undefined })).toEqual({ key: 'outcome.completed' })
  })
})

describe('the decision a run waits for', () => {
  const cases: Array<[string, Record<string, unknown>, unknown]> = [
    ['the escalation message', { pendingEscalation: { kind: 'k', message: 'Pick one', reason: 'r' } }, { text: 'Pick one' }],
    ['the escalation reason when it has no message', { escalation: { description: '', reason: 'Budget spent' } }, { text: 'Budget spent' }],
    ['the kind with spaces', { currentEscalation: { kind: 'workspace_changed' } }, { text: 'workspace changed' }],
    ['a fixed sentence for a bare escalation', { pendingEscalation: {} }, { key: 'decision.userDecision' }],
    ['nothing without an escalation', { status: 'running' }, null],
  ]
  for (const [name, run, decision] of cases) it(name, () => expect(pendingDecision({ id: 'r', ...run })).toEqual(decision))
})

describe('the statuses and checks of a run', () => {
  it('colours statuses and leaves unknown ones neutral', () => {
    expect(['completed', 'passed', 'canceled', 'failed', 'in_progress', 'running', 'paused', 'surprising', undefined].map(statusColor))
      .toEqual(['success', 'success', 'error', 'error', 'primary', 'primary', 'neutral', 'neutral', 'neutral'])
  })

  it('shows the status with spaces and "unknown" when missing', () => {
    expect([displayStatus({ status: 'needs_reconciliation' }), displayStatus({}), displayStatus(null)]).toEqual(['needs reconciliation', 'unknown', 'unknown'])
  })

  it('names checks by position and reads their texts', () => {
    const run = { validationReport: { checks: [{ requirement: { description: 'Builds' }, assessorExplanation: 'It builds' }, { id: 'todo:t1', status: 'passed', message: 'ok' }, 'odd'] } }
    expect(runChecks(run)).toEqual([
      { id: 'check-1', status: 'unknown', summary: 'Builds', assessorExplanation: 'It builds' },
      { id: 'todo:t1', status: 'passed', summary: 'ok', assessorExplanation: '' },
      { id: 'check-3', status: 'unknown', summary: '', assessorExplanation: '' },
    ])
  })

  it('rounds the share of completed TODOs and has none without TODOs', () => {
    expect(todoProgressPercent({ todoItems: [{ status: 'completed' }, { status: 'pending' }, { status: 'pending' }] })).toBe(33)
    expect(todoProgressPercent({ todos: [] })).toBeNull()
  })
})

describe('numbers and costs', () => {
  const cases: Array<[string, string, string, string]> = [
    ['en-US', '1,234,567', '$0.000120', '$1.2345678912'],
    ['ru-RU', '1\u00a0234\u00a0567', '0,000120\u00a0$', '1,2345678912\u00a0$'],
  ]
  for (const [locale, grouped, small, long] of cases) {
    it(`groups counts and shows six to ten fraction digits in ${locale}`, () => {
      expect(groupedNumber(1234567, locale)).toBe(grouped)
      expect(runCost(0.00012, locale)).toBe(small)
      expect(runCost(1.234567891234, locale)).toBe(long)
    })
  }

  it('reads a missing number as a dash, never NaN', () => {
    expect([groupedNumber(Number.NaN, 'en-US'), groupedNumber(undefined, 'en-US'), runCost(null, 'en-US')]).toEqual(['—', '—', '—'])
  })

  it('reads token usage with its cost source', () => {
    const usage = { promptTokens: 12000, completionTokens: 345, totalTokens: 12345, costUsd: 0.5, costSource: 'provider', costPartial: true }
    expect(tokenUsageView(usage, 'en-US')).toEqual({
      total: '12,345', prompt: '12,000', completion: '345', cost: { sourceKey: 'providerReported', partial: true, amount: '$0.500000' },
    })
    expect(tokenUsageView({ ...usage, costSource: 'estimate', costPartial: false }, 'en-US').cost?.sourceKey).toBe('estimated')
    expect(tokenUsageView({ ...usage, costUsd: null }, 'en-US').cost).toBeNull()
  })
})

function call(id: number, status: LiveToolCall['status'] = 'completed'): LiveToolCall {
  return { executionId: 'x', role: 'executor', toolCallId: `c${id}`, name: 'file_read', status }
}

describe('recent tool calls', () => {
  it('shows the five newest first and the older ones newest first behind them', () => {
    const split = recentToolCalls([1, 2, 3, 4, 5, 6, 7].map(id => call(id)))
    expect(split.total).toBe(7)
    expect(split.recent.map(entry => entry.toolCallId)).toEqual(['c7', 'c6', 'c5', 'c4', 'c3'])
    expect(split.earlier.map(entry => entry.toolCallId)).toEqual(['c2', 'c1'])
  })

  it('has nothing collapsed with five calls or fewer', () => {
    expect(recentToolCalls([1, 2, 3, 4, 5].map(id => call(id))).earlier).toEqual([])
  })
})

describe('the current model output', () => {
  const outcomes: Array<[string, string, boolean]> = [
    ['a completed outcome', '{"status":"completed","attemptedWork":"Wrote the tests"}', true],
    ['an unable outcome with empty work', ' {"status":"unable","attemptedWork":""} ', true],
    ['a verdict', '{"verdict":"passed"}', true],
    ['a fenced json block', '```json\n{"verdict":"failed"}\n```', true],
    ['an unmarked fenced block', '```\n{"status":"completed","attemptedWork":[]}\n```', true],
    ['a block of another language', '```yaml\n{"verdict":"failed"}\n```', false],
    ['two fenced blocks', '```json\n{"verdict":"a"}\n```\n```json\n{"verdict":"b"}\n```', false],
    ['text around a block', 'Done:\n```json\n{"verdict":"a"}\n```', false],
    ['a completed status without attempted work', '{"status":"completed"}', false],
    ['an empty verdict', '{"verdict":""}', false],
    ['a list', '[{"verdict":"passed"}]', false],
    ['broken JSON', '{"verdict":', false],
    ['prose', 'I will now read the file.', false],
  ]
  for (const [name, content, structured] of outcomes) {
    it(`${structured ? 'recognises' : 'does not recognise'} ${name} as a structured outcome`, () => {
      expect(structuredOutcome(content) !== null).toBe(structured)
    })
  }

  it('shows planner output apart and anything else as text', () => {
    const activity = (role: string, content: string): ModelActivity => ({ role, executionId: 'x', todoId: null, content })
    expect(modelOutputView(activity('planner', '{"verdict":"passed"}'))).toEqual({ kind: 'outcome', outcome: { verdict: 'passed' } })
    expect(modelOutputView(activity('planner', 'Plan: three TODOs'))).toEqual({ kind: 'planner', content: 'Plan: three TODOs' })
    expect(modelOutputView(activity('executor', '<b>x</b>'))).toEqual({ kind: 'text', content: '<b>x</b>' })
  })

  it('hides the output from a new tool call until the model writes again', () => {
    const text = (content: string): ModelActivity => ({ role: 'executor', executionId: 'x', todoId: null, content })
    let watch = watchModelOutput(null, [call(1)], text('Reading'))
    expect(watch.hidden).toBe(false)
    watch = watchModelOutput(watch, [call(1), call(2, 'running')], text('Reading'))
    expect(watch.hidden).toBe(true)
    watch = watchModelOutput(watch, [call(1), call(2, 'completed')], text('Reading'))
    expect(watch.hidden).toBe(true)
    watch = watchModelOutput(watch, [call(1), call(2)], text('Reading the file now'))
    expect(watch.hidden).toBe(false)
    watch = watchModelOutput(watch, [call(1), call(2)], text('Reading the file now'))
    expect(watch.hidden).toBe(false)
  })
})

describe('the message box', () => {
  const cases: Array<[string, string, boolean, boolean]> = [
    ['exactly the limit', 'a'.repeat(messageLimit), false, true],
    ['one character over', 'a'.repeat(messageLimit + 1), true, false],
    ['over the limit only with its spaces', `${'a'.repeat(messageLimit - 1)}  `, true, false],
    ['blank', ' \n ', false, false],
  ]
  for (const [name, typed, overLimit, canSend] of cases) {
    it(`with a text of ${name}`, () => expect(messageBoxState(typed, false)).toEqual({ overLimit, canSend }))
  }

  it('cannot send while a message is being sent', () => {
    expect(messageBoxState('hello', true).canSend).toBe(false)
  })

  const press = { key: 'Enter', shiftKey: false, ctrlKey: false, altKey: false, metaKey: false }
  const presses: Array<[string, Partial<typeof press> & { isComposing?: boolean }, string, string | null]> = [
    ['Enter sends the trimmed text', {}, '  Prefer the small fix \n', 'Prefer the small fix'],
    ['Enter sends a text of exactly the limit', {}, 'b'.repeat(messageLimit), 'b'.repeat(messageLimit)],
    ['Enter does not send a text over the limit', {}, 'b'.repeat(messageLimit + 1), null],
    ['Enter does not send a blank text', {}, '   ', null],
    ['Shift+Enter adds a line', { shiftKey: true }, 'text', null],
    ['Ctrl+Enter does not send', { ctrlKey: true }, 'text', null],
    ['Enter while composing does not send', { isComposing: true }, 'text', null],
    ['another key does not send', { key: 'a' }, 'text', null],
  ]
  for (const [name, change, typed, sent] of presses) {
    it(name, () => expect(messageToSend({ ...press, ...change }, typed, false)).toBe(sent))
  }
})

describe('follow-up task titles', () => {
  const cases: Array<[string, string, string]> = [
    ['a finding of 120 characters stays whole', 'f'.repeat(120), 'f'.repeat(120)],
    ['a finding of 121 characters keeps its first 117 and "..."', `${'f'.repeat(117)}tail`, `${'f'.repeat(117)}...`],
    ['emoji count as one character each', '😀'.repeat(120), '😀'.repeat(120)],
    ['an emoji at the cut is never split', `${'g'.repeat(116)}😀😀😀😀😀`, `${'g'.repeat(116)}😀...`],
  ]
  for (const [name, finding, title] of cases) {
    it(name, () => {
      const cut = cutTitle(finding)
      expect(cut).toBe(title)
      expect(cut.isWellFormed()).toBe(true)
    })
  }

  it('makes the task of a finding with the milestone of the run\'s task', () => {
    const finding = `${'h'.repeat(118)}end`
    expect(followUpTask(finding, 'p1', { milestoneId: 'm1' })).toEqual({
      projectId: 'p1',
      title: `${'h'.repeat(117)}...`,
      description: `Follow-up from the automatic review of a finished run:\n\n${finding}`,
      milestoneId: 'm1',
    })
    expect(followUpTask('Short', 'p1', {})).not.toHaveProperty('milestoneId')
  })
})

describe('the controls of the compact run view', () => {
  const remediable = { verdict: 'needs_remediation', checks: [], findings: [{ code: 'todo_evidence_missing', todoId: 't1' }] }
  const cases: Array<[string, Record<string, unknown>, string[]]> = [
    ['a running run can be cancelled', { status: 'running' }, ['cancel']],
    ['a paused run resumes or cancels', { status: 'paused' }, ['resume', 'cancel']],
    ['a paused run with a planner clarification does not resume', { status: 'paused', pendingEscalation: { kind: 'planner_clarification' } }, ['cancel']],
    ['a paused run at its turn limit does not resume', { status: 'paused', pendingEscalation: { kind: 'execution_turn_limit' } }, ['cancel']],
    ['a failed run with a remediable finding on a done TODO', { status: 'failed', todos: done, validationReport: remediable },
      ['remediate', 'continueAnyway', 'retry', 'revalidate']],
    ['a remediable finding on an open TODO does not remediate', { status: 'blocked', todos: [{ id: 't1', status: 'pending' }], validationReport: remediable },
      ['retry', 'cancel']],
    ['a finding of another code does not remediate', { status: 'failed', todos: done, validationReport: { verdict: 'failed', findings: [{ code: 'style', todoId: 't1' }] } },
      ['retry', 'revalidate']],
    ['a completed run offers nothing', { status: 'completed' }, []],
    ['a canceled run offers nothing', { status: 'canceled' }, []],
  ]
  for (const [name, run, keys] of cases) {
    it(name, () => {
      expect(compactRunControls({ id: 'r', ...run }).map(control => control.key)).toEqual(keys)
    })
  }

  it('sends continue for "Continue anyway"', () => {
    expect(compactRunControls({ id: 'r', status: 'failed', todos: done, validationReport: needsRemediation }).map(control => control.action))
      .toEqual(['continue', 'retry', 'revalidate'])
  })
})
