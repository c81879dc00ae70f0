import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../app/composables/useServiceProfileRegistry'
import { disposeServiceProfile, onServiceProfileDisposal, profileStoreState } from '../app/utils/profile-disposal'
import { activeProfileKey, profileScopedState } from '../app/utils/profile-scoped-state'
import { localServiceProfileId } from '../app/utils/service-profile'
import { sharedState } from '../app/utils/shared-state'

const remoteId = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'
const remoteEntry = { id: remoteId, name: 'Team', kind: 'remote', endpoint: 'https://team.example.org/api/v1', remoteType: 'team' }
const localEntry = { id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: 'http://localhost:5173/api/v1' }

function twoProfiles() {
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({ profiles: [localEntry, remoteEntry], activeProfileId: localServiceProfileId }))
  const registry = useServiceProfileRegistry()
  registry.hydrateProfiles()
  return registry
}

afterEach(() => window.localStorage.clear())

describe('profileScopedState', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('swaps the value with the active profile and keeps the value of the profile left', () => {
    const registry = twoProfiles()
    const drafts = profileScopedState('drafts', 'items', () => [] as string[])
    drafts.value.push('local draft')
    registry.selectProfile(remoteId)
    expect(drafts.value).toEqual([])
    drafts.value.push('remote draft')
    registry.selectProfile(localServiceProfileId)
    expect(drafts.value).toEqual(['local draft'])
    expect(profileStoreState().value['drafts:items']).toEqual({ [localServiceProfileId]: ['local draft'], [remoteId]: ['remote draft'] })
  })

  it('writes replaced values back under the active profile at once', () => {
    twoProfiles()
    const current = profileScopedState('navigation', 'current-project', () => null as string | null)
    current.value = 'project-1'
    expect(profileStoreState().value['navigation:current-project']![localServiceProfileId]).toBe('project-1')
  })

  it('keeps changes made inside the value under the active profile', () => {
    const registry = twoProfiles()
    const list = profileScopedState('tasks', 'list', () => [{ id: 'a', status: 'todo' }])
    list.value[0]!.status = 'done'
    list.value = [...list.value, { id: 'b', status: 'todo' }]
    list.value[1]!.status = 'review'
    expect(profileStoreState().value['tasks:list']![localServiceProfileId]).toEqual([{ id: 'a', status: 'done' }, { id: 'b', status: 'review' }])
    registry.selectProfile(remoteId)
    registry.selectProfile(localServiceProfileId)
    expect(list.value).toEqual([{ id: 'a', status: 'done' }, { id: 'b', status: 'review' }])
  })

  it('starts afresh after the active profile was disposed, and raises its generation', async () => {
    twoProfiles()
    const counter = profileScopedState('counter', 'value', () => ({ count: 0 }))
    counter.value.count = 5
    const disposed: string[] = []
    const stop = onServiceProfileDisposal(id => disposed.push(id))
    sharedState<Record<string, unknown>>('service-profile-contexts', () => ({})).value[localServiceProfileId] = { state: 'approved' }
    disposeServiceProfile(localServiceProfileId)
    stop()
    await nextTick()
    expect(counter.value).toEqual({ count: 0 })
    expect(profileStoreState().value['__service-profile-generations']).toEqual({ [localServiceProfileId]: 1 })
    expect(sharedState('service-profile-contexts', () => ({})).value).toEqual({})
    expect(disposed).toEqual([localServiceProfileId])
  })

  it('forgets the values of a removed profile', async () => {
    const registry = twoProfiles()
    registry.selectProfile(remoteId)
    const drafts = profileScopedState('drafts', 'items', () => [] as string[])
    drafts.value.push('remote draft')
    await registry.removeProfile(remoteId)
    expect(drafts.value).toEqual([])
    expect(Object.keys(profileStoreState().value['drafts:items']!)).toEqual([localServiceProfileId])
  })

  it('names the active profile, or "unconfigured" while there is none', () => {
    const registry = twoProfiles()
    const key = activeProfileKey()
    expect(key()).toBe(localServiceProfileId)
    registry.selectProfile(remoteId)
    expect(key()).toBe(remoteId)
    registry.profiles.value = []
    expect(key()).toBe('unconfigured')
  })
})

describe('profileScopedState outside a running application', () => {
  it('keeps one plain value per store that never swaps', () => {
    setActivePinia(undefined)
    const first = profileScopedState('detached', 'value', () => ({ count: 1 }))
    first.value.count = 2
    expect(profileScopedState('detached', 'value', () => ({ count: 1 })).value).toEqual({ count: 2 })
    expect(activeProfileKey()()).toBe('unconfigured')
  })
})
