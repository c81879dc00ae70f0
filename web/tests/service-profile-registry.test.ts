import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { readSession, writeSession } from '../shell/credentials'
import {
  profileRegistryStorageKey, unreadableRegistryStorageKey, useServiceProfileRegistry,
} from '../app/composables/useServiceProfileRegistry'
import { localServiceProfileId } from '../app/utils/service-profile'

const remoteId = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'
const secondRemoteId = 'a1b2c3d4-e5f6-4789-8abc-def012345678'

const remoteEntry = {
  id: remoteId, name: 'Team service', kind: 'remote', endpoint: 'https://team.example.org/api/v1',
  remoteType: 'team', serviceVersion: '2.1.0', activeTeamId: 'team-7',
}
const localEntry = {
  id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: 'http://localhost:5173/api/v1',
  remoteType: null, serviceVersion: null, activeTeamId: null,
}

function storeRegistry(record: unknown): void {
  window.localStorage.setItem(profileRegistryStorageKey, typeof record === 'string' ? record : JSON.stringify(record))
}

function storedRegistry(): { profiles: Array<{ id: string }>, activeProfileId: string } {
  return JSON.parse(window.localStorage.getItem(profileRegistryStorageKey)!)
}

function hydrated() {
  const registry = useServiceProfileRegistry()
  registry.hydrateProfiles()
  return registry
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => window.localStorage.clear())

