// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { useServiceProfileNotificationChannels } from '../../app/composables/useServiceProfileNotificationChannels'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { notificationEventCursors } from '../../app/utils/realtime/event-cursors'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { notificationRetryDelayMs } from '../../app/utils/realtime/notification-channels'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { useReferenceService } from '../support/devservice'
import {
  closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, remoteProfile, remoteProfileId, signInActive,
  storeSession, thirdProfileId, ticketRequests, turnsUntil,
} from './harness'

const service = useReferenceService()
let diagnostics: Array<{ error: { message: string }, context?: Record<string, unknown> }>
let notifications: Array<[string, unknown]>

beforeEach(async () => {
  openWindow([localProfile(service), remoteProfile(service)])
  diagnostics = []
  notifications = []
  useUiDiagnosticReporter(createUiDiagnosticReporter(async record => void diagnostics.push(JSON.parse(record)), true))
})
afterEach(() => {
  vi.useRealTimers()
  useServiceProfileNotificationChannels().stop()
  stopServiceEventStream()
  closeWindow()
})

const liveSockets = async () => (await service.fixture('sockets', undefined, 'GET')).sockets as Array<{ auth: { eventTypes: string[] }, sessionId: string }>
const sessionReads = async () => (await service.requests()).filter(request => request.method === 'GET' && request.path === '/api/v1/auth/session')

function startChannels() {
  const channels = useServiceProfileNotificationChannels()
  channels.onNotification((profileId, data) => void notifications.push([profileId, data]))
  channels.start()
  return channels
}

describe('a notification-only channel', () => {
  it('opens for a signed-in profile that is not active, asks for notification:created only and hands on its notifications', async () => {
    await storeSession(service, remoteProfileId)
    startChannels()
    await eventually(async () => (await realtimeLog(service)).subscriptions.length === 1, 'the subscription')
    const { connects, subscriptions } = await realtimeLog(service)
    expect(connects).toEqual([expect.objectContaining({ accepted: true, eventTypes: ['notification:created'] })])
    expect(connects[0]).not.toHaveProperty('lastEventId')
    expect(subscriptions.map(entry => [entry.action, entry.types])).toEqual([['subscribe', ['notification:created']]])
    expect(useServiceAuth().profileContexts.contexts.value[remoteProfileId]?.authorizationState).toBe('approved')

    const id = await emitEvent(service, 'notification:created', { notification: { id: 'n1', title: 'Done' } })
    await eventually(() => notifications.length === 1, 'the notification')
    expect(notifications).toEqual([[remoteProfileId, { notification: { id: 'n1', title: 'Done' } }]])
    expect(notificationEventCursors().value[remoteProfileId]).toBe(id)
  })

  it('moves its cursor for any envelope with text id and type but hands on only notifications; bad ones are reported', async () => {
    await storeSession(service, remoteProfileId)
    const channels = startChannels()
    channels.onNotification(() => {
      throw new Error('centre broke')
    })
    await eventually(async () => (await realtimeLog(service)).subscriptions.length === 1, 'the subscription')
    for (const payload of [{ id: '70', type: 'something:else', data: {} }, { id: 71, type: 'notification:created', data: {} }, 'not json {']) {
      await service.fixture('emit-raw', { payload, userId: 'user-demo' })
    }
    await eventually(() => diagnostics.some(entry => entry.context?.operation === 'service_profile_notification_parse'), 'the parse report')
    expect(notificationEventCursors().value[remoteProfileId]).toBe('70')
    expect(notifications).toEqual([])
    await emitEvent(service, 'notification:created', { n: 1 })
    await eventually(() => notifications.length === 1, 'the notification')
    expect(diagnostics.map(entry => entry.context?.operation)).toContain('service_profile_notification_listener')
  })

  it('resumes after a drop from its own cursor', async () => {
    await storeSession(service, remoteProfileId)
    startChannels()
    await eventually(async () => (await liveSockets()).length === 1, 'the channel')
    const id = await emitEvent(service, 'notification:created', { n: 1 })
    await eventually(() => notifications.length === 1, 'the notification')
    await service.fixture('drop-sockets', {})
    await eventually(async () => (await realtimeLog(service)).connects.length === 2, 'the retry', 8000)
    expect((await realtimeLog(service)).connects[1]).toMatchObject({ accepted: true, lastEventId: id })
  }, 10_000)

  it('is not opened for a profile without a session, nor retried', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    startChannels()
    await turnsUntil(() => useServiceAuth().profileContexts.contexts.value[remoteProfileId]?.authorizationState === 'welcome', 'the restore')
    await vi.advanceTimersByTimeAsync(notificationRetryDelayMs * 2)
    expect(await ticketRequests(service)).toEqual([])
    expect(diagnostics).toEqual([])
  })
})

