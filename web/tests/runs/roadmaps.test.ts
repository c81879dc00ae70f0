// @vitest-environment-options {"url": "http://localhost:3999/"}
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useRoadmapEditor } from '../../app/composables/execution/useRoadmapEditor'
import { useRoadmapExecutionClient } from '../../app/composables/execution/useRoadmapExecutionClient'
import { useThreadRuns } from '../../app/composables/execution/useThreadRuns'
import { useProjectRoadmapsStore } from '../../app/stores/project-roadmaps'
import { readCanonicalContext } from '../../app/utils/activity/canonical-refresh'
import { emptyBudgetFields } from '../../app/utils/budget-field-helpers'
import { launchFallbacks, launchRequest } from '../../app/utils/execution/launch-body'
import { roadmapRunHelpers, roadmapTaskList, type RoadmapExecution } from '../../app/utils/execution/roadmap-run'
import { installServiceApi, serviceApi } from '../../app/utils/service-api'
import { useReferenceService } from '../support/devservice'
import { closeRunClients, eventually, openWindowSignedIn, requestsTo, runIn, seedProject, sleep, soloProject, untilSubscribed } from './run-harness'

const service = useReferenceService()

beforeEach(() => seedProject(service))
afterEach(closeRunClients)

const seedRoadmap = (fields: Record<string, unknown> = {}) => service.fixture('runs', {
  roadmaps: [{ id: 'rm-1', projectId: soloProject, status: 'running', state: 'running', targetType: 'milestone', targetId: 'ms-1', eventCount: 3, ...fields }],
})

async function openClient(fields: Record<string, unknown> = {}) {
  await seedRoadmap(fields)
  await openWindowSignedIn(service)
  const client = runIn(() => useRoadmapExecutionClient({ projectId: soloProject, targetType: 'milestone', targetId: 'ms-1', runId: 'rm-1' }))
  await eventually(() => client.snapshot.value?.id === 'rm-1' && !client.loading.value, 'the roadmap')
  await untilSubscribed(service, ['roadmap-execution'])
  return client
}

describe('a roadmap run followed live', () => {
  it('merges 4 after 3, and reads again after 4 when 6 arrives', async () => {
    const client = await openClient()
    expect(client.events.value.map(event => event.sequence)).toEqual([1, 2, 3])
    await service.fixture('requests', undefined, 'DELETE')
    await service.fixture('roadmap-updates', {
      runId: 'rm-1',
      updates: [
        { sequence: 4, delta: { currentPosition: 1, currentTaskTitle: 'Second' }, status: 'running', eventId: 'e4', eventType: 'roadmap.advanced', store: true },
        { sequence: 6, delta: { currentPosition: 2 }, eventId: 'e6', eventType: 'roadmap.advanced', store: true },
      ],
    })
    await eventually(() => client.snapshot.value?.currentTaskTitle === 'Second', 'the merged update')
    await eventually(async () => (await requestsTo(service, 'GET', '/events')).length > 0, 'the refresh after the gap')
    expect((await requestsTo(service, 'GET', '/events')).map(request => request.query)).toEqual([{ afterSequence: '4', limit: '100' }])
    await eventually(() => client.events.value.some(event => event.sequence === 6), 'event 6 read again')
    expect(client.events.value.map(event => event.sequence)).toEqual([1, 2, 3, 4, 6])
  })

  it('ignores updates of a completed roadmap', async () => {
    const client = await openClient({ status: 'completed', state: 'done' })
    await service.fixture('requests', undefined, 'DELETE')
    await service.fixture('roadmap-updates', { runId: 'rm-1', updates: [{ sequence: 4, delta: { name: 'Changed' } }, { sequence: 9 }] })
    await sleep(400)
    expect([client.snapshot.value?.name, client.events.value.length]).toEqual(['rm-1', 3])
    expect(await service.requests()).toEqual([])
  })

  it('stops paging when a cursor does not move on, keeping what it read and saying so', async () => {
    const client = await openClient()
    await service.fixture('roadmap-event-cursors', { runId: 'rm-1', nextCursors: [5, 3, 5, 3] })
    await client.refresh()
    expect(client.error.value).toBe('Unable to refresh roadmap execution.')
    expect(client.events.value.map(event => event.sequence)).toEqual([1, 2, 3])
    const pages = (await requestsTo(service, 'GET', '/events')).map(request => request.query.afterSequence)
    expect(pages.slice(-2)).toEqual(['3', '5'])
  })

  it('stops the background reading of a roadmap at a cursor that goes back', async () => {
    await seedRoadmap()
    await openWindowSignedIn(service)
    await service.fixture('roadmap-event-cursors', { runId: 'rm-1', nextCursors: [5, 3, 5, 3, 5, 3] })
    await readCanonicalContext(serviceApi().api, { profileId: 'p', projectId: soloProject, kind: 'roadmap', runId: 'rm-1' })
    expect((await requestsTo(service, 'GET', '/events')).map(request => request.query.afterSequence)).toEqual(['0', '5'])
  })

  it('launches with only a name, sending neither budget', async () => {
    const client = await openClient()
    await service.fixture('plan', { projectId: soloProject, milestones: [{ title: 'Beta' }] })
    const body = launchRequest('  Night run  ', emptyBudgetFields(), emptyBudgetFields())
    expect(body).toEqual({ name: 'Night run' })
    await client.launch(body!)
    const posts = await requestsTo(service, 'POST', '/roadmap-executions')
    expect(posts.map(request => request.body)).toEqual([{ targetType: 'milestone', targetId: 'ms-1', name: 'Night run' }])
    expect(client.error.value).toBe('Invalid request: The milestone ms-1 does not exist.')
  })
})

