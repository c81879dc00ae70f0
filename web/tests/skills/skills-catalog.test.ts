import { getActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, ref } from 'vue'
import { useSkillsCatalog } from '../../app/composables/skills/useSkillsCatalog'
import { useReferenceService } from '../support/devservice'
import { closeWindow, eventually, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
let unmount = () => {}

function mountedCatalog(projectId = ref('')) {
  let client!: ReturnType<typeof useSkillsCatalog>
  const app = createApp({ setup() { client = useSkillsCatalog(projectId); return () => null } })
  app.use(getActivePinia()!)
  app.mount(document.createElement('div'))
  unmount = () => app.unmount()
  return client
}

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => {
  unmount()
  closeWindow()
})

describe('the skills catalogue', () => {
  it('approves a changed repository item after reading its approved text', async () => {
    const client = mountedCatalog(ref('project-demo-personal'))
    const changed = await eventually(() => client.catalog.value?.items.find(item => item.status === 'changed'), 'the changed item')
    const text = await client.text(changed.id)
    expect(text?.approved).toContain('Run its tests.')
    expect(await client.act({ type: 'approve', id: changed.id })).toBeUndefined()
    expect(client.catalog.value?.items.find(item => item.id === changed.id)?.status).toBe('on')
  })

  it('saves an app skill, reads it again and gives the service\'s refusal as text', async () => {
    const client = mountedCatalog()
    await eventually(() => client.catalog.value, 'the catalogue')
    const skill = { name: 'release-notes', title: 'Release notes', description: 'Writes release notes.', targets: ['code'], steps: ['plan'], tools: [], instructions: 'List changes.' }
    expect(await client.save(skill)).toBeUndefined()
    expect(client.catalog.value?.items.some(item => item.id === 'app:release-notes')).toBe(true)
    expect(await client.checkName('release-notes', undefined, false)).toMatchObject({ problem: 'A skill named “release-notes” is already here.' })
    expect(await client.save({ ...skill, name: 'other', targets: [] })).toContain('targets must name some of')
  })
})
