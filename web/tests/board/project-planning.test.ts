import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { useProjectPlanningStore } from '../../app/stores/project-planning'
import { useReferenceService } from '../support/devservice'
import { closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, signInActive } from '../realtime/harness'

const service = useReferenceService()
const projectId = 'project-demo-personal'

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service)])
  await signInActive(service)
  await service.fixture('plan', {
    projectId,
    specifications: [
      { id: 'spec-a', title: 'Search', phases: [{ id: 'ms-b', title: 'Second', order: 2 }, { id: 'ms-a', title: 'First', order: 1 }] },
      { id: 'spec-b', title: 'Export', phases: [{ id: 'ms-c', title: 'Third', order: 3 }] },
    ],
  })
})
afterEach(() => closeWindow())

async function listening(type: string) {
  await eventually(() => useServiceEventStream().isConnected.value, 'the channel')
  await eventually(async () => {
    const log = await realtimeLog(service)
    return log.subscriptions.some(entry => entry.types.includes(type)) || log.connects.some(entry => entry.eventTypes?.includes(type))
  }, `the ${type} subscription`)
}

const usage = (totalTokens: number) => ({ tasks: { t1: { totalTokens, costUsd: null } }, milestones: {}, specifications: {} })

describe('the plan of the board\'s project', () => {
  it('reads the milestones of every specification, ordered', async () => {
    const store = useProjectPlanningStore()
    await store.fetch(projectId)
    expect(store.specifications.map(specification => specification.id)).toEqual(expect.arrayContaining(['spec-a', 'spec-b']))
    const ours = store.milestones.filter(milestone => ['ms-a', 'ms-b', 'ms-c'].includes(milestone.id))
    expect(ours.map(milestone => milestone.title)).toEqual(['First', 'Second', 'Third'])
    expect(store.loading).toBe(false)
  })

  it('reads only the milestones of the given specification', async () => {
    const store = useProjectPlanningStore()
    await store.fetch(projectId, 'spec-b')
    expect(store.milestones.map(milestone => milestone.id)).toEqual(['ms-c'])
  })

  it('ignores a usage update older than one already applied', { timeout: 20_000 }, async () => {
    const store = useProjectPlanningStore()
    await store.fetch(projectId)
    await listening('execution:queue')
    await emitEvent(service, 'execution:queue', { projectId, kind: 'usage-updated', version: 5, roadmapSummary: usage(500) })
    await eventually(() => store.usageSummaries?.tasks.t1?.totalTokens === 500, 'version 5')
    await emitEvent(service, 'execution:queue', { projectId, kind: 'usage-updated', version: 4, roadmapSummary: usage(400) })
    await emitEvent(service, 'execution:queue', { projectId: 'project-elsewhere', kind: 'usage-updated', version: 9, roadmapSummary: usage(900) })
    await emitEvent(service, 'execution:queue', { projectId, kind: 'usage-updated', version: 6, roadmapSummary: usage(600) })
    await eventually(() => store.usageSummaries?.tasks.t1?.totalTokens === 600, 'version 6')
  })

  it('applies milestone changes of its own project and ignores another project\'s', { timeout: 20_000 }, async () => {
    const store = useProjectPlanningStore()
    await store.fetch(projectId, 'spec-a')
    await listening('entity:updated')
    await emitEvent(service, 'entity:updated', { projectId: 'project-elsewhere', entityType: 'milestone', entityId: 'ms-z', entity: { id: 'ms-z', title: 'Far', order: 0 } })
    await emitEvent(service, 'entity:updated', { projectId, entityType: 'milestone', entityId: 'ms-b', operation: 'deleted' })
    await emitEvent(service, 'entity:updated', { projectId, entityType: 'milestone', entityId: 'ms-0', entity: { id: 'ms-0', title: 'Zeroth', order: 0 } })
    await eventually(() => store.milestones.map(milestone => milestone.id).join() === 'ms-0,ms-a', 'the changes in order')
  })

  it('reads the execution progress once after a burst of queue updates about tasks', { timeout: 20_000 }, async () => {
    const store = useProjectPlanningStore()
    await store.fetch(projectId)
    await listening('execution:queue')
    const reads = async () => (await service.requests()).filter(request => request.path === `/api/v1/projects/${projectId}/execution-progress`).length
    const before = await reads()
    await emitEvent(service, 'execution:queue', { projectId, kind: 'update', item: { taskId: 't1' } }, { count: 4 })
    await emitEvent(service, 'execution:queue', { projectId, kind: 'update', item: { runId: 'no-task' } })
    await eventually(async () => (await reads()) === before + 1, 'one read')
    await new Promise(resolve => setTimeout(resolve, 300))
    expect(await reads()).toBe(before + 1)
  })
})
