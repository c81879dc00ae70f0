import { afterEach, describe, expect, it } from 'vitest'
import { useResearchRunStatusCache } from '../../app/composables/research/useResearchRunStatusCache'
import { runStatusCacheKey } from '../../app/utils/research/run-status-cache'

const now = 1_800_000_000_000
const key = runStatusCacheKey('project/1', 'thread 1')

afterEach(() => window.sessionStorage.clear())

function stored(value: unknown): void {
  window.sessionStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value))
}

describe('the run-state cache of a thread', () => {
  it('names project and thread, encoded, with "draft" and "new" when absent', () => {
    expect(key).toBe('project-research-run-status:project%2F1:thread%201')
    expect(runStatusCacheKey(null, null)).toBe('project-research-run-status:draft:new')
  })

  it.each<[string, unknown, string | null]>([
    ['59 s old', { status: 'execution', message: 'Writing…', updatedAt: now - 59_000 }, 'Writing…'],
    ['exactly 60 s old', { status: 'execution', message: 'Writing…', updatedAt: now - 60_000 }, 'Writing…'],
    ['61 s old', { status: 'execution', message: 'Writing…', updatedAt: now - 61_000 }, null],
    ['from the future', { status: 'execution', message: 'Writing…', updatedAt: now + 1 }, null],
    ['without a message', { status: 'execution', updatedAt: now - 1000 }, 'Research agent is working'],
    ['with a message that is not text', { status: 'execution', message: 7, updatedAt: now - 1000 }, null],
    ['with another status', { status: 'idle', message: 'x', updatedAt: now - 1000 }, null],
    ['with a text time', { status: 'execution', message: 'x', updatedAt: String(now) }, null],
    ['that is not JSON', '{broken', null],
  ])('an entry %s', (_name, value, message) => {
    stored(value)
    const cache = useResearchRunStatusCache('project/1', 'thread 1', () => now)
    expect(cache.restore()?.message ?? null).toBe(message)
    expect(window.sessionStorage.getItem(key) !== null).toBe(message !== null)
  })

  it('saves with the time and execution id, and clears', () => {
    const cache = useResearchRunStatusCache('project/1', 'thread 1', () => now)
    cache.save('Thinking…', 'run-4')
    expect(JSON.parse(window.sessionStorage.getItem(key)!)).toEqual({ status: 'execution', message: 'Thinking…', updatedAt: now, executionId: 'run-4' })
    cache.clear()
    expect(window.sessionStorage.getItem(key)).toBeNull()
  })
})