describe('the service profile registry', () => {
  it('starts from the local profile alone, not configured, until the setup is completed', () => {
    const registry = hydrated()
    expect(registry.profiles.value.map(profile => profile.id)).toEqual([localServiceProfileId])
    expect(registry.activeProfile.value?.name).toBe('Local service')
    expect(registry.isConfigured.value).toBe(false)
    expect(window.localStorage.getItem(profileRegistryStorageKey)).toBeNull()
    registry.completeInitialSetup()
    expect(registry.isConfigured.value).toBe(true)
    expect(storedRegistry().activeProfileId).toBe(localServiceProfileId)
  })

  it('reads a stored registry with its active profile and normalised endpoints', () => {
    storeRegistry({ profiles: [localEntry, { ...remoteEntry, endpoint: 'HTTPS://Team.Example.org:443/api/v1//' }], activeProfileId: remoteId })
    const registry = hydrated()
    expect(registry.isConfigured.value).toBe(true)
    expect(registry.activeProfile.value).toEqual(remoteEntry)
  })

  it('falls back to the first profile when the stored active id names none', () => {
    storeRegistry({ profiles: [remoteEntry, localEntry], activeProfileId: secondRemoteId })
    expect(hydrated().activeProfileId.value).toBe(remoteId)
  })

  it.each([
    ['a duplicate id', { profiles: [remoteEntry, { ...remoteEntry, name: 'Again' }], activeProfileId: remoteId }],
    ['an endpoint with a query', { profiles: [{ ...remoteEntry, endpoint: 'https://team.example.org/api?x=1' }] }],
    ['an unknown remote type', { profiles: [{ ...remoteEntry, remoteType: 'company' }] }],
    ['a remote profile without remote type', { profiles: [{ ...remoteEntry, remoteType: null }] }],
    ['an id that is no UUID', { profiles: [{ ...remoteEntry, id: 'remote-1' }] }],
    ['a blank name', { profiles: [{ ...remoteEntry, name: '  ' }] }],
    ['a numeric service version', { profiles: [{ ...remoteEntry, serviceVersion: 2 }] }],
    ['no profiles key', { activeProfileId: remoteId }],
    ['an empty list', { profiles: [] }],
    ['text that is no JSON', '{"profiles": ['],
  ])('replaces a registry with %s by the local profile, still configured, keeping the text', (_name, record) => {
    storeRegistry(record)
    const text = window.localStorage.getItem(profileRegistryStorageKey)
    const registry = hydrated()
    expect(registry.profiles.value.map(profile => profile.id)).toEqual([localServiceProfileId])
    expect(registry.activeProfileId.value).toBe(localServiceProfileId)
    expect(registry.isConfigured.value).toBe(true)
    expect(window.localStorage.getItem(unreadableRegistryStorageKey)).toBe(text)
  })

  it('saves nothing before the registry was read', () => {
    const registry = useServiceProfileRegistry()
    registry.addProfile({ ...remoteEntry, id: undefined })
    expect(window.localStorage.getItem(profileRegistryStorageKey)).toBeNull()
  })

  it('adds a validated profile with a new id and saves it', () => {
    const registry = hydrated()
    const added = registry.addProfile({ name: '  Mine ', kind: 'remote', endpoint: 'https://mine.example.org/api/v1/', remoteType: 'personal', serviceVersion: ' ', activeTeamId: '' })
    expect(added).toMatchObject({ name: 'Mine', endpoint: 'https://mine.example.org/api/v1', remoteType: 'personal', serviceVersion: null, activeTeamId: null })
    expect(added.id).toMatch(/^[a-f\d]{8}-[a-f\d]{4}-4[a-f\d]{3}-[89ab][a-f\d]{3}-[a-f\d]{12}$/)
    expect(storedRegistry().profiles.map(profile => profile.id)).toEqual([localServiceProfileId, added.id])
    expect(registry.activeProfileId.value).toBe(localServiceProfileId)
  })

  it.each([
    ['a blank name', { name: ' ', kind: 'remote', endpoint: 'https://a.example.org', remoteType: 'team' }, 'Enter a name for this service profile'],
    ['a remote input without type', { name: 'A', kind: 'remote', endpoint: 'https://a.example.org' }, 'Choose whether this is a personal or team service'],
    ['a bad endpoint', { name: 'A', kind: 'remote', endpoint: 'ftp://a.example.org', remoteType: 'team' }, 'Enter a valid HTTP or HTTPS service URL'],
    ['an id that is no UUID', { id: 'remote-1', name: 'A', kind: 'remote', endpoint: 'https://a.example.org', remoteType: 'team' }, 'Invalid service profile ID'],
    ['an id already present', { id: localServiceProfileId, name: 'A', kind: 'local', endpoint: 'http://localhost:5173/api/v1' }, 'A service profile with this ID already exists'],
  ] as const)('refuses to add %s and changes nothing', (_name, input, sentence) => {
    const registry = hydrated()
    registry.completeInitialSetup()
    const before = window.localStorage.getItem(profileRegistryStorageKey)
    expect(() => registry.addProfile({ ...input })).toThrow(new Error(sentence))
    expect(registry.profiles.value).toHaveLength(1)
    expect(window.localStorage.getItem(profileRegistryStorageKey)).toBe(before)
  })

  it('keeps the token when only the name changes and signs out when the endpoint changes', async () => {
    storeRegistry({ profiles: [localEntry, remoteEntry], activeProfileId: localServiceProfileId })
    const registry = hydrated()
    await writeSession(remoteId, 'token-1')
    const renamed = await registry.updateProfile({ ...remoteEntry, kind: 'remote', remoteType: 'team', name: 'Renamed', activeTeamId: undefined })
    expect(renamed.activeTeamId).toBe('team-7')
    expect(await readSession(remoteId)).toBe('token-1')
    await registry.updateProfile({ ...remoteEntry, kind: 'remote', remoteType: 'team', endpoint: 'https://other.example.org/api/v1' })
    expect(await readSession(remoteId)).toBeNull()
    expect(storedRegistry().profiles[1]).toMatchObject({ endpoint: 'https://other.example.org/api/v1' })
  })

  it('refuses to update or select a profile that does not exist', async () => {
    const registry = hydrated()
    await expect(registry.updateProfile({ ...remoteEntry, kind: 'remote', remoteType: 'team' })).rejects.toThrow('Service profile no longer exists')
    expect(() => registry.selectProfile(remoteId)).toThrow('Service profile no longer exists')
  })

  it('removes the active profile, deleting its token and activating the first remaining one', async () => {
    storeRegistry({ profiles: [localEntry, remoteEntry, { ...remoteEntry, id: secondRemoteId }], activeProfileId: remoteId })
    const registry = hydrated()
    await writeSession(remoteId, 'token-1')
    await registry.removeProfile(remoteId)
    expect(await readSession(remoteId)).toBeNull()
    expect(registry.activeProfileId.value).toBe(localServiceProfileId)
    expect(storedRegistry().profiles.map(profile => profile.id)).toEqual([localServiceProfileId, secondRemoteId])
  })

  it('refuses to remove the last profile', async () => {
    const registry = hydrated()
    await expect(registry.removeProfile(localServiceProfileId)).rejects.toThrow('Keep at least one service profile')
    expect(registry.profiles.value).toHaveLength(1)
  })

  it('stores a team choice on the profile', () => {
    storeRegistry({ profiles: [localEntry, remoteEntry], activeProfileId: remoteId })
    const registry = hydrated()
    registry.setProfileTeamContext(remoteId, 'team-9')
    expect(registry.activeProfile.value?.activeTeamId).toBe('team-9')
    expect(storedRegistry().profiles[1]).toMatchObject({ activeTeamId: 'team-9' })
  })
})
