// @vitest-environment-options {"url": "http://localhost:3999/"}
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { watch } from 'vue'
import { useProjectPlanClient } from '../../app/composables/useProjectPlanClient'
import { useReferenceService } from '../support/devservice'
import { closeRunClients, eventually, openWindowSignedIn, requestsTo, runIn, seedProject, sleep, soloProject } from '../runs/run-harness'

const service = useReferenceService()

beforeEach(async () => {
  setActivePinia(createPinia())
  await seedProject(service)
  await service.fixture('plan', {
    projectId: soloProject,
    specifications: [{ id: 'spec-1', title: 'Search', phases: [{ id: 'ms-1', title: 'Index', steps: [{ id: 'step-1', title: 'Index titles', status: 'todo' }] }] }],
  })
})
afterEach(closeRunClients)

async function openClient() {
  await openWindowSignedIn(service)
  const client = runIn(() => useProjectPlanClient(soloProject))
  await eventually(() => client.tasks.value.length > 0 && !client.loading.value, 'the plan')
  await service.fixture('requests', undefined, 'DELETE')
  return client
}

const statusOf = (client: ReturnType<typeof useProjectPlanClient>) => client.tasks.value.find(task => task.id === 'step-1')?.status

describe('the plan of a project', () => {
  it('reads targets, phases and steps', async () => {
    const client = await openClient()
    expect(client.specifications.value.map(entry => entry.id)).toEqual(['spec-1'])
    expect(client.milestones.value.map(entry => [entry.id, entry.specificationId])).toEqual([['ms-1', 'spec-1']])
    expect(client.error.value).toBeNull()
  })

  it('marks a step done with two changes, the second sent after the first was answered', async () => {
    const client = await openClient()
    await client.setTaskStatus('step-1', 'done')
    const patches = await requestsTo(service, 'PATCH', '/tasks/step-1/status')
    expect(patches.map(request => request.body)).toEqual([{ status: 'in_progress' }, { status: 'done' }])
    expect(statusOf(client)).toBe('done')
  })

  it('shows every status the service confirmed on the way, in order, and ends at the last one', async () => {
    const client = await openClient()
    const seen: Array<string | undefined> = []
    const stop = watch(() => statusOf(client), status => seen.push(status), { flush: 'sync' })
    await client.setTaskStatus('step-1', 'done')
    await eventually(() => seen.length >= 2, 'both statuses')
    stop()
    expect(seen).toEqual(['in_progress', 'done'])
    expect(statusOf(client)).toBe('done')
  })

  it('sends nothing for the status a step already has', async () => {
    const client = await openClient()
    await client.setTaskStatus('step-1', 'todo')
    expect(await requestsTo(service, 'PATCH', '/tasks/')).toEqual([])
  })

  it('leaves a step at the last status the service confirmed when a later change is refused', async () => {
    const client = await openClient()
    await service.fixture('delay', { method: 'PATCH', path: '/api/v1/tasks/step-1/status', ms: 600, count: 2 })
    const marking = client.setTaskStatus('step-1', 'done')
    await eventually(() => statusOf(client) === 'in_progress', 'the first change')
    await service.fixture('fail', { method: 'PATCH', path: '/api/v1/tasks/step-1/status', status: 409, body: { error: 'A step cannot go there' } })
    await expect(marking).rejects.toThrow()
    expect(statusOf(client)).toBe('in_progress')
  })

  it('puts a new phase after the highest one of its target', async () => {
    const client = await openClient()
    const phase = await client.createMilestone('spec-1', 'Query')
    expect([phase.order, phase.specificationId]).toEqual([2, 'spec-1'])
  })

  it('refuses to save a phase that has no target before asking the service', async () => {
    const client = await openClient()
    client.milestones.value = [...client.milestones.value, { id: 'ms-free', title: 'Free', specificationId: null }]
    await expect(client.save('milestone', 'ms-free', { title: 'X' })).rejects.toThrow('The milestone has no specification.')
    expect(await requestsTo(service, 'PATCH', '/milestones/')).toEqual([])
  })
})

describe('reading every step', () => {
  beforeEach(() => service.fixture('plan', { projectId: soloProject, specifications: [{ title: 'Big', phases: [{ title: 'Many', steps: 150 }] }] }))

  it.each([
    ['pages until the total is reached', null, 2],
    ['stops when a service repeats its first page without a total', 'ignore-page', 2],
    ['takes a bare list as the whole answer', 'bare', 1],
  ])('%s', async (_case, mode, pages) => {
    await service.fixture('task-paging', { projectId: soloProject, mode })
    await openWindowSignedIn(service)
    const client = runIn(() => useProjectPlanClient(soloProject))
    await eventually(() => client.tasks.value.length > 0 && !client.loading.value, 'the plan')
    expect(client.tasks.value.length).toBe(mode === 'ignore-page' ? 100 : 151)
    expect((await requestsTo(service, 'GET', '/api/v1/tasks')).length).toBe(pages)
  })
})

describe('a read that overlaps a change', () => {
  it('never puts back the status a slow read saw before "Mark done"', async () => {
    const client = await openClient()
    await service.fixture('delay', { method: 'GET', path: '/api/v1/tasks', ms: 500 })
    const reading = client.refresh()
    await sleep(100)
    await client.setTaskStatus('step-1', 'done')
    await reading
    expect(statusOf(client)).toBe('done')
    await client.refresh()
    expect(statusOf(client)).toBe('done')
  })
})
