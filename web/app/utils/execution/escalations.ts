import { isRecord } from './task-run'

// What a task run waits for (its escalation and its pending shell approval), and the answers its
// escalation card offers with the exact control request each sends.

export interface Escalation {
  kind?: string
  id?: string
  clarificationId?: string
  turnLimitId?: string
  operationId?: string
  todoId?: string
  clarificationType?: string
  message?: string
  description?: string
  reason?: string
  choices?: unknown[]
  recommendedChoice?: string
  command?: string
  rememberPatterns?: unknown[]
  changedFields?: unknown[]
  unresolvedShellOperations?: unknown[]
  maxTurns?: number
  workingDirectory?: string
  cwd?: string
  reasons?: unknown[]
  [field: string]: unknown
}

export interface ShellOperation {
  operationId: string
  command: string
  resultSummary: string
  resolutionChoices: Array<'completed' | 'not_executed'>
}

export const genericEscalationMessage = 'This task run is waiting for an escalation decision.'

function approvalsOf(run: Record<string, unknown>): unknown[] {
  if (Array.isArray(run.pendingApprovals)) return run.pendingApprovals
  return Array.isArray(run.shellApprovals) ? run.shellApprovals : []
}

function isPending(approval: unknown): approval is Escalation & { status: string } {
  return isRecord(approval) && (approval.status === 'pending' || approval.status === 'pending_approval')
}

/** The run's escalation: its own, else a pending approval, else one made from its `escalationId`. */
export function runEscalation(run: Record<string, unknown> | null | undefined): Escalation | null {
  if (!run) return null
  for (const key of ['pendingEscalation', 'escalation', 'currentEscalation']) {
    if (isRecord(run[key])) return run[key] as Escalation
  }
  const approval = approvalsOf(run).find(isPending)
  if (approval) return approval
  const id = run.escalationId
  if (typeof id === 'string' && id !== '') return { id, message: genericEscalationMessage }
  return null
}

/** The run's pending shell approval: the first of `pendingApprovals` with status `pending` and a string id. */
export function pendingShellApproval(run: Record<string, unknown> | null | undefined): (Escalation & { id: string }) | null {
  if (!run || !Array.isArray(run.pendingApprovals)) return null
  const found = run.pendingApprovals.find(approval => isRecord(approval) && approval.status === 'pending' && typeof approval.id === 'string')
  return (found as Escalation & { id: string }) ?? null
}

/** Whether the run waits for the user: an escalation or a pending approval. */
export function requiresUserAction(run: Record<string, unknown> | null | undefined): boolean {
  if (!run) return false
  if (['pendingEscalation', 'escalation', 'currentEscalation'].some(key => isRecord(run[key]))) return true
  if (typeof run.escalationId === 'string' && run.escalationId !== '') return true
  return approvalsOf(run).some(isPending)
}

export function isValidationUncertainty(escalation: Escalation): boolean {
  return escalation.kind === 'planner_clarification' && escalation.clarificationType === 'validation_uncertainty'
}

export function stringsOf(list: unknown): string[] {
  return Array.isArray(list) ? list.filter((item): item is string => typeof item === 'string') : []
}

export function shellOperationsOf(escalation: Escalation): ShellOperation[] {
  if (!Array.isArray(escalation.unresolvedShellOperations)) return []
  return escalation.unresolvedShellOperations.filter(isRecord).filter(operation => typeof operation.operationId === 'string').map(operation => ({
    operationId: operation.operationId as string,
    command: typeof operation.command === 'string' ? operation.command : '',
    resultSummary: typeof operation.resultSummary === 'string' ? operation.resultSummary : '',
    resolutionChoices: stringsOf(operation.resolutionChoices).filter((choice): choice is 'completed' | 'not_executed' => choice === 'completed' || choice === 'not_executed'),
  }))
}

export interface EscalationControl {
  action: string
  todoId?: string
  resolution?: string
  clarificationId?: string
  executionTurnLimitId?: string
  reconciliation?: string
  shellOperationResolutions?: Array<{ operationId: string, outcome: string }>
}

export interface EscalationAnswer {
  /** Catalogue key of the button's label, under `execution.escalation.answers`. */
  key: string
  titleKey?: string
  color: 'primary' | 'neutral' | 'error'
  disabled: boolean
  resolve?: EscalationControl
  shellDecision?: 'approve' | 'remember_and_approve' | 'cancel'
}

export interface AnswerInput {
  approvalId: string | null
  projectId: string | null
  typed: string
  choice: string | null
  outcomes: Record<string, string>
  /** "Continue interrupted work" in the interface's language. */
  continueText: string
}

/**
 * The buttons of an escalation, in order, with what each sends. Every request carries the
 * escalation's `todoId` unless the table says otherwise; typed text, when not blank, is the
 * resolution in place of the default code.
 */
