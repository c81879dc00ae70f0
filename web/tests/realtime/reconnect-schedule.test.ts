import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { channelAddress } from '../../app/utils/realtime/channel-address'
import { connectionFor, scheduleReconnect, stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { reconnectDelayMs } from '../../app/utils/realtime/reconnect-delay'
import { isServiceEventType, serviceEventTypes } from '../../app/utils/realtime/service-event'
import { defaultLocalServiceEndpoint, localServiceProfileId } from '../../app/utils/service-profile'

const nearlyOne = 0.999_999

describe('the wait before a reconnect', () => {
  it.each([
    ['the first failure', 0, 800, 1199],
    ['the second failure', 1, 1600, 2399],
    ['the fifth failure', 4, 12_800, 19_199],
    ['the sixth failure', 5, 25_600, 30_000],
    ['the seventh failure', 6, 30_000, 30_000],
    ['the twentieth failure', 19, 30_000, 30_000],
  ])('after %s lies between its bounds', (_name, failuresBefore, shortest, longest) => {
    expect(reconnectDelayMs(failuresBefore, () => 0)).toBe(shortest)
    expect(reconnectDelayMs(failuresBefore, () => nearlyOne)).toBe(longest)
  })
})

describe('a scheduled reconnect', () => {
  beforeEach(() => {
    setActivePinia(createPinia())
    useServiceProfileRegistry().hydrateProfiles()
    vi.useFakeTimers()
    vi.spyOn(Math, 'random').mockReturnValue(0.5)
  })
  afterEach(() => {
    vi.restoreAllMocks()
    stopServiceEventStream()
    vi.useRealTimers()
  })

  it.each([
    [0, 1000],
    [4, 16_000],
    [5, 30_000],
    [6, 30_000],
  ])('after %i failures fires once, after %i ms, and counts one more failure', (failures, wait) => {
    const record = connectionFor(localServiceProfileId, defaultLocalServiceEndpoint)
    record.reconnectAttempt = failures
    scheduleReconnect(record, record.connectionGeneration)
    scheduleReconnect(record, record.connectionGeneration)
    expect(vi.getTimerCount()).toBe(1)
    expect(record).toMatchObject({ isReconnecting: true, reconnectAttempt: failures + 1 })
    vi.advanceTimersByTime(wait - 1)
    expect(record.reconnectTimeout).not.toBeNull()
    vi.advanceTimersByTime(1)
    expect(record).toMatchObject({ isReconnecting: false, reconnectTimeout: null })
  })

  it('is not scheduled for a superseded attempt', () => {
    const record = connectionFor(localServiceProfileId, defaultLocalServiceEndpoint)
    scheduleReconnect(record, record.connectionGeneration - 1)
    expect(record.reconnectTimeout).toBeNull()
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('the channel address of an endpoint', () => {
  it.each([
    ['http://127.0.0.1:5173/api/v1', 'http://127.0.0.1:5173', '/api/v1/ws/events'],
    ['https://service.example', 'https://service.example', '/api/v1/ws/events'],
    ['https://service.example/', 'https://service.example', '/api/v1/ws/events'],
    ['https://service.example/team/api/v1', 'https://service.example', '/team/api/v1/ws/events'],
    ['https://service.example/team/api/v1/', 'https://service.example', '/team/api/v1/ws/events'],
    ['https://service.example:8443/a/b', 'https://service.example:8443', '/a/b/api/v1/ws/events'],
    ['https://service.example/api/v1/extra', 'https://service.example', '/api/v1/extra/api/v1/ws/events'],
  ])('%s', (endpoint, origin, path) => {
    expect(channelAddress(endpoint)).toEqual({ origin, path })
  })
})

describe('the closed list of event types', () => {
  it('holds 57 distinct types', () => {
    expect(new Set(serviceEventTypes).size).toBe(57)
    expect(serviceEventTypes).toHaveLength(57)
  })

  it.each([
    ['task:created', true],
    ['connected', true],
    ['notification:created', true],
    ['task:exploded', false],
    ['', false],
    [42, false],
  ])('%s is listed: %s', (type, listed) => {
    expect(isServiceEventType(type)).toBe(listed)
  })
})
