import { describe, expect, it } from 'vitest'
import { applyMessageEvent, mergeFetchedMessages } from '../../app/utils/research/message-events'
import { mergeResearchEvents, researchEventKey } from '../../app/utils/research/research-events'
import type { StoredResearchMessage } from '../../app/utils/research/types'

const message = (id: string, content = id, role = 'user'): StoredResearchMessage => ({ id, role, content, timestamp: '2026-03-01T10:00:00Z' })
const held = [message('m1'), message('m2', 'answer', 'assistant')]

describe('a live message event', () => {
  it.each<[string, unknown, string[]]>([
    ['appends a new message', { ...message('m3'), sessionId: 'T' }, ['m1:m1', 'm2:answer', 'm3:m3']],
    ['replaces a message in place', { ...message('m1', 'edited'), sessionId: 'T' }, ['m1:edited', 'm2:answer']],
    ['deletes by id', { operation: 'delete', id: 'm1', sessionId: 'T' }, ['m2:answer']],
    ['deletes by messageId', { operation: 'delete', messageId: 'm2', sessionId: 'T' }, ['m1:m1']],
    ['ignores another thread', { ...message('m3'), sessionId: 'other' }, ['m1:m1', 'm2:answer']],
    ['ignores a message without a thread', message('m3'), ['m1:m1', 'm2:answer']],
    ['ignores a system message', { ...message('m3', 'x', 'system'), sessionId: 'T' }, ['m1:m1', 'm2:answer']],
    ['ignores content that is not text', { ...message('m3'), content: 5, sessionId: 'T' }, ['m1:m1', 'm2:answer']],
    ['ignores a message without time', { id: 'm3', role: 'user', content: 'x', sessionId: 'T' }, ['m1:m1', 'm2:answer']],
  ])('%s', (_name, event, after) => {
    expect(applyMessageEvent(held, event, 'T').map(entry => `${entry.id}:${entry.content}`)).toEqual(after)
  })

  it('keeps only the fields of a stored message', () => {
    const [applied] = applyMessageEvent([], { ...message('m1'), sessionId: 'T', attachments: [], extra: 1, feedback: 'up' }, 'T')
    expect(applied).toEqual({ ...message('m1'), attachments: [], feedback: 'up' })
  })

  it('merges a fetched page: same ids in place, new ones appended', () => {
    const merged = mergeFetchedMessages(held, [message('m2', 'stored'), message('m4')])
    expect(merged.map(entry => `${entry.id}:${entry.content}`)).toEqual(['m1:m1', 'm2:stored', 'm4:m4'])
  })
})

describe('research events merged', () => {
  it('keeps the highest sequence per key, a later one on a tie, in sequence order', () => {
    const merged = mergeResearchEvents(
      [{ id: 'e1', sequence: 4, type: 'a' }, { id: 'e2', sequence: 2, type: 'b' }],
      [{ id: 'e1', sequence: 6, type: 'a2' }, { id: 'e2', sequence: 2, type: 'b2' }, { id: 'e3', sequence: 1, type: 'c' }],
      [{ id: 'e1', sequence: 5, type: 'late' }],
    )
    expect(merged.map(event => `${event.id}:${event.sequence}:${event.type}`)).toEqual(['e3:1:c', 'e2:2:b2', 'e1:6:a2'])
  })

  it('keys an event without id by thread, run and sequence', () => {
    expect(researchEventKey({ sessionId: 'T', researchRunId: 'R', sequence: 3, type: 'x' })).toBe('T:R:3')
  })
})
