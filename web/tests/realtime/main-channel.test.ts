// @vitest-environment-options {"url": "http://localhost:3999/"}
import { io } from 'socket.io-client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceEventStream, type ServiceEvent } from '../../app/composables/useServiceEventStream'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { channelAddress } from '../../app/utils/realtime/channel-address'
import { eventCursors } from '../../app/utils/realtime/event-cursors'
import { serviceEventConnections, stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { useReferenceService } from '../support/devservice'
import {
  closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, remoteProfile, remoteProfileId, signInActive,
  storeSession, ticketRequests, turnsUntil, type TestWindow,
} from './harness'

const service = useReferenceService()
let opened: TestWindow
let diagnostics: Array<{ error: { message: string }, context?: Record<string, unknown> }>

beforeEach(async () => {
  opened = openWindow([localProfile(service), remoteProfile(service)])
  diagnostics = []
  useUiDiagnosticReporter(createUiDiagnosticReporter(async record => void diagnostics.push(JSON.parse(record)), true))
})
afterEach(() => {
  vi.useRealTimers()
  stopServiceEventStream()
  closeWindow()
})

const localRecord = () => serviceEventConnections().value[localServiceProfileId]!
const liveSockets = async () => (await service.fixture('sockets', undefined, 'GET')).sockets as Array<{ id: string, sessionId: string, subscriptions: string[] }>

async function connectedStream(types: Parameters<ReturnType<typeof useServiceEventStream>['onEvent']>[0][] = ['task:created']) {
  const stream = useServiceEventStream()
  const received: ServiceEvent[] = []
  for (const type of types) stream.onEvent(type, event => void received.push(event))
  const token = await signInActive(service)
  await eventually(() => stream.isConnected.value, 'the channel to connect')
  return { stream, received, token }
}

describe('connecting the active profile\'s channel', () => {
  it('asks for a ticket and connects with it and every handled type, without a resume id at first', async () => {
    const { stream } = await connectedStream(['task:created', 'notification:created'])
    const tickets = await ticketRequests(service)
    expect(tickets.map(request => [request.status, request.body])).toEqual([[200, {}]])
    const { connects, subscriptions } = await eventually(async () => {
      const log = await realtimeLog(service)
      return log.subscriptions.length === 2 && log
    }, 'the subscriptions')
    expect(connects).toEqual([expect.objectContaining({ ticketValid: true, accepted: true, eventTypes: ['task:created', 'notification:created'] })])
    expect(connects[0]).not.toHaveProperty('lastEventId')
    expect(subscriptions.map(entry => [entry.action, entry.types])).toEqual([['subscribe', ['task:created']], ['subscribe', ['notification:created']]])
    expect(stream.reconnectGeneration.value).toBe(0)
  })

  it('asks for a new ticket for every attempt; the service refuses a used one', async () => {
    const { stream } = await connectedStream()
    const firstSocket = stream.webSocket.value!
    const usedTicket = (firstSocket.auth as { ticket: string }).ticket
    await service.fixture('drop-sockets', {})
    await eventually(() => stream.isConnected.value && stream.webSocket.value !== firstSocket, 'the reconnect', 15_000)
    expect((await ticketRequests(service)).length).toBe(2)
    expect((await realtimeLog(service)).connects.map(entry => entry.ticketValid)).toEqual([true, true])

    const address = channelAddress(service.endpoint)
    const reuse = io(address.origin, { path: address.path, auth: { ticket: usedTicket }, reconnection: false, forceNew: true })
    const refusal = await new Promise<Error>(resolve => reuse.once('connect_error', resolve))
    reuse.close()
    expect(refusal.message).toBe('Websocket ticket already used')
  }, 20_000)
})

describe('events', () => {
  it('reach the handlers of their type in registration order; a failing handler is reported and the next still runs', async () => {
    const { stream } = await connectedStream([])
    const calls: string[] = []
    stream.onEvent('task:created', () => {
      calls.push('first')
      throw new Error('handler broke')
    })
    stream.onEvent('task:created', event => void calls.push(`second ${event.id}`))
    await eventually(async () => (await liveSockets())[0]?.subscriptions.includes('task:created'), 'the subscription')
    const id = await emitEvent(service, 'task:created', { taskId: 't1' }, { scope: { projectId: 'p1' } })
    await eventually(() => calls.length === 2, 'both handlers')
    expect(calls).toEqual(['first', `second ${id}`])
    expect(diagnostics).toEqual([expect.objectContaining({
      error: expect.objectContaining({ message: 'handler broke' }),
      context: { operation: 'sse_listener', eventType: 'task:created', eventId: id },
    })])
  })

  it('are parsed alike as objects and as JSON text, and move the cursor', async () => {
    const { stream, received } = await connectedStream()
    const asObject = await emitEvent(service, 'task:created', { n: 1 }, { scope: { sessionId: 's1' } })
    const asText = await emitEvent(service, 'task:created', { n: 2 }, { asText: true })
    await eventually(() => received.length === 2, 'both events')
    expect(received).toEqual([
      { id: asObject, type: 'task:created', scope: { sessionId: 's1' }, data: { n: 1 } },
      { id: asText, type: 'task:created', data: { n: 2 } },
    ])
    expect(stream.lastEventId.value).toBe(asText)
  })

  it('are dropped without moving the cursor when their type is not listed or their id is not a text; unreadable ones are reported', async () => {
    const { stream, received } = await connectedStream()
    const kept = await emitEvent(service, 'task:created')
    await eventually(() => received.length === 1, 'the listed event')
    for (const payload of [{ id: '900', type: 'task:exploded', data: {} }, { id: 901, type: 'task:created', data: {} }, 'not json {']) {
      await service.fixture('emit-raw', { payload, userId: 'user-demo' })
    }
    await eventually(() => diagnostics.some(entry => entry.context?.operation === 'sse_event_parse'), 'the parse report')
    expect(stream.lastEventId.value).toBe(kept)
    expect(received.map(event => event.id)).toEqual([kept])
  })
})

describe('subscriptions', () => {
  it('follow the handlers: the first of a type subscribes, removing the last unsubscribes, as the service sees it', async () => {
    const { stream } = await connectedStream(['task:created'])
    const socketId = stream.webSocket.value!.id!
    const removeSecond = stream.onEvent('task:created', () => {})
    const removeJobs = stream.onEvent('jobs:changed', () => {})
    const removeFirst = stream.onEvent('task:created', () => {})
    removeSecond()
    removeSecond()
    removeFirst()
    await eventually(async () => (await liveSockets())[0]?.subscriptions.includes('jobs:changed'), 'jobs:changed')
    expect((await liveSockets())[0]?.subscriptions).toEqual(['jobs:changed', 'task:created'])
    removeJobs()
    await eventually(async () => !(await liveSockets())[0]?.subscriptions.includes('jobs:changed'), 'the unsubscription')
    const { subscriptions } = await realtimeLog(service)
    expect(subscriptions.filter(entry => entry.socketId === socketId).map(entry => [entry.action, entry.types])).toEqual([
      ['subscribe', ['task:created']],
      ['subscribe', ['jobs:changed']],
      ['unsubscribe', ['jobs:changed']],
    ])
  })
})

describe('reconnecting', () => {
  it('resumes after a drop with the last id and the current types, raising reconnectGeneration once', async () => {
    const { stream, received } = await connectedStream(['task:created'])
    await emitEvent(service, 'task:created')
    const last = await emitEvent(service, 'task:created')
    await eventually(() => received.length === 2, 'the events')
    await service.fixture('drop-sockets', {})
    await eventually(() => !stream.isConnected.value, 'the drop')
    stream.onEvent('jobs:changed', () => {})
    const missed = await emitEvent(service, 'task:created')
    await eventually(() => stream.isConnected.value, 'the reconnect', 15_000)
    const { connects } = await realtimeLog(service)
    expect(connects[1]).toMatchObject({ accepted: true, lastEventId: last, eventTypes: ['task:created', 'jobs:changed'] })
    expect(stream.reconnectGeneration.value).toBe(1)
    await eventually(() => received.some(event => event.id === missed), 'the event sent while away')
  }, 20_000)

  it('disconnects the late connect of a superseded attempt', async () => {
    const stream = useServiceEventStream()
    const superseded: number[] = []
    const stop = watch(() => serviceEventConnections().value[localServiceProfileId]?.webSocket, socket => {
      const record = serviceEventConnections().value[localServiceProfileId]
      if (socket && record && superseded.length === 0) superseded.push(++record.connectionGeneration)
    }, { flush: 'sync' })
    await signInActive(service)
    await eventually(async () => (await realtimeLog(service)).connects.length === 1, 'the connect')
    await eventually(async () => (await liveSockets()).length === 0, 'the socket to be let go')
    stop()
    expect(stream.isConnected.value).toBe(false)
    expect(localRecord().hasOpenedConnection).toBe(false)
  })

  it('signs out when the service revokes the session while the channel reconnects', async () => {
    const { stream, token } = await connectedStream()
    const auth = useServiceAuth()
    await service.fixture('session', { action: 'revoke', token })
    await eventually(() => auth.authorizationState.value === 'session-expired', 'the session to end', 15_000)
    expect(auth.token.value).toBeNull()
    expect(opened.visited).toEqual(['/auth/login'])
    expect(stream.isConnected.value).toBe(false)
    expect(stream.reconnectTimeout.value).toBeNull()
    const tickets = await ticketRequests(service)
    expect(tickets.map(request => request.status)).toEqual([200, 401])
  }, 20_000)

  it('reports a failing stage at most once a minute and keeps trying with longer waits', async () => {
    await service.fixture('fail', { method: 'POST', path: '/api/v1/auth/websocket-ticket', status: 503, count: 4, body: { error: 'Busy' } })
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    const stream = useServiceEventStream()
    await signInActive(service)
    const failedAttempts = async (count: number) => {
      await turnsUntil(async () => (await ticketRequests(service)).length === count && stream.reconnectTimeout.value !== null, `failure ${count}`)
    }
    await failedAttempts(1)
    await vi.advanceTimersByTimeAsync(1200)
    await failedAttempts(2)
    await vi.advanceTimersByTimeAsync(2400)
    await failedAttempts(3)
    vi.setSystemTime(Date.now() + 60_000)
    await vi.advanceTimersByTimeAsync(4800)
    await failedAttempts(4)
    expect(localRecord().reconnectAttempt).toBe(4)
    expect(diagnostics.map(entry => entry.context)).toEqual([
      { operation: 'sse_connect', stage: 'ticket', connectionGeneration: 1 },
      { operation: 'sse_connect', stage: 'ticket', connectionGeneration: 4 },
    ])
  })

  it('connects once for focus, online and visibility within 3 seconds, and again after them', async () => {
    const { stream } = await connectedStream()
    vi.useFakeTimers({ toFake: ['Date'] })
    stream.disconnect()
    window.dispatchEvent(new Event('focus'))
    await eventually(() => stream.isConnected.value, 'the recovery')
    stream.disconnect()
    window.dispatchEvent(new Event('online'))
    document.dispatchEvent(new Event('visibilitychange'))
    vi.setSystemTime(Date.now() + 2999)
    window.dispatchEvent(new Event('focus'))
    expect(stream.isConnecting.value).toBe(false)
    vi.setSystemTime(Date.now() + 1)
    window.dispatchEvent(new Event('online'))
    expect(stream.isConnecting.value).toBe(true)
    await eventually(() => stream.isConnected.value, 'the second recovery')
    expect((await ticketRequests(service)).length).toBe(3)
  })
})

describe('following the active profile', () => {
  it('closes the old channel, keeping its cursor, and opens the new profile\'s', async () => {
    const { stream } = await connectedStream()
    const cursor = await emitEvent(service, 'task:created')
    await eventually(() => stream.lastEventId.value === cursor, 'the cursor')
    await storeSession(service, remoteProfileId)
    const auth = useServiceAuth()
    await auth.activateServiceProfile(remoteProfileId)
    await eventually(() => stream.isConnected.value, 'the new profile\'s channel')
    expect(localRecord()).toMatchObject({ webSocket: null, isConnected: false })
    expect(eventCursors().value[localServiceProfileId]).toBe(cursor)
    expect(stream.lastEventId.value).toBeNull()
    await eventually(async () => (await liveSockets()).length === 1, 'one live socket')
    expect((await realtimeLog(service)).connects.filter(entry => entry.accepted)).toHaveLength(2)
  })

  it('signing out closes the channel and forgets its cursor', async () => {
    const { stream } = await connectedStream()
    const cursor = await emitEvent(service, 'task:created')
    await eventually(() => stream.lastEventId.value === cursor, 'the cursor')
    await useServiceAuth().logout()
    expect(stream.lastEventId.value).toBeNull()
    expect(stream.webSocket.value).toBeNull()
    await eventually(async () => (await liveSockets()).length === 0, 'the socket to close')
  })

  it('a changed endpoint disposes the profile\'s record and cursors', async () => {
    const { stream } = await connectedStream()
    const cursor = await emitEvent(service, 'task:created')
    await eventually(() => stream.lastEventId.value === cursor, 'the cursor')
    await useServiceProfileRegistry().updateProfile({ ...localProfile(service), endpoint: `${service.origin}/elsewhere/api/v1` })
    expect(serviceEventConnections().value[localServiceProfileId]?.endpoint).not.toBe(service.endpoint)
    expect(eventCursors().value[localServiceProfileId]).toBeUndefined()
    await eventually(async () => (await liveSockets()).length === 0, 'the socket to close')
  })
})
