import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, nextTick } from 'vue'
import { offlineAge, useServiceOfflineNotice } from '../../app/composables/useServiceOfflineNotice'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { connectionFor, stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { localServiceProfileId } from '../../app/utils/service-profile'

const endpoint = 'http://127.0.0.1:9/api/v1'
const otherProfileId = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'
let pinia: Pinia
let unmount = () => {}

function mountedNotice() {
  let notice!: ReturnType<typeof useServiceOfflineNotice>
  const app = createApp({ setup() { notice = useServiceOfflineNotice(); return () => null } })
  app.use(pinia)
  app.mount(document.createElement('div'))
  unmount = () => app.unmount()
  return notice
}

// The active profile's channel record, driven by hand as the socket would drive it.
async function channel(connected: boolean) {
  const record = connectionFor(localServiceProfileId, endpoint)
  record.isConnected = connected
  if (connected) record.hasOpenedConnection = true
  await nextTick()
}

beforeEach(() => {
  vi.useFakeTimers()
  pinia = createPinia()
  setActivePinia(pinia)
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [
      { id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint },
      { id: otherProfileId, name: 'Other', kind: 'remote', remoteType: 'team', endpoint },
    ],
    activeProfileId: localServiceProfileId,
  }))
  useServiceProfileRegistry().hydrateProfiles()
})
afterEach(() => {
  unmount()
  stopServiceEventStream()
  vi.useRealTimers()
  window.localStorage.clear()
})

describe('the offline banner', () => {
  it('waits 5000 ms after a drop of a channel that had been connected', async () => {
    const notice = mountedNotice()
    await channel(true)
    await channel(false)
    vi.advanceTimersByTime(4999)
    expect(notice.visible.value).toBe(false)
    vi.advanceTimersByTime(1)
    expect(notice.visible.value).toBe(true)
  })

  it('never shows for a channel that was never connected', async () => {
    const notice = mountedNotice()
    await channel(false)
    vi.advanceTimersByTime(60_000)
    expect(notice.visible.value).toBe(false)
  })

  it('hides and starts the wait again on a reconnect', async () => {
    const notice = mountedNotice()
    await channel(true)
    await channel(false)
    vi.advanceTimersByTime(4000)
    await channel(true)
    vi.advanceTimersByTime(4000)
    expect(notice.visible.value).toBe(false)
    await channel(false)
    vi.advanceTimersByTime(4999)
    expect(notice.visible.value).toBe(false)
    vi.advanceTimersByTime(1)
    expect(notice.visible.value).toBe(true)
    await channel(true)
    expect(notice.visible.value).toBe(false)
  })

  it('hides on a profile switch', async () => {
    const notice = mountedNotice()
    await channel(true)
    await channel(false)
    vi.advanceTimersByTime(5000)
    expect(notice.visible.value).toBe(true)
    useServiceProfileRegistry().activeProfileId.value = otherProfileId
    await nextTick()
    expect(notice.visible.value).toBe(false)
  })

  it('refreshes the age of what is shown every 30 s', async () => {
    const notice = mountedNotice()
    await channel(true)
    await channel(false)
    vi.advanceTimersByTime(5000)
    await nextTick()
    const age = () => offlineAge(notice.droppedAt.value!, notice.now.value, 'en', 'a moment ago')
    expect(age()).toBe('a moment ago')
    vi.advanceTimersByTime(60_000)
    expect(age()).toBe('1 minute ago')
  })
})
