import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { readEveryProjectPage, useServiceProjectsStore } from '../../app/stores/service-projects'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'
import { closeWindow, openWindow, remoteProfile, remoteProfileId } from '../realtime/harness'

const service = useReferenceService()

describe('reading every page of a service\'s projects', () => {
  const project = (id: number) => ({ id: `p${id}`, name: `Project ${id}` })
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, index) => project(from + index))

  it.each<[string, unknown[], number, number]>([
    ['a bare list, whatever its length', [range(0, 250)], 1, 250],
    ['pages until the total is reached', [{ data: range(0, 100), total: 150 }, { data: range(100, 150), total: 150 }], 2, 150],
    ['pages until an empty page', [{ data: range(0, 100), total: 500 }, { data: [], total: 500 }], 2, 100],
    ['one page when the total is missing', [{ data: range(0, 40) }], 1, 40],
    ['no entries that are not projects', [{ data: [project(1), 'p2', { name: 'no id' }, null], total: 4 }, { data: [] }], 2, 1],
  ])('reads %s', async (_case, pages, requests, count) => {
    const asked: number[] = []
    const projects = await readEveryProjectPage(async (page) => {
      asked.push(page)
      return pages[page - 1]
    })
    expect(asked).toEqual(Array.from({ length: requests }, (_, index) => index + 1))
    expect(projects).toHaveLength(count)
  })
})

describe('the projects of every configured service', () => {
  beforeEach(async () => {
    openWindow([
      { id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: 'http://127.0.0.1:9/api/v1' },
      { ...remoteProfile(service), name: 'Personal service' },
    ])
    const [local, remote] = useServiceProfileRegistry().profiles.value
    Object.assign(useServiceAuth().profileContexts.contextForProfile(remote!), {
      token: await service.issueToken(), authorizationState: 'approved', hydrated: true,
    })
    Object.assign(useServiceAuth().profileContexts.contextForProfile(local!), { token: 'kept-token', authorizationState: 'session-expired', hydrated: true })
  })
  afterEach(() => closeWindow())

  it('reads a signed-in service in pages of 100 and lists an expired session as signed out with no projects', async () => {
    await service.fixture('seed', { projects: Array.from({ length: 130 }, (_, index) => ({ id: `bulk-${index}`, name: `Bulk ${index}` })) })
    await service.fixture('requests', undefined, 'DELETE')
    const store = useServiceProjectsStore()
    await store.loadAll()
    const [local, remote] = store.services
    expect(local).toMatchObject({ profileId: localServiceProfileId, serviceName: 'Local service', active: true, status: 'signed-out', projects: [] })
    expect(remote).toMatchObject({ profileId: remoteProfileId, serviceName: 'Personal service', active: false, status: 'ready' })
    expect(remote!.projects.filter(project => project.id.startsWith('bulk-'))).toHaveLength(130)
    const reads = (await service.requests()).filter(request => request.path.startsWith('/api/v1/projects'))
    expect(reads).toHaveLength(2)
  })

  it('keeps the projects it showed when a later read fails, as not answering', async () => {
    const store = useServiceProjectsStore()
    await store.load(remoteProfileId)
    const shown = store.services[1]!.projects.map(project => project.id)
    expect(shown.length).toBeGreaterThan(0)
    await service.fixture('fail', { status: 500, path: '/api/v1/projects', count: 4 })
    const reading = store.load(remoteProfileId)
    expect(store.services[1]!.status).toBe('ready')
    await reading
    expect(store.services[1]!.status).toBe('unavailable')
    expect(store.services[1]!.projects.map(project => project.id)).toEqual(shown)
  })

  it('does nothing for a profile that is not configured', async () => {
    const store = useServiceProjectsStore()
    await store.load('no-such-profile')
    expect(store.services.map(entry => entry.profileId)).toEqual([localServiceProfileId, remoteProfileId])
    expect(store.services.every(entry => entry.status === 'loading')).toBe(true)
  })
})
