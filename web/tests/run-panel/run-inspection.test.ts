// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import { changesFailure, useRunChanges } from '../../app/composables/execution/useRunChanges'
import { timelineFailure, useRunDebug } from '../../app/composables/execution/useRunDebug'
import { useReferenceService } from '../support/devservice'
import { closeRunClients, eventually, openWindowSignedIn, requestsTo, runIn, seedProject, seedTaskRuns, taskRun } from '../runs/run-harness'

const service = useReferenceService()

beforeEach(async () => {
  await seedProject(service)
  await seedTaskRuns(service, taskRun('tr-1'), taskRun('tr-2'))
  await service.fixture('run-changes', {
    runId: 'tr-1',
    changes: { available: true, source: 'final', files: [{ path: 'src/a.ts', status: 'modified', byAgent: true }, { path: 'b.md', status: 'added' }], notes: [{ noteId: 'n1', title: 'Plan', kind: 'note', version: 3, action: 'created' }] },
    diffs: { 'src/a.ts': '@@ -1 +1 @@\n-a\n+b\n' },
  })
})
afterEach(closeRunClients)

describe('changed files of a run', () => {
  it('fetches each diff once, reports the count, and clears the cached diffs when the list is loaded again', async () => {
    await openWindowSignedIn(service)
    const counts: Array<number | null> = []
    const changes = runIn(() => useRunChanges('tr-1', count => counts.push(count)))
    await eventually(() => changes.list.value !== null, 'the change list')
    expect(changes.list.value!.files.map(file => file.path)).toEqual(['src/a.ts', 'b.md'])
    await Promise.all([changes.loadDiff('src/a.ts'), changes.loadDiff('src/a.ts')])
    await changes.loadDiff('src/a.ts')
    expect(changes.diffs.value.get('src/a.ts')).toEqual({ state: 'loaded', diff: '@@ -1 +1 @@\n-a\n+b\n' })
    expect(await requestsTo(service, 'GET', '/changes/diff')).toHaveLength(1)
    await changes.load()
    expect(changes.diffs.value.size).toBe(0)
    await changes.loadDiff('src/a.ts')
    expect(await requestsTo(service, 'GET', '/changes/diff')).toHaveLength(2)
    expect(counts).toEqual([3, 3])
  })

  it('shows a refused diff in place and keeps the list; a failed reload keeps the list too', async () => {
    await openWindowSignedIn(service)
    const changes = runIn(() => useRunChanges('tr-1'))
    await eventually(() => changes.list.value !== null, 'the change list')
    await service.fixture('fail', { status: 500, path: '/api/v1/task-executions/tr-1/changes/diff', body: {}, count: 2 })
    await changes.loadDiff('b.md')
    expect(changes.diffs.value.get('b.md')).toMatchObject({ state: 'failed' })
    await service.fixture('fail', { status: 500, path: '/api/v1/task-executions/tr-1/changes', body: {}, count: 2 })
    await changes.load()
    expect(changes.error.value).toBeTruthy()
    expect(changes.list.value!.files).toHaveLength(2)
  })

  it('loads the list of another run when the run changes, and an empty one reports no count', async () => {
    await openWindowSignedIn(service)
    const runId = ref('tr-1')
    const counts: Array<number | null> = []
    const changes = runIn(() => useRunChanges(runId, count => counts.push(count)))
    await eventually(() => changes.list.value !== null, 'the first change list')
    runId.value = 'tr-2'
    await nextTick()
    await eventually(() => changes.list.value?.files.length === 0, 'the second change list')
    expect(counts).toEqual([3, null])
  })

  it('names the fixed sentence when the service gives none', async () => {
    expect(changesFailure).toBe('Changed files could not be loaded')
  })
})

describe('the timeline of a run', () => {
  it('loads the debug record, and keeps it when a refresh fails, with the service\'s sentence', async () => {
    await service.fixture('run-debug', { runId: 'tr-1', record: { startedAt: '2026-03-01T10:00:00Z', eventCount: 5, phases: [] } })
    await openWindowSignedIn(service)
    const debug = runIn(() => useRunDebug('tr-1'))
    await eventually(() => debug.record.value !== null, 'the debug record')
    expect(debug.record.value).toMatchObject({ eventCount: 5 })
    await service.fixture('fail', { status: 503, path: '/api/v1/task-executions/tr-1/debug', body: { error: 'Service unavailable' }, count: 2 })
    await debug.load()
    expect(debug.error.value).toBe('Service unavailable')
    expect(debug.record.value).toMatchObject({ eventCount: 5 })
  })

  it('shows a missing run as the service says it', async () => {
    await openWindowSignedIn(service)
    const debug = runIn(() => useRunDebug('tr-gone'))
    await eventually(() => debug.error.value !== null, 'the failure')
    expect(debug.error.value).toMatch(/Task execution not found/)
    expect(debug.error.value).not.toBe(timelineFailure)
  })
})
