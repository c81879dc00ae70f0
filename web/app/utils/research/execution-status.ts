import { isRecord, type AgentExecutionStatus, type ExecutionPhase } from './types'

// The model-call status of a run: which status replaces the held one, whether it shows, its sentence.

const phases: readonly ExecutionPhase[] = ['sending', 'waiting', 'generating', 'retrying', 'completed', 'failed', 'cancelled']

export function executionStatusOf(value: unknown): AgentExecutionStatus | null {
  if (!isRecord(value) || !phases.includes(value.phase as ExecutionPhase)) return null
  return value as unknown as AgentExecutionStatus
}

function timeOf(status: AgentExecutionStatus): number {
  return typeof status.timestamp === 'string' ? Date.parse(status.timestamp) : Number.NaN
}

/** Newer: nothing held, or (the same execution or a new `sending`) at a time not earlier than the held one. */
export function isNewerExecutionStatus(candidate: AgentExecutionStatus, held: AgentExecutionStatus | null | undefined): boolean {
  if (!held) return true
  const sameExecution = candidate.executionId !== undefined && candidate.executionId === held.executionId
  if (!sameExecution && candidate.phase !== 'sending') return false
  const candidateTime = timeOf(candidate)
  const heldTime = timeOf(held)
  if (Number.isNaN(heldTime)) return true
  return !Number.isNaN(candidateTime) && candidateTime >= heldTime
}

export function isShownExecutionStatus(status: AgentExecutionStatus | null | undefined): boolean {
  return !!status && status.phase !== 'completed' && status.phase !== 'cancelled'
}

function attemptOf(status: AgentExecutionStatus): number {
  return typeof status.attempt === 'number' && Number.isFinite(status.attempt) ? status.attempt : 1
}

export function executionStatusSentence(status: AgentExecutionStatus): string {
  const attempt = attemptOf(status)
  const tryNote = attempt > 1 ? ` · try ${attempt}` : ''
  switch (status.phase) {
    case 'sending': return `Sending…${tryNote}`
    case 'waiting': return `Thinking…${tryNote}`
    case 'generating': return `Writing…${tryNote}`
    case 'retrying': return `The model did not answer; trying again (try ${attempt})`
    case 'completed': return 'Done'
    case 'failed': return 'Failed'
    case 'cancelled': return 'Stopped'
  }
}
