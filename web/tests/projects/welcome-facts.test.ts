import { getActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp } from 'vue'
import { useWelcomeFacts } from '../../app/composables/useWelcomeFacts'
import { useProjectsStore } from '../../app/stores/projects'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
let unmount = () => {}
let token = ''

function mountedFacts() {
  let facts!: ReturnType<typeof useWelcomeFacts>
  const app = createApp({ setup() { facts = useWelcomeFacts(); return () => null } })
  app.use(getActivePinia()!)
  app.mount(document.createElement('div'))
  unmount = () => app.unmount()
  return facts
}

beforeEach(async () => {
  openWindow([localProfile(service)])
  token = await signInActive(service)
})
afterEach(() => {
  unmount()
  closeWindow()
})

describe('the facts behind the getting-started guide', () => {
  it('reads the service\'s set-up: connected, the fallback model and the projects', async () => {
    const facts = mountedFacts()
    await facts.read()
    expect(facts.facts.value).toMatchObject({ serviceConnected: true, fallbackModelSet: false, projectCount: 1 })
    await fetch(`${service.endpoint}/config`, {
      method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
    })
    await facts.read()
    expect(facts.facts.value.fallbackModelSet).toBe(true)
  })

  it('counts a project\'s folder as knowledge and leaves a count it cannot read unknown', async () => {
    const projects = useProjectsStore()
    const created = await projects.createProject({ name: 'Guided' })
    await service.fixture('fail', { status: 500, path: `/api/v1/projects/${created.id}/specifications`, count: 5 })
    const facts = mountedFacts()
    await facts.read(created.id)
    expect(facts.facts.value.insightOrKnowledgeCount).toBeGreaterThanOrEqual(1)
    expect(facts.facts.value.specificationCount).toBeUndefined()
    expect(facts.facts.value.projectCount).toBe(2)
  })

  it('drops a reading that a newer one overtook', async () => {
    const facts = mountedFacts()
    await service.fixture('delay', { ms: 400, path: '/api/v1/agent-providers', count: 1 })
    const older = facts.read()
    await service.fixture('seed', { projects: [{ id: 'project-late', name: 'Late', ownerId: 'user-demo' }] })
    await facts.read()
    await older
    expect(facts.facts.value.projectCount).toBe(2)
  })
})
