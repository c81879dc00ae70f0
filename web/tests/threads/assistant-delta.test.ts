import { describe, expect, it } from 'vitest'
import { applyAssistantDelta, createAppliedDeltaSequences } from '../../app/utils/research/assistant-delta'
import type { StreamedAssistant } from '../../app/utils/research/types'

type Frame = Record<string, unknown>

const text = (sequence: unknown, delta: string, researchRunId: unknown = 'run-1'): Frame => ({ sessionId: 'thread-1', researchRunId, sequence, delta })
const reset = (sequence: number, researchRunId = 'run-1'): Frame => ({ sessionId: 'thread-1', researchRunId, sequence, reset: true })

function play(frames: Frame[], thread: string | null = 'thread-1'): StreamedAssistant | null {
  const applied = createAppliedDeltaSequences()
  return frames.reduce<StreamedAssistant | null>((streamed, frame) => applyAssistantDelta(streamed, frame, thread, applied), null)
}

describe('streamed answer text', () => {
  it.each<[string, Frame[], string | null, number | null]>([
    ['appends pieces in order', [text(1, 'Hel'), text(2, 'lo')], 'Hello', 2],
    ['skips a late piece: 1, 3, 2', [text(1, 'a'), text(3, 'c'), text(2, 'b')], 'ac', 3],
    ['drops a repeated piece', [text(1, 'a'), text(1, 'a')], 'a', 1],
    ['clears with a reset above the held sequence', [text(1, 'a'), text(3, 'c'), reset(4)], null, null],
    ['keeps the text on a reset not above it', [text(1, 'a'), text(3, 'c'), reset(3)], 'ac', 3],
    ['starts again after a reset', [text(1, 'a'), reset(2), text(3, 'new')], 'new', 3],
    ['keeps erased text away when a late piece follows a reset', [text(1, 'a'), reset(4), text(2, 'b')], null, null],
    ['shows the piece above the reset after a late one', [text(1, 'a'), reset(4), text(2, 'b'), text(5, 'e')], 'e', 5],
    ['ignores a reset of a run it never saw', [text(1, 'a'), reset(9, 'run-2')], 'a', 1],
    ['begins a new answer for another run', [text(1, 'a'), text(1, 'x', 'run-2')], 'x', 1],
    ['ignores a piece without a run id', [text(1, 'a'), { sessionId: 'thread-1', sequence: 2, delta: 'b' }], 'a', 1],
    ['ignores a piece with an empty run id', [text(1, 'a'), text(2, 'b', '')], 'a', 1],
    ['ignores sequence 0', [text(0, 'a')], null, null],
    ['ignores sequence 1.5', [text(1.5, 'a')], null, null],
    ['ignores sequence "3"', [text('3', 'a')], null, null],
    ['ignores an unsafe integer sequence', [text(2 ** 53, 'a')], null, null],
    ['ignores a frame with neither text nor reset', [text(1, 'a'), { sessionId: 'thread-1', researchRunId: 'run-1', sequence: 2 }], 'a', 1],
    ['ignores another thread', [text(1, 'a'), { ...text(2, 'b'), sessionId: 'thread-2' }], 'a', 1],
    ['takes a frame that names no thread for the open one', [{ researchRunId: 'run-1', sequence: 1, delta: 'a' }], 'a', 1],
  ])('%s', (_name, frames, content, sequence) => {
    const streamed = play(frames)
    expect(streamed?.content ?? null).toBe(content)
    expect(streamed?.sequence ?? null).toBe(sequence)
  })

  it('changes nothing without an open thread', () => {
    expect(play([text(1, 'a')], null)).toBeNull()
  })

  it('answers the same value when nothing changed, so callers can tell', () => {
    const applied = createAppliedDeltaSequences()
    const streamed = applyAssistantDelta(null, text(1, 'a'), 'thread-1', applied)
    expect(applyAssistantDelta(streamed, text(1, 'a'), 'thread-1', applied)).toBe(streamed)
  })

  it('keeps the final message id while the same run streams on', () => {
    const applied = createAppliedDeltaSequences()
    const streamed = { ...applyAssistantDelta(null, text(1, 'a'), 'thread-1', applied)!, assistantMessageId: 'msg-9' }
    expect(applyAssistantDelta(streamed, text(2, 'b'), 'thread-1', applied)).toMatchObject({ content: 'ab', assistantMessageId: 'msg-9' })
  })
})
