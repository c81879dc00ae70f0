import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, nextTick } from 'vue'
import { useAboutDiagnostics } from '../../app/composables/settings/useAboutDiagnostics'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { installServiceApi } from '../../app/utils/service-api'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { appServiceStatusText, databaseStatusText, healthAnswerOf, llamaServerText, type Read, type HealthAnswer } from '../../app/utils/settings/about-rows'

const t = (key: string) => key.replace('settingsPages.about.', '')
const settle = async () => {
  for (let turn = 0; turn < 5; turn += 1) await nextTick()
}

// Answers the panel's reads by hand; every read waits until the test answers it.
function controlledService() {
  const pending: Array<{ path: string, resolve(value: unknown): void }> = []
  const asked: string[] = []
  return {
    asked,
    api: (path: string) => new Promise((resolve) => {
      asked.push(path)
      pending.push({ path, resolve })
    }),
    answer(path: string, value: unknown, newest = false) {
      const index = newest ? pending.findLastIndex(entry => entry.path === path) : pending.findIndex(entry => entry.path === path)
      if (index < 0) throw new Error(`no read of ${path} is waiting`)
      pending.splice(index, 1)[0]!.resolve(value)
    },
  }
}

let service: ReturnType<typeof controlledService>
let pinia: Pinia
let unmount = () => {}

function mounted() {
  let reads!: ReturnType<typeof useAboutDiagnostics>
  const app = createApp({ setup() { reads = useAboutDiagnostics({ environment: 'test', version: '1.2.3', apiBase: 'http://x/api/v1' }); return () => null } })
  app.use(pinia)
  app.mount(document.createElement('div'))
  unmount = () => app.unmount()
  return reads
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

describe('the about panel reads', () => {
  it('drops a database answer that arrives after signing out', async () => {
    const context = useServiceAuth().profileContexts.activeContext.value!
    Object.assign(context, { token: 'token', authorizationState: 'approved', user: { id: 'user-1' } })
    const about = mounted()
    await settle()
    expect(about.database.value).toEqual({ state: 'checking' })
    Object.assign(context, { token: null, authorizationState: 'welcome', user: null })
    await settle()
    service.answer('/health/database', { status: 'ok', databaseName: 'late' })
    await settle()
    expect(about.database.value).toBe('signed-out')
    expect(databaseStatusText(about.database.value, t)).toBe('signInToCheck')
  })

  it('never asks a browser for the desktop service state, and keeps the newest identity answer', async () => {
    const about = mounted()
    await settle()
    void about.refresh()
    await settle()
    service.answer('/health/identity', { status: 'available', url: 'https://id.new' }, true)
    service.answer('/health/identity', { status: 'unavailable', url: 'https://id.old' })
    service.answer('/health', { status: 'ok' })
    service.answer('/health', { status: 'ok' })
    await settle()
    expect(about.identity.value).toEqual({ state: 'read', value: { status: 'available', url: 'https://id.new' } })
    expect(about.serviceStatus.value).toBeNull()
    expect(about.serviceStatusError.value).toBe('')
    expect(about.desktop).toBe(false)
    expect(appServiceStatusText(about.health.value, about.serviceStatus.value, t)).toBe('running · apiResponding')
  })
})

describe('about row texts', () => {
  const read = (answer: unknown): Read<HealthAnswer> => ({ state: 'read', value: healthAnswerOf(answer) })
  it.each([
    ['missing assets', { checks: { llamaServer: { status: 'error', errorCode: 'MODEL_ASSETS_UNAVAILABLE', role: 'embedding' } } }, 'modelAssetsUnavailable · embedding'],
    ['no model', { checks: { llamaServer: { status: 'stopped', errorCode: 'MODEL_NOT_CONFIGURED' } } }, 'modelNotConfigured'],
    ['running', { checks: { llamaServer: { status: 'running' } } }, 'llama.running'],
    ['no check', { status: 'ok' }, 'unavailable'],
  ])('llama server: %s', (_, answer, shown) => {
    expect(llamaServerText(read(answer), t)).toBe(shown)
  })

  it.each([
    ['degraded', { status: 'degraded' }, null, 'degraded · apiDegraded'],
    ['desktop running at login', { status: 'ok' }, { available: true, running: true, enabled: true }, 'running · apiResponding · desktopRunning · startsAtLogin'],
    ['desktop stopped, not at login', { status: 'ok' }, { available: true, running: false, enabled: false }, 'running · apiResponding · desktopStopped · disabledAtLogin'],
    ['desktop state not available', { status: 'ok' }, { available: false, running: true, enabled: true }, 'running · apiResponding'],
  ])('app service status: %s', (_, answer, desktop, shown) => {
    expect(appServiceStatusText(read(answer), desktop as never, t)).toBe(shown)
  })
})