export function escalationAnswers(escalation: Escalation, input: AnswerInput): EscalationAnswer[] {
  const typed = input.typed.trim() ? input.typed : null
  const todo = typeof escalation.todoId === 'string' ? { todoId: escalation.todoId } : {}
  const answer = (key: string, action: string, code: string, extra: Partial<EscalationControl> = {}, color: EscalationAnswer['color'] = 'neutral'): EscalationAnswer =>
    ({ key, color, disabled: false, resolve: { action, ...todo, resolution: typed ?? code, ...extra } })

  if (input.approvalId) {
    const patterns = stringsOf(escalation.rememberPatterns)
    return [
      { key: 'approve', color: 'primary', disabled: false, shellDecision: 'approve' },
      ...(input.projectId && patterns.length > 0 ? [{ key: 'rememberAndApprove', color: 'neutral' as const, disabled: false, shellDecision: 'remember_and_approve' as const }] : []),
      { key: 'cancel', color: 'error', disabled: false, shellDecision: 'cancel' },
    ]
  }
  switch (escalation.kind) {
    case 'execution_turn_limit': {
      const turnLimitId = typeof escalation.turnLimitId === 'string' ? escalation.turnLimitId : null
      return [
        {
          key: 'continueExecution', color: 'primary', disabled: !turnLimitId,
          resolve: { action: 'continue_execution', resolution: 'continue', ...(turnLimitId ? { executionTurnLimitId: turnLimitId } : {}) },
        },
        answer('stopExecution', 'cancel', 'execution_turn_limit_declined', {}, 'error'),
      ]
    }
    case 'planner_clarification': {
      if (isValidationUncertainty(escalation)) {
        return [
          { key: 'accept', titleKey: 'acceptTitle', color: 'primary', disabled: false, resolve: { action: 'accept', resolution: 'accept' } },
          { key: 'checkAgain', titleKey: 'checkAgainTitle', color: 'neutral', disabled: false, resolve: { action: 'check_again', resolution: 'check_again' } },
        ]
      }
      const reply = typed ?? input.choice
      const clarificationId = typeof escalation.clarificationId === 'string' ? escalation.clarificationId : null
      return [
        {
          key: 'submitAnswer', color: 'primary', disabled: !reply || !clarificationId,
          resolve: { action: 'answer_clarification', resolution: reply ?? '', ...(clarificationId ? { clarificationId } : {}) },
        },
        answer('cancelRun', 'cancel', 'cancel_planner_clarification', {}, 'error'),
      ]
    }
    case 'task_contract_changed':
      return [
        answer('continueOriginal', 'reconcile', 'continue_original', { reconciliation: 'continue_original' }, 'primary'),
        answer('cancelRelaunch', 'cancel', 'cancel_relaunch', {}, 'error'),
      ]
    case 'workspace_changed':
      return [answer('cancelRelaunchWorkspace', 'cancel', 'cancel_relaunch_workspace', {}, 'error')]
    case 'validation_interrupted':
      return [answer('continueValidation', 'revalidate', 'continue_validation', {}, 'primary')]
    case 'reconciliation': {
      const operations = shellOperationsOf(escalation)
      const everyChosen = operations.every(operation => operation.resolutionChoices.includes(input.outcomes[operation.operationId] as 'completed'))
      const continuing = answer('continueInterrupted', 'reconcile', input.continueText, {
        reconciliation: 'continue',
        ...(operations.length > 0
          ? { shellOperationResolutions: operations.map(operation => ({ operationId: operation.operationId, outcome: input.outcomes[operation.operationId] ?? '' })) }
          : {}),
      })
      return [
        answer('confirmCompleted', 'reconcile', 'confirm_complete', { reconciliation: 'confirm_complete' }, 'primary'),
        { ...continuing, disabled: !everyChosen },
        answer('retryInterrupted', 'reconcile', 'redo', { reconciliation: 'redo' }),
      ]
    }
    case 'blocked_todo':
      return [answer('retryBlocked', 'reconcile', 'retry_blocked_todo', { reconciliation: 'redo' }, 'primary')]
    case 'validation_failed':
      return [answer('retryValidation', 'retry', 'remediate_validation', {}, 'primary')]
    default:
      return [
        answer('resume', 'resume', 'approved', {}, 'primary'),
        answer('reconcileResume', 'reconcile', 'reconciled'),
        answer('rejectCancel', 'cancel', 'rejected', {}, 'error'),
      ]
  }
}

const approvalFields = ['command', 'rememberPatterns', 'workingDirectory', 'cwd', 'reasons'] as const

/**
 * The escalation the card shows and the approval it answers: with a pending approval the card
 * answers that approval, so the command and patterns it shows are the approval's own.
 */
export function shownEscalation(run: Record<string, unknown> | null | undefined): { escalation: Escalation, approvalId: string | null } | null {
  const escalation = runEscalation(run)
  if (!escalation) return null
  const approval = pendingShellApproval(run)
  if (!approval) return { escalation, approvalId: null }
  const merged: Escalation = { ...escalation }
  for (const field of approvalFields) if (approval[field] !== undefined) (merged as Record<string, unknown>)[field] = approval[field]
  return { escalation: merged, approvalId: approval.id }
}
