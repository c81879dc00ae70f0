// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { escalationAnswers, requiresUserAction, runEscalation, shownEscalation, type AnswerInput, type Escalation } from '../../app/utils/execution/escalations'
import { useReferenceService } from '../support/devservice'
import { closeRunClients, eventually, openRunClient, openWindowSignedIn, requestsTo, seedProject, seedTaskRuns, taskRun } from './run-harness'

const service = useReferenceService()

beforeEach(() => seedProject(service))
afterEach(closeRunClients)

const input = (extra: Partial<AnswerInput> = {}): AnswerInput => ({
  approvalId: null, projectId: 'project-solo', typed: '', choice: null, outcomes: {}, continueText: 'Continue interrupted work', ...extra,
})

const operations = [
  { operationId: 'op-1', command: 'npm test', resultSummary: 'ran', resolutionChoices: ['completed', 'not_executed'] },
  { operationId: 'op-2', command: 'make', resultSummary: '', resolutionChoices: ['not_executed'] },
]

// Each kind, its buttons, the one pressed and the body the service receives.
const kinds: Array<[string, Escalation, Partial<AnswerInput>, string[], number, Record<string, unknown>]> = [
  ['a turn limit', { kind: 'execution_turn_limit', turnLimitId: 'tl-1', todoId: 't1' }, {}, ['continueExecution', 'stopExecution'], 0,
    { action: 'continue_execution', resolution: 'continue', executionTurnLimitId: 'tl-1' }],
  ['a declined turn limit', { kind: 'execution_turn_limit', turnLimitId: 'tl-1', todoId: 't1' }, {}, ['continueExecution', 'stopExecution'], 1,
    { action: 'cancel', todoId: 't1', resolution: 'execution_turn_limit_declined' }],
  ['a validation uncertainty', { kind: 'planner_clarification', clarificationType: 'validation_uncertainty', todoId: 't1' }, {}, ['accept', 'checkAgain'], 1,
    { action: 'check_again', resolution: 'check_again' }],
  ['a planner question answered by choice', { kind: 'planner_clarification', clarificationId: 'c1', todoId: 't1', choices: ['Yes', 'No'] }, { choice: 'No' },
    ['submitAnswer', 'cancelRun'], 0, { action: 'answer_clarification', resolution: 'No', clarificationId: 'c1' }],
  ['a planner question with typed text and a choice', { kind: 'planner_clarification', clarificationId: 'c1', choices: ['Yes', 'No'] },
    { choice: 'No', typed: 'Only on Fridays' }, ['submitAnswer', 'cancelRun'], 0, { action: 'answer_clarification', resolution: 'Only on Fridays', clarificationId: 'c1' }],
  ['a changed task contract', { kind: 'task_contract_changed', todoId: 't2', changedFields: ['title'] }, {}, ['continueOriginal', 'cancelRelaunch'], 0,
    { action: 'reconcile', todoId: 't2', resolution: 'continue_original', reconciliation: 'continue_original' }],
  ['a changed workspace with a note', { kind: 'workspace_changed', todoId: 't2' }, { typed: 'Branch moved' }, ['cancelRelaunchWorkspace'], 0,
    { action: 'cancel', todoId: 't2', resolution: 'Branch moved' }],
  ['an interrupted validation', { kind: 'validation_interrupted' }, {}, ['continueValidation'], 0, { action: 'revalidate', resolution: 'continue_validation' }],
  ['a reconciliation with every outcome chosen', { kind: 'reconciliation', todoId: 't3', unresolvedShellOperations: operations },
    { outcomes: { 'op-1': 'completed', 'op-2': 'not_executed' } }, ['confirmCompleted', 'continueInterrupted', 'retryInterrupted'], 1,
    {
      action: 'reconcile', todoId: 't3', resolution: 'Continue interrupted work', reconciliation: 'continue',
      shellOperationResolutions: [{ operationId: 'op-1', outcome: 'completed' }, { operationId: 'op-2', outcome: 'not_executed' }],
    }],
  ['a blocked TODO', { kind: 'blocked_todo', todoId: 't4' }, {}, ['retryBlocked'], 0, { action: 'reconcile', todoId: 't4', resolution: 'retry_blocked_todo', reconciliation: 'redo' }],
  ['a failed validation', { kind: 'validation_failed' }, {}, ['retryValidation'], 0, { action: 'retry', resolution: 'remediate_validation' }],
  ['an unknown wait', { kind: 'budget_review', todoId: 't5' }, {}, ['resume', 'reconcileResume', 'rejectCancel'], 2, { action: 'cancel', todoId: 't5', resolution: 'rejected' }],
]

