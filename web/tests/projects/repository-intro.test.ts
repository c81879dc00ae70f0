import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useRepositoryIntro } from '../../app/composables/useRepositoryIntro'
import { useProjectsStore } from '../../app/stores/projects'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => closeWindow())

describe('introducing a connected folder', () => {
  it('needs no introduction for an empty folder', async () => {
    const created = await useProjectsStore().createProject({ name: 'Empty start' })
    const intro = useRepositoryIntro(() => created.id)
    expect(await intro.load()).toBe(false)
  })

  it('offers one for a folder with code, with its file count and what reading it costs', async () => {
    const project = await useProjectsStore().createProject({ name: 'Has code', directory: 'demo-project' })
    const intro = useRepositoryIntro(() => project.id)
    expect(await intro.load()).toBe(true)
    expect(intro.files.value).toBeGreaterThanOrEqual(2)
    expect(intro.estimate.value).toMatchObject({ model: { model: 'reference-model', local: false } })
    expect(intro.estimate.value!.tokens).toBeGreaterThan(0)
  })

  it('counts a status it cannot read as none, leaving the stack to tell', async () => {
    const project = await useProjectsStore().createProject({ name: 'Has code too', directory: 'demo-project' })
    await service.fixture('fail', { status: 500, path: `/api/v1/projects/${project.id}/git`, count: 5 })
    const intro = useRepositoryIntro(() => project.id)
    expect(await intro.load()).toBe(true)
    expect(intro.files.value).toBeNull()
  })

  it('shows no price when the estimate cannot be read', async () => {
    const project = await useProjectsStore().createProject({ name: 'Has code as well', directory: 'demo-project' })
    await service.fixture('fail', { status: 500, path: `/api/v1/projects/${project.id}/repository-estimate`, count: 5 })
    const intro = useRepositoryIntro(() => project.id)
    expect(await intro.load()).toBe(true)
    expect(intro.estimate.value).toBeNull()
  })
})
