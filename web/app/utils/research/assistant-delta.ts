import { isRecord, type StreamedAssistant } from './types'

// Streamed answer text. Pieces may arrive out of order; each carries a sequence, and a piece or
// reset is applied only above the last sequence applied for its thread and run. That memory
// outlives the answer a reset removes, so a late piece never brings erased text back.

/** The last applied sequence per thread and run. */
export type AppliedDeltaSequences = Map<string, number>

export function createAppliedDeltaSequences(): AppliedDeltaSequences {
  return new Map()
}

export interface AssistantDelta {
  sessionId?: string
  researchRunId?: string
  sequence?: unknown
  delta?: unknown
  reset?: unknown
}

function runKey(sessionId: string, researchRunId: string): string {
  return `${sessionId}\u0000${researchRunId}`
}

function validSequence(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 1
}

function textOf(delta: AssistantDelta): string | undefined {
  return typeof delta.delta === 'string' && delta.delta.length > 0 ? delta.delta : undefined
}

/** The run of a delta that can change the open thread's answer; undefined for one that changes nothing. */
export function wellFormedDeltaRun(delta: unknown, sessionId: string | null | undefined): string | undefined {
  if (!sessionId || !isRecord(delta)) return undefined
  const { researchRunId, sequence, reset } = delta as AssistantDelta
  if (delta.sessionId !== undefined && delta.sessionId !== null && delta.sessionId !== sessionId) return undefined
  if (typeof researchRunId !== 'string' || !researchRunId || !validSequence(sequence)) return undefined
  if (reset !== true && textOf(delta) === undefined) return undefined
  return researchRunId
}

/** The streamed answer after the delta; the same value when nothing changed. */
export function applyAssistantDelta(
  streamed: StreamedAssistant | null,
  delta: unknown,
  sessionId: string | null | undefined,
  applied: AppliedDeltaSequences,
): StreamedAssistant | null {
  const researchRunId = wellFormedDeltaRun(delta, sessionId)
  if (!researchRunId || !sessionId) return streamed
  const { sequence, reset } = delta as AssistantDelta & { sequence: number }
  const text = textOf(delta as AssistantDelta)
  const key = runKey(sessionId, researchRunId)
  if (sequence <= (applied.get(key) ?? 0)) return streamed
  applied.set(key, sequence)
  const sameRun = streamed !== null && streamed.sessionId === sessionId && streamed.researchRunId === researchRunId
  if (reset === true) return sameRun && sequence > streamed.sequence ? null : streamed
  if (sameRun) return { ...streamed, sequence, content: streamed.content + text }
  return { sessionId, researchRunId, sequence, content: text! }
}
