// @vitest-environment-options {"url": "http://localhost:3999/"}
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useAgentActivity } from '../../app/composables/plan/useAgentActivity'
import { useReferenceService } from '../support/devservice'
import { emitEvent } from '../realtime/harness'
import { closeRunClients, eventually, openWindowSignedIn, requestsTo, runIn, seedProject, sleep, soloProject, untilSubscribed } from '../runs/run-harness'

const service = useReferenceService()

beforeEach(async () => {
  setActivePinia(createPinia())
  await seedProject(service)
  await service.fixture('insights', { projectId: soloProject, insights: [{ title: 'Cache it', generatedAt: '2026-01-02T00:00:00.000Z' }] })
  await service.fixture('agent-activity', { projectId: soloProject, items: [{ kind: 'review', title: 'Reviewed', createdAt: '2026-01-03T00:00:00.000Z' }] })
})
afterEach(closeRunClients)

async function openActivity() {
  await openWindowSignedIn(service)
  const activity = runIn(() => useAgentActivity(soloProject))
  await eventually(() => activity.items.value.length === 2 && !activity.loading.value, 'the activity')
  await untilSubscribed(service, ['insight:created'])
  await service.fixture('requests', undefined, 'DELETE')
  return activity
}

describe('what the agent did on its own', () => {
  it('lists suggestions and entries newest first', async () => {
    const activity = await openActivity()
    expect(activity.items.value.map(item => [item.id.split(':')[0], item.title])).toEqual([['review', 'Reviewed'], ['insight', 'Cache it']])
  })

  it('reads nothing again for an event of another project', async () => {
    await openActivity()
    await emitEvent(service, 'insight:created', { projectId: 'project-elsewhere' })
    await sleep(900)
    expect(await requestsTo(service, 'GET', '/activity/agent')).toEqual([])
  })

  it('reads once half a second after a burst of events of its project', async () => {
    await openActivity()
    for (const type of ['insight:created', 'insight:updated', 'roadmap-execution']) await emitEvent(service, type, { projectId: soloProject })
    await sleep(250)
    expect(await requestsTo(service, 'GET', '/activity/agent')).toEqual([])
    await eventually(async () => (await requestsTo(service, 'GET', '/activity/agent')).length === 1, 'the coalesced read')
    await sleep(700)
    expect((await requestsTo(service, 'GET', '/activity/agent')).length).toBe(1)
  })

  it('reads up to 100 entries once all are asked for', async () => {
    const activity = await openActivity()
    activity.expand()
    await eventually(async () => (await requestsTo(service, 'GET', '/activity/agent')).length === 1, 'the full read')
    expect((await requestsTo(service, 'GET', '/activity/agent'))[0]!.query).toMatchObject({ limit: '100' })
  })
})
