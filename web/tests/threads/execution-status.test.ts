import { describe, expect, it } from 'vitest'
import {
  executionStatusOf, executionStatusSentence, isNewerExecutionStatus, isShownExecutionStatus,
} from '../../app/utils/research/execution-status'
import type { AgentExecutionStatus } from '../../app/utils/research/types'

const at = (second: number) => `2026-03-01T10:00:${String(second).padStart(2, '0')}.000Z`
const status = (fields: Partial<AgentExecutionStatus>): AgentExecutionStatus => ({ phase: 'waiting', executionId: 'exec-1', timestamp: at(10), ...fields })

describe('which model-call status replaces the held one', () => {
  it.each<[string, AgentExecutionStatus, AgentExecutionStatus | null, boolean]>([
    ['anything when nothing is held', status({ executionId: 'exec-9', timestamp: at(1) }), null, true],
    ['the same execution at a later time', status({ phase: 'generating', timestamp: at(11) }), status({}), true],
    ['the same execution at the same time', status({ phase: 'generating' }), status({}), true],
    ['not the same execution at an earlier time', status({ phase: 'generating', timestamp: at(9) }), status({}), false],
    ['a new sending of another execution', status({ phase: 'sending', executionId: 'exec-2', timestamp: at(12) }), status({}), true],
    ['not a new sending from before the held one', status({ phase: 'sending', executionId: 'exec-2', timestamp: at(9) }), status({}), false],
    ['not another execution in any other phase', status({ phase: 'generating', executionId: 'exec-2', timestamp: at(30) }), status({}), false],
  ])('%s', (_name, candidate, held, newer) => {
    expect(isNewerExecutionStatus(candidate, held)).toBe(newer)
  })
})

describe('the sentence of a model-call status', () => {
  it.each<[AgentExecutionStatus['phase'], number | undefined, string, boolean]>([
    ['sending', 1, 'Sending…', true],
    ['sending', 2, 'Sending… · try 2', true],
    ['waiting', undefined, 'Thinking…', true],
    ['waiting', 3, 'Thinking… · try 3', true],
    ['generating', 1, 'Writing…', true],
    ['generating', 4, 'Writing… · try 4', true],
    ['retrying', 2, 'The model did not answer; trying again (try 2)', true],
    ['completed', 2, 'Done', false],
    ['failed', 2, 'Failed', true],
    ['cancelled', 1, 'Stopped', false],
  ])('%s, attempt %s: "%s"', (phase, attempt, sentence, shown) => {
    const value = status({ phase, attempt })
    expect(executionStatusSentence(value)).toBe(sentence)
    expect(isShownExecutionStatus(value)).toBe(shown)
  })

  it('is no status for an unknown phase', () => {
    expect(executionStatusOf({ phase: 'dreaming' })).toBeNull()
    expect(executionStatusOf({ phase: 'waiting' })).toEqual({ phase: 'waiting' })
  })
})