describe('retrying', () => {
  it('a profile whose service fails is restored and tried again every 5 seconds, reported once', async () => {
    await storeSession(service, remoteProfileId)
    await service.fixture('fail', { method: 'GET', path: '/api/v1/auth/session', status: 503, count: 100, body: { error: 'Down' } })
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    startChannels()
    // A reading request is tried twice, so each restore reads the session twice.
    await turnsUntil(async () => (await sessionReads()).length === 2 && diagnostics.length === 1, 'the first attempt')
    await vi.advanceTimersByTimeAsync(notificationRetryDelayMs - 1)
    expect(await sessionReads()).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1)
    await turnsUntil(async () => (await sessionReads()).length === 4, 'the second attempt')
    await vi.advanceTimersByTimeAsync(notificationRetryDelayMs)
    await turnsUntil(async () => (await sessionReads()).length === 6, 'the third attempt')
    expect(diagnostics).toEqual([expect.objectContaining({
      error: expect.objectContaining({ message: 'Unable to connect to the service. Try again when it is reachable.' }),
      context: { operation: 'service_profile_notification_connect', stage: 'credential' },
    })])
  })

  it('a ticket refused for an ended session drops the channel once the session proves ended', async () => {
    const token = await storeSession(service, remoteProfileId)
    await useServiceAuth().restoreServiceProfileContext(remoteProfileId)
    await service.fixture('session', { action: 'revoke', token })
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    startChannels()
    await turnsUntil(() => useServiceAuth().profileContexts.contexts.value[remoteProfileId]?.authorizationState === 'session-expired', 'the recheck')
    await vi.advanceTimersByTimeAsync(notificationRetryDelayMs * 2)
    expect((await ticketRequests(service)).map(request => request.status)).toEqual([401])
    expect(useServiceAuth().profileContexts.contexts.value[remoteProfileId]?.token).toBeNull()
  })

  it('a ticket refused with a session code while the session still holds is tried again after 5 seconds', async () => {
    await storeSession(service, remoteProfileId)
    await service.fixture('fail', { method: 'POST', path: '/api/v1/auth/websocket-ticket', status: 401, body: { error: 'Revoked', code: 'service_session_revoked' } })
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    startChannels()
    const state = () => useServiceAuth().profileContexts.contexts.value[remoteProfileId]?.authorizationState
    await turnsUntil(async () => (await sessionReads()).length === 2 && state() === 'approved', 'the recheck')
    await new Promise(resolve => setImmediate(resolve))
    await vi.advanceTimersByTimeAsync(notificationRetryDelayMs - 1)
    expect(await ticketRequests(service)).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    await turnsUntil(async () => (await ticketRequests(service)).length === 2, 'the second ticket')
    expect((await ticketRequests(service)).map(request => request.status)).toEqual([401, 200])
  })
})

describe('reconciling', () => {
  it('follows the active profile: the profile left gets a channel, the new active one loses its own', async () => {
    const stream = useServiceEventStream()
    await signInActive(service)
    await storeSession(service, remoteProfileId)
    startChannels()
    const typesOfLiveSockets = async () => (await liveSockets()).map(socket => socket.auth.eventTypes.join(',')).sort()
    await eventually(async () => (await typesOfLiveSockets()).length === 2, 'both channels')
    expect(await typesOfLiveSockets()).toEqual(['', 'notification:created'])
    const remoteSession = (await liveSockets()).find(socket => socket.auth.eventTypes.length === 1)!.sessionId

    stream.onEvent('task:created', () => {})
    await useServiceAuth().activateServiceProfile(remoteProfileId)
    // The old main channel of the profile left may still be open for a moment beside the new ones.
    await eventually(async () => {
      const sockets = await liveSockets()
      const local = sockets.filter(socket => socket.sessionId !== remoteSession)
      return sockets.length === 2 && local.length === 1 && local[0]!.auth.eventTypes.length > 0
        && sockets.find(socket => socket.sessionId === remoteSession)?.auth.eventTypes.includes('task:created')
    }, 'the channels to swap')
    const localSocket = (await liveSockets()).find(socket => socket.sessionId !== remoteSession)!
    expect(localSocket.auth.eventTypes).toEqual(['notification:created'])
  })

  it('closes the channel of a removed profile, and every channel at stop', async () => {
    const registry = useServiceProfileRegistry()
    registry.addProfile({ ...remoteProfile(service, thirdProfileId), name: 'Third' })
    await storeSession(service, remoteProfileId)
    await storeSession(service, thirdProfileId)
    const channels = startChannels()
    await eventually(async () => (await realtimeLog(service)).subscriptions.length === 2, 'two channels')
    const id = await emitEvent(service, 'notification:created', {})
    await eventually(() => notifications.length === 2, 'the notification on both channels')
    await registry.removeProfile(thirdProfileId)
    await eventually(async () => (await liveSockets()).length === 1, 'the removed profile\'s channel to close')
    expect(notificationEventCursors().value).toEqual({ [remoteProfileId]: id })
    channels.stop()
    await eventually(async () => (await liveSockets()).length === 0, 'every channel to close')
    expect(registry.activeProfile.value?.id).toBe(localServiceProfileId)
  })
})
