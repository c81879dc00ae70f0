import { describe, expect, it } from 'vitest'
import {
  createPendingEventBuffer, isDeliveredToThread, isHeldWhilePending,
} from '../../app/utils/research/session-event-filter'
import type { ResearchServiceEvent } from '../../app/utils/research/types'

const event = (type: string, scope: Record<string, string> | undefined, data: Record<string, unknown> = {}, id = '1'): ResearchServiceEvent =>
  ({ id, type, scope, data })

describe('delivery to a known thread', () => {
  const T = 'thread-1'
  const P = 'project-1'
  it.each<[string, ResearchServiceEvent, string | null, boolean]>([
    ['agent-status of the thread', event('agent-status', { sessionId: T, projectId: P }, { sessionId: T }), P, true],
    ['agent-status naming the thread in data only', event('agent-status', undefined, { sessionId: T }), P, true],
    ['agent-status of another thread in scope', event('agent-status', { sessionId: 'other' }, {}), P, false],
    ['agent-status of another thread in data', event('agent-status', { sessionId: T }, { sessionId: 'other' }), P, false],
    ['agent-status of another project', event('agent-status', { sessionId: T, projectId: 'p2' }, {}), P, false],
    ['agent-status of another project in data', event('agent-status', { sessionId: T }, { projectId: 'p2' }), P, false],
    ['message with both threads', event('message', { sessionId: T }, { sessionId: T }), P, true],
    ['message whose scope names no thread', event('message', undefined, { sessionId: T }), P, false],
    ['message whose data names no thread', event('message', { sessionId: T }, {}), P, false],
    ['delta with both threads', event('research-assistant-delta', { sessionId: T }, { sessionId: T }), null, true],
    ['delta with the data thread only', event('research-assistant-delta', undefined, { sessionId: T }), null, false],
    ['tool call without the scope thread', event('research-tool-call', undefined, { sessionId: T }), P, false],
    ['voice dialog event of the thread', event('voice-dialog-event', { sessionId: T }, { sessionId: T }), P, true],
    ['task-execution with thread and project twice', event('task-execution', { sessionId: T, projectId: P }, { sessionId: T, projectId: P }), P, true],
    ['task-execution without a panel project', event('task-execution', { sessionId: T, projectId: P }, { sessionId: T, projectId: P }), null, false],
    ['task-execution without the data project', event('task-execution', { sessionId: T, projectId: P }, { sessionId: T }), P, false],
    ['draft thread: an event of a project about another thread', event('agent-status', { projectId: P }, { sessionId: T }), null, false],
    ['draft thread: an event of a project scoped to the thread', event('agent-status', { sessionId: T, projectId: P }, {}), null, true],
    ['draft thread: an event naming no project', event('agent-status', undefined, { sessionId: T }), null, true],
    ['an event naming nothing', event('research-event', undefined, {}), P, true],
  ])('%s', (_name, candidate, projectId, delivered) => {
    expect(isDeliveredToThread(candidate, { sessionId: T, projectId })).toBe(delivered)
  })

  it('delivers nothing while no thread is known', () => {
    expect(isDeliveredToThread(event('agent-status', undefined, {}), { sessionId: null, projectId: null })).toBe(false)
  })
})

describe('events held while a first message is sent', () => {
  it.each<[string, ResearchServiceEvent, string | null, boolean]>([
    ['agent-status naming a thread in scope', event('agent-status', { sessionId: 'new' }), null, true],
    ['a message naming its thread in data', event('message', undefined, { sessionId: 'new' }), null, true],
    ['thread:open', event('thread:open', { sessionId: 'new' }), null, true],
    ['an event that names no thread', event('research-assistant-delta', undefined, {}), null, false],
    ['a type that is not held', event('research-event', { sessionId: 'new' }), null, false],
    ['error events are not held', event('error', { sessionId: 'new' }), null, false],
    ['an event of the panel project', event('agent-status', { sessionId: 'new', projectId: 'p1' }), 'p1', true],
    ['an event naming the project in data only', event('agent-status', { sessionId: 'new' }, { projectId: 'p1' }), 'p1', true],
    ['an event of another project', event('agent-status', { sessionId: 'new', projectId: 'p2' }), 'p1', false],
    ['an event naming no project in a project panel', event('agent-status', { sessionId: 'new' }), 'p1', false],
  ])('%s', (_name, candidate, projectId, held) => {
    expect(isHeldWhilePending(candidate, projectId)).toBe(held)
  })

  it('keeps every message in order but only the latest agent-status, per thread', () => {
    const messages = createPendingEventBuffer('message')
    const statuses = createPendingEventBuffer('agent-status')
    for (const id of ['1', '2', '3']) {
      messages.hold(event('message', { sessionId: 'A' }, {}, id))
      statuses.hold(event('agent-status', { sessionId: 'A' }, {}, id))
    }
    messages.hold(event('message', { sessionId: 'B' }, {}, '4'))
    expect(messages.release('A').map(entry => entry.id)).toEqual(['1', '2', '3'])
    expect(statuses.release('A').map(entry => entry.id)).toEqual(['3'])
    expect(messages.release('B')).toEqual([])
  })

  it('forgets everything when cleared', () => {
    const buffer = createPendingEventBuffer('message')
    buffer.hold(event('message', { sessionId: 'A' }))
    buffer.clear()
    expect(buffer.release('A')).toEqual([])
  })
})
