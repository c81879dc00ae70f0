import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useProvidersStore } from '../../app/stores/providers'
import { keepsStoredKey, providerFieldsOf, providerFormOf, providerNameRefusal } from '../../app/utils/settings/provider-form'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => closeWindow())

async function patchBodies() {
  return (await service.requests()).filter(request => request.method === 'PATCH' && request.path.startsWith('/api/v1/agent-providers/')).map(request => request.body)
}

describe('provider edits', () => {
  it.each([[''], ['****'], ['  ']])('a key field of %j keeps the stored key: no apiKey is sent', async (apiKey) => {
    const store = useProvidersStore()
    const created = await store.createProvider(providerFieldsOf({ name: 'Router', type: 'openrouter', service: 'custom', apiKey: 'sk-typed', url: '' }))
    expect(created.apiKeySet).toBe(true)
    await store.updateProvider(created.id, providerFieldsOf({ ...providerFormOf(created), name: 'Renamed', apiKey }, created))
    const [sent] = await patchBodies()
    expect(sent).toMatchObject({ name: 'Renamed', type: 'openrouter' })
    expect(sent).not.toHaveProperty('config.apiKey')
    expect(store.providers.find(provider => provider.id === created.id)).toMatchObject({ name: 'Renamed', apiKeySet: true })
  })

  it('puts the old provider back when the service refuses an update', async () => {
    const store = useProvidersStore()
    await store.fetchProviders()
    const before = JSON.parse(JSON.stringify(store.providers[0]!))
    const refused = store.updateProvider(before.id, { name: 'x'.repeat(201), type: before.type, config: {} })
    expect(store.providers[0]!.name).toBe('x'.repeat(201))
    await expect(refused).rejects.toBeTruthy()
    expect(store.providers[0]).toEqual(before)
    expect(store.error).toBe('Failed to update provider')
  })

  it('removes a failed create and brings back a failed delete', async () => {
    const store = useProvidersStore()
    await store.fetchProviders()
    const count = store.providers.length
    await expect(store.createProvider({ name: 'P', type: 'local', config: { url: 'ftp://host' } })).rejects.toBeTruthy()
    expect(store.providers).toHaveLength(count)
    expect(store.error).toBe('Failed to create provider')
    const gone = store.providers[0]!
    await service.fixture('reset', {})
    await expect(store.deleteProvider(gone.id)).rejects.toBeTruthy()
    expect(store.providers.map(provider => provider.id)).toContain(gone.id)
    expect(store.error).toBe('Failed to delete provider')
  })
})

describe('provider form rules', () => {
  it.each([
    ['empty', '', 'settingsPages.providers.nameRequired'],
    ['blank', '   ', 'settingsPages.providers.nameRequired'],
    ['201 characters', 'x'.repeat(201), 'settingsPages.providers.nameTooLong'],
    ['200 characters', 'x'.repeat(200), ''],
  ])('a name %s', (_, name, refusal) => {
    expect(providerNameRefusal(name)).toBe(refusal)
  })

  it.each([['', true], ['***', true], ['sk-1', false], ['*a*', false]])('key field %j keeps the stored key: %s', (key, kept) => {
    expect(keepsStoredKey(key)).toBe(kept)
  })

  it('passes other config fields of an edited provider through, without its service once it is not local', () => {
    const existing = { id: 'p', name: 'P', type: 'local', config: { service: 'lms', headers: { a: '1' } } }
    expect(providerFieldsOf({ ...providerFormOf(existing), type: 'openai', url: ' https://h/v1 ' }, existing)).toEqual({
      name: 'P', type: 'openai', config: { headers: { a: '1' }, url: 'https://h/v1' },
    })
  })
})