describe('the roadmaps of a project', () => {
  it('answers two changes at 1 s and 2 s after a load with exactly one more load, at 4 s', async () => {
    await seedRoadmap()
    await openWindowSignedIn(service)
    const installed = serviceApi()
    const loads: number[] = []
    installServiceApi({
      ...installed,
      api: ((path: string, options?: unknown) => {
        if (path.endsWith('/roadmap-executions')) loads.push(Date.now())
        return (installed.api as (path: string, options?: unknown) => Promise<unknown>)(path, options)
      }) as typeof installed.api,
    })
    const store = runIn(() => useProjectRoadmapsStore())
    const release = store.acquire(soloProject)
    await eventually(() => store.roadmaps.length === 1, 'the first load')
    await untilSubscribed(service, ['roadmap-execution'])
    const first = loads[0]!
    for (const at of [1000, 2000]) {
      await sleep(at - (Date.now() - first))
      await service.fixture('emit', { type: 'roadmap-execution', userId: 'user-demo', data: { projectId: soloProject, runId: 'rm-1' } })
    }
    await sleep(4600 - (Date.now() - first))
    expect(loads.length).toBe(2)
    expect(loads[1]! - first).toBeGreaterThanOrEqual(3990)
    release()
  }, 10_000)
})

describe('the tasks of a roadmap', () => {
  const scope = ['a', 'b', 'c', 'd', 'e'].map(taskId => ({ taskId, title: taskId.toUpperCase(), childRunId: null }))
  it('lets a roadmap running at position 2 of 5 change only the tasks after it', () => {
    const run: RoadmapExecution = { id: 'r', status: 'running', currentPosition: 2, taskScope: scope }
    expect(roadmapTaskList(run).map(task => [task.taskId, task.phase, task.changeable])).toEqual([
      ['a', 'done', false], ['b', 'done', false], ['c', 'current', false], ['d', 'next', true], ['e', 'next', true],
    ])
  })

  it('marks the incomplete tasks of a completed roadmap and lets none of a failed one change', () => {
    const completed: RoadmapExecution = {
      id: 'r', status: 'completed', currentPosition: 4, taskScope: scope.map((task, index) => ({ ...task, childRunId: `run-${index}` })),
      decisions: [{ action: 'mark_incomplete', evidence: [{ taskId: 'b' }] }, { action: 'mark_incomplete', childRunId: 'run-3' }],
    }
    expect(roadmapTaskList(completed).map(task => task.phase)).toEqual(['done', 'incomplete', 'done', 'incomplete', 'done'])
    expect(roadmapTaskList({ ...completed, status: 'failed' }).some(task => task.changeable)).toBe(false)
  })

  it('falls back to the project\'s budgets over the defaults, "none" meaning not limited', () => {
    expect(launchFallbacks([
      { key: 'budget_roadmap_cost_usd', value: '40' }, { key: 'budget_run_model_calls', value: 'none' }, { key: 'budget_run_cost_usd', value: '' },
    ])).toEqual({
      roadmap: { costUsd: 40, activeMinutes: 360, modelCalls: 1000 },
      run: { costUsd: 5, activeMinutes: 60, modelCalls: null },
    })
    expect(launchRequest('x'.repeat(121), emptyBudgetFields(), emptyBudgetFields())).toBeNull()
    expect(launchRequest('', { ...emptyBudgetFields(), modelCalls: 'none' }, { ...emptyBudgetFields(), costUsd: '2.5' }))
      .toEqual({ budget: { modelCalls: null }, runBudget: { costUsd: 2.5 } })
  })
})

