import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useBackgroundActivityRunner } from '../../app/composables/useBackgroundActivityRunner'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { useBackgroundActivityStore } from '../../app/stores/background-activity'
import { useServiceActivityStore } from '../../app/stores/service-activity'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'
import {
  closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, signInActive,
} from '../realtime/harness'

const service = useReferenceService()

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => {
  useBackgroundActivityRunner().stop()
  stopServiceEventStream()
  vi.useRealTimers()
  closeWindow()
})

describe('following activity over the realtime channel', () => {
  it('refreshes the active profile’s entries after the channel reconnected', async () => {
    const store = useBackgroundActivityStore()
    const entry = store.track({ profileId: localServiceProfileId, projectId: 'project-demo', kind: 'research', sessionId: 's1' })
    useBackgroundActivityRunner().start({ setCurrentProject: () => {} })
    const channel = useServiceEventStream()
    await eventually(() => channel.isConnected.value, 'the first connect')
    expect(entry.revision).toBe(1)
    await service.fixture('drop-sockets', {})
    await eventually(() => channel.reconnectGeneration.value === 1, 'the reconnect')
    expect(store.entries[entry.key]?.revision).toBe(2)
  })

  it('reads the active service’s activity again on its run events', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    const store = useServiceActivityStore()
    const release = store.acquire()
    await eventually(() => store.services[localServiceProfileId]?.status === 'ready', 'the first read')
    await eventually(async () => (await realtimeLog(service)).subscriptions.some(entry => entry.types.includes('task-execution-lifecycle')), 'the subscription')
    vi.setSystemTime(Date.now() + 3000)
    await emitEvent(service, 'task-execution-lifecycle', { runId: 'tr-1' })
    await eventually(async () => (await service.requests()).filter(request => request.path === '/api/v1/activity').length === 2, 'the second read')
    release()
  })
})
