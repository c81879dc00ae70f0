import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, nextTick } from 'vue'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceHealth } from '../../app/composables/useServiceHealth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { installServiceApi } from '../../app/utils/service-api'
import { localServiceProfileId } from '../../app/utils/service-profile'

// Answers the status bar's two reads by hand, in any order; every other request fails.
function controlledService() {
  const pending: Array<{ path: string, resolve(value: unknown): void, reject(error: unknown): void }> = []
  const api = (path: string) => new Promise((resolve, reject) => {
    if (path === '/health' || path === '/health/database') pending.push({ path, resolve, reject })
    else reject(new Error(`not answered here: ${path}`))
  })
  return {
    api,
    take(path: string) {
      const index = pending.findIndex(entry => entry.path === path)
      if (index < 0) throw new Error(`no read of ${path} is waiting`)
      return pending.splice(index, 1)[0]!
    },
    waiting: (path: string) => pending.filter(entry => entry.path === path).length,
  }
}

const settle = async () => {
  for (let turn = 0; turn < 5; turn += 1) await nextTick()
}

let service: ReturnType<typeof controlledService>
let unmount = () => {}
let pinia: Pinia

function mountedHealth() {
  let reads!: ReturnType<typeof useServiceHealth>
  const app = createApp({ setup() { reads = useServiceHealth(); return () => null } })
  app.use(pinia)
  app.mount(document.createElement('div'))
  unmount = () => app.unmount()
  return reads
}

function signIn(userId: string) {
  const auth = useServiceAuth()
  const context = auth.profileContexts.activeContext.value!
  context.token = 'token'
  context.authorizationState = 'approved'
  context.user = { id: userId }
}

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [{ id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: 'http://127.0.0.1:9/api/v1' }],
    activeProfileId: localServiceProfileId,
  }))
  service = controlledService()
  installServiceApi({ api: service.api as never, apiBase: 'http://127.0.0.1:9/api/v1', navigate: () => {}, currentPath: () => '/' })
  useServiceProfileRegistry().hydrateProfiles()
})
afterEach(() => {
  unmount()
  stopServiceEventStream()
  window.localStorage.clear()
})

describe('the status bar\'s service reads', () => {
  it('keep the newest health answer when an older one arrives after it', async () => {
    const reads = mountedHealth()
    await settle()
    const first = service.take('/health')
    window.dispatchEvent(new Event('focus'))
    const second = service.take('/health')
    second.resolve({ status: 'ok', uptime: 120 })
    await settle()
    first.resolve({ status: 'degraded', uptime: 60 })
    await settle()
    expect(reads.health.value?.status).toBe('ok')
    expect(reads.health.value?.uptimeSeconds).toBe(120)
  })

  it('clear the health when a read fails', async () => {
    const reads = mountedHealth()
    await settle()
    service.take('/health').resolve({ status: 'ok' })
    await settle()
    window.dispatchEvent(new Event('focus'))
    service.take('/health').reject(new Error('offline'))
    await settle()
    expect(reads.health.value).toBeNull()
  })

  it('ask to sign in without a session, and check the database once signed in', async () => {
    const reads = mountedHealth()
    await settle()
    expect(reads.database.value).toBe('signed-out')
    expect(service.waiting('/health/database')).toBe(0)
    signIn('user-a')
    await settle()
    expect(reads.database.value).toBe('checking')
    service.take('/health/database').resolve({ status: 'ok', databaseName: 'main' })
    await settle()
    expect([reads.database.value, reads.databaseName.value]).toEqual(['connected', 'main'])
  })

  it('drop a database answer that arrives after a sign-out', async () => {
    signIn('user-a')
    const reads = mountedHealth()
    await settle()
    const answer = service.take('/health/database')
    useServiceAuth().profileContexts.activeContext.value!.token = null
    await settle()
    answer.resolve({ status: 'ok', databaseName: 'main' })
    await settle()
    expect(reads.database.value).toBe('signed-out')
  })

  it('drop a database answer for the user signed in before', async () => {
    signIn('user-a')
    const reads = mountedHealth()
    await settle()
    const forA = service.take('/health/database')
    signIn('user-b')
    await settle()
    const forB = service.take('/health/database')
    forA.resolve({ status: 'ok', databaseName: 'a-database' })
    await settle()
    expect(reads.database.value).toBe('checking')
    forB.resolve({ status: 'error', databaseName: 'b-database' })
    await settle()
    expect([reads.database.value, reads.databaseName.value]).toEqual(['unavailable', 'b-database'])
  })
})