describe('answers of an escalation', () => {
  for (const [name, escalation, given, keys, pressed, body] of kinds) {
    it(`answers ${name} with the request the service receives`, async () => {
      await seedTaskRuns(service, taskRun('tr-1', { status: 'paused', pendingEscalation: escalation }))
      await openWindowSignedIn(service)
      const client = openRunClient()
      await eventually(() => client.run.value?.id === 'tr-1' && !client.loading.value, 'the run')
      const answers = escalationAnswers(runEscalation(client.run.value)!, input(given))
      expect(answers.map(answer => answer.key)).toEqual(keys)
      expect(answers[pressed]!.disabled).toBe(false)
      await client.control(answers[pressed]!.resolve!)
      expect((await requestsTo(service, 'POST', '/control')).map(request => request.body)).toEqual([body])
      expect(runEscalation(client.run.value)).toBeNull()
    })
  }

  it('shows the approval buttons for a run with an escalation and a pending approval, and sends the shell decision', async () => {
    await seedTaskRuns(service, taskRun('tr-1', {
      status: 'paused',
      pendingEscalation: { kind: 'reconciliation', message: 'Check the command' },
      pendingApprovals: [{ id: 'ap-1', status: 'pending', command: 'rm -rf build', rememberPatterns: ['rm -rf build/*'] }],
    }))
    await openWindowSignedIn(service)
    const client = openRunClient()
    await eventually(() => client.run.value?.id === 'tr-1', 'the run')
    const shown = shownEscalation(client.run.value)!
    expect([shown.approvalId, shown.escalation.message, shown.escalation.command]).toEqual(['ap-1', 'Check the command', 'rm -rf build'])
    const answers = escalationAnswers(shown.escalation, input({ approvalId: shown.approvalId }))
    expect(answers.map(answer => answer.key)).toEqual(['approve', 'rememberAndApprove', 'cancel'])
    await client.decideShellApproval({ approvalId: shown.approvalId!, decision: answers[1]!.shellDecision! })
    const sent = await requestsTo(service, 'POST', '/approvals/')
    expect(sent.map(request => [request.path, request.body])).toEqual([
      ['/api/v1/projects/project-solo/tasks/task-1/task-execution/tr-1/approvals/ap-1', { decision: 'remember_and_approve' }],
    ])
  })
})

describe('what a run waits for', () => {
  it('keeps "Continue interrupted TODO" disabled while an operation has no outcome or offers none', () => {
    const still = [...operations, { operationId: 'op-3', command: 'deploy', resultSummary: '', resolutionChoices: [] }]
    const cases: Array<[unknown[], Record<string, string>, boolean]> = [
      [operations, { 'op-1': 'completed' }, true],
      [operations, { 'op-1': 'completed', 'op-2': 'completed' }, true],
      [still, { 'op-1': 'completed', 'op-2': 'not_executed' }, true],
      [operations, { 'op-1': 'not_executed', 'op-2': 'not_executed' }, false],
      [[], {}, false],
    ]
    for (const [list, outcomes, disabled] of cases) {
      const answers = escalationAnswers({ kind: 'reconciliation', unresolvedShellOperations: list }, input({ outcomes }))
      expect(answers.find(answer => answer.key === 'continueInterrupted')!.disabled, JSON.stringify(outcomes)).toBe(disabled)
    }
  })

  it('finds the escalation in its order of places, and an id alone as a generic wait', () => {
    const cases: Array<[Record<string, unknown>, unknown, boolean]> = [
      [{ escalation: { kind: 'a' }, currentEscalation: { kind: 'b' } }, { kind: 'a' }, true],
      [{ shellApprovals: [{ id: 's1', status: 'pending_approval' }] }, { id: 's1', status: 'pending_approval' }, true],
      [{ pendingApprovals: [{ id: 'p1', status: 'approved' }] }, null, false],
      [{ escalationId: 'e1' }, { id: 'e1', message: 'This task run is waiting for an escalation decision.' }, true],
      [{}, null, false],
    ]
    for (const [run, escalation, waits] of cases) {
      expect([runEscalation(run), requiresUserAction(run)], JSON.stringify(run)).toEqual([escalation, waits])
    }
    expect(escalationAnswers(runEscalation({ escalationId: 'e1' })!, input()).map(answer => answer.key)).toEqual(['resume', 'reconcileResume', 'rejectCancel'])
  })
})