describe('how a roadmap reads', () => {
  beforeEach(() => setActivePinia(createPinia()))
  const t = (key: string, parameters?: Record<string, unknown>) => `${key.replace('execution.roadmap.', '')}${parameters ? JSON.stringify(parameters) : ''}`
  const where = (at: number, total: number) => `where${JSON.stringify({ at, total })}`
  const cases: Array<[Partial<RoadmapExecution>, unknown, string]> = [
    [{ state: 'queued', taskCount: 0 }, null, 'waitingForTasks'],
    [{ state: 'running', taskCount: 5, currentPosition: 2, currentTaskTitle: 'Docs' }, null, `workingOnTitle${JSON.stringify({ where: where(3, 5), title: 'Docs' })}`],
    [{ state: 'waiting', taskCount: 5, currentPosition: 9 }, { spentLimit: 'costUsd' }, `budgetSpentAt${JSON.stringify({ where: where(5, 5) })}`],
    [{ state: 'waiting', waitingReason: 'paused', taskCount: 1 }, null, `pausedAt${JSON.stringify({ where: where(1, 1) })}`],
    [{ state: 'done', taskCount: 4, incompleteCount: 1 }, null, 'doneIncomplete{"n":1,"total":4}'],
    [{ state: 'other', step: 'checking_budget' }, null, 'checking budget'],
  ]
  it('says where it is', () => {
    for (const [run, budget, sentence] of cases) {
      expect(roadmapRunHelpers.roadmapSentence({ id: 'r', ...run }, budget as never, t), JSON.stringify(run)).toBe(sentence)
    }
  })

  it('heads with the spent limit, else the fullest line, else the cost', () => {
    const limits = { costUsd: 10, activeMinutes: 100, modelCalls: 10 }
    expect(roadmapRunHelpers.headlineBudgetLine({ limits, spent: { costUsd: 9, activeMinutes: 10, modelCalls: 1 }, spentLimit: 'modelCalls' })?.field).toBe('modelCalls')
    expect(roadmapRunHelpers.headlineBudgetLine({ limits, spent: { costUsd: 2, activeMinutes: 90, modelCalls: 9 } })?.field).toBe('activeMinutes')
    expect(roadmapRunHelpers.headlineBudgetLine({ limits: {}, spent: {} })?.field).toBe('costUsd')
    expect(roadmapRunHelpers.headlineBudgetLine(null)).toBeNull()
  })
})

describe('the runs of a thread and editing a roadmap', () => {
  it('starts a run from the thread with the thread as its origin and lists it with the earlier ones, newest first', async () => {
    await service.fixture('runs', { roadmaps: [{ id: 'rm-old', projectId: soloProject, originSessionId: 'thread-a', createdAt: '2026-01-01T00:00:00.000Z' }] })
    const plan = await service.fixture('plan', { projectId: soloProject, tasks: [{ title: 'Write docs' }] })
    await openWindowSignedIn(service)
    const runs = runIn(() => useThreadRuns(soloProject, 'thread-a'))
    await eventually(() => runs.runs.value.length === 1, 'the earlier run')
    expect(await runs.start({ targetType: 'task', targetId: plan.tasks[0].id }, { name: 'Docs' })).toBe(true)
    await eventually(() => runs.runs.value.length === 2, 'the started run')
    expect(runs.runs.value.map(run => [run.name, run.originSessionId])).toEqual([['Docs', 'thread-a'], ['rm-old', 'thread-a']])
    expect(await runs.start({ targetType: 'task', targetId: 'missing' })).toBe(false)
    expect(runs.error.value).toBe('Invalid request: The task missing does not exist.')
  })

  it('refuses to move a task a running roadmap already works on, saying the service\'s reason', async () => {
    await seedRoadmap({ currentPosition: 0, taskScope: [{ taskId: 'a', title: 'A', childRunId: 'run-a' }, { taskId: 'b', title: 'B', childRunId: null }] })
    await openWindowSignedIn(service)
    const editor = runIn(() => useRoadmapEditor(soloProject))
    expect(await editor.edit('rm-1', { action: 'remove', taskId: 'a' })).toBeUndefined()
    expect(editor.error.value).toBe('The task a can no longer be changed.')
    const changed = await editor.edit('rm-1', { action: 'remove', taskId: 'b' })
    expect((changed?.taskScope as unknown[]).length).toBe(1)
    expect([editor.busy.value, editor.error.value]).toEqual([false, null])
  })
})
