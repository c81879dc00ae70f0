import { describe, expect, it } from 'vitest'
import { hasEnded, runIdOf, taskRunHasEnded } from '../../app/utils/activity/run-outcome'

describe('when followed work has ended', () => {
  it.each([
    ['completed', true, true],
    ['failed', true, false],
    ['stopped', true, false],
    ['cancelled', true, true],
    ['canceled', true, true],
    ['succeeded', false, true],
    ['running', false, false],
    ['queued', false, false],
    ['paused', false, false],
    ['Completed', false, false],
  ])('status "%s": threads and roadmap runs %s, task runs %s', (status, threadOrRoadmap, taskRun) => {
    expect(hasEnded({ status })).toBe(threadOrRoadmap)
    expect(taskRunHasEnded({ status })).toBe(taskRun)
  })

  it.each([['no status', {}], ['a status that is not text', { status: 1 }], ['no record', null]])('%s has not ended', (_case, record) => {
    expect(hasEnded(record)).toBe(false)
    expect(taskRunHasEnded(record)).toBe(false)
  })
})

describe('the id of a run', () => {
  it.each<[string, unknown, string | null, string | null]>([
    ['its id first', { id: 'a', runId: 'b' }, 'c', 'a'],
    ['else its runId', { runId: 'b' }, 'c', 'b'],
    ['else the one already known', { id: '' }, 'c', 'c'],
    ['a numeric id as text', { id: 42 }, null, '42'],
    ['none at all', {}, null, null],
  ])('is %s', (_case, run, known, expected) => {
    expect(runIdOf(run, known)).toBe(expected)
  })
})
