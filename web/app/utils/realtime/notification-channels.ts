import type { Socket } from 'socket.io-client'
import { effectScope, markRaw, watch, type EffectScope } from 'vue'
import { useServiceAuth } from '../../composables/useServiceAuth'
import { useServiceProfileRegistry } from '../../composables/useServiceProfileRegistry'
import { usableAuthorizationStates, type ServiceProfileContext } from '../service-profile-context'
import { sharedState } from '../shared-state'
import { reportUiDiagnostic } from '../ui-diagnostics'
import { connectData, createChannelSocket, requestWebsocketTicket, sessionEndingCode } from './channel-socket'
import { notificationEventCursors } from './event-cursors'
import { parseEventMessage } from './service-event'

// One notification-only channel per signed-in profile other than the active one, so that the
// notification centre hears of every service. Each asks for `notification:created` only, resumes
// after its own cursor and retries after a fixed pause.

export const notificationRetryDelayMs = 5000
export const notificationFailureReportSpacingMs = 60_000
const notificationEventType = 'notification:created'
const unavailableText = 'Notification service is unavailable'

type AttemptStage = 'credential' | 'ticket' | 'websocket'

export type ProfileNotificationHandler = (profileId: string, data: unknown) => unknown

interface NotificationChannel {
  profileId: string
  endpoint: string
  socket: Socket | null
  generation: number
  retryTimeout: ReturnType<typeof setTimeout> | null
  lastFailureReportAt: number | null
}

interface SessionServices {
  auth: ReturnType<typeof useServiceAuth>
  registry: ReturnType<typeof useServiceProfileRegistry>
}

interface WindowNotificationChannels {
  channels: Map<string, NotificationChannel>
  handlers: Set<ProfileNotificationHandler>
  scope: EffectScope | null
  services: SessionServices | null
}

function windowChannels(): WindowNotificationChannels {
  return sharedState<WindowNotificationChannels>('service-profile-notification-channels', () => markRaw({
    channels: new Map(),
    handlers: new Set(),
    scope: null,
    services: null,
  })).value
}

function services(): SessionServices {
  const { services } = windowChannels()
  if (!services) throw new Error('The notification channels are not running')
  return services
}

function isCurrent(channel: NotificationChannel, generation: number): boolean {
  const state = windowChannels()
  return !!state.scope && state.channels.get(channel.profileId) === channel && channel.generation === generation
}

function closeChannel(channel: NotificationChannel): void {
  const { channels } = windowChannels()
  channel.generation += 1
  if (channel.retryTimeout) clearTimeout(channel.retryTimeout)
  channel.retryTimeout = null
  const socket = channel.socket
  channel.socket = null
  socket?.disconnect()
  if (channels.get(channel.profileId) === channel) channels.delete(channel.profileId)
}

function scheduleRetry(channel: NotificationChannel): void {
  if (channel.retryTimeout) return
  channel.retryTimeout = setTimeout(() => {
    channel.retryTimeout = null
    if (windowChannels().channels.get(channel.profileId) === channel) void attempt(channel)
  }, notificationRetryDelayMs)
}

function reportFailure(channel: NotificationChannel, stage: AttemptStage, failure: unknown): void {
  const now = Date.now()
  const last = channel.lastFailureReportAt
  if (last !== null && now - last < notificationFailureReportSpacingMs) return
  channel.lastFailureReportAt = now
  reportUiDiagnostic('browser', failure, { operation: 'service_profile_notification_connect', stage })
}

function isSignedIn(context: ServiceProfileContext | undefined): context is ServiceProfileContext & { token: string } {
  return !!context?.token && usableAuthorizationStates.has(context.authorizationState)
}

function receive(channel: NotificationChannel, message: unknown): void {
  let parsed: unknown
  try {
    parsed = parseEventMessage(message)
  } catch (failure) {
    reportUiDiagnostic('browser', failure, { operation: 'service_profile_notification_parse' })
    return
  }
  const envelope = parsed as { id?: unknown, type?: unknown, data?: unknown } | null
  if (typeof envelope !== 'object' || envelope === null || typeof envelope.id !== 'string' || typeof envelope.type !== 'string') return
  notificationEventCursors().value[channel.profileId] = envelope.id
  if (envelope.type !== notificationEventType) return
  for (const handler of [...windowChannels().handlers]) {
    try {
      const result = handler(channel.profileId, envelope.data)
      if (result instanceof Promise) result.catch(failure => reportListenerFailure(failure))
    } catch (failure) {
      reportListenerFailure(failure)
    }
  }
}

function reportListenerFailure(failure: unknown): void {
  reportUiDiagnostic('browser', failure, { operation: 'service_profile_notification_listener' })
}

function followSocket(channel: NotificationChannel, generation: number, socket: Socket): void {
  const owns = () => isCurrent(channel, generation) && channel.socket === socket
  socket.on('connect', () => {
    if (!owns()) {
      socket.disconnect()
      return
    }
    socket.emit('sse:subscribe', [notificationEventType])
  })
  socket.on('sse:event', (message: unknown) => {
    if (channel.socket === socket) receive(channel, message)
  })
  const lost = (afterError: boolean) => {
    if (!owns()) return
    channel.socket = null
    if (afterError) socket.disconnect()
    scheduleRetry(channel)
  }
  socket.on('connect_error', () => lost(true))
  socket.on('disconnect', () => lost(false))
}

/** A ticket refused with a session code: the profile's session is checked again; the next attempt drops the channel when it has ended. */
async function recheckSession(channel: NotificationChannel, generation: number): Promise<void> {
  await services().auth.restoreServiceProfileContext(channel.profileId).catch(() => undefined)
  if (isCurrent(channel, generation)) scheduleRetry(channel)
}

async function attempt(channel: NotificationChannel): Promise<void> {
  const { auth, registry } = services()
  const generation = ++channel.generation
  let stage: AttemptStage = 'credential'
  try {
    const profile = registry.profiles.value.find(candidate => candidate.id === channel.profileId)
    if (!profile || profile.endpoint !== channel.endpoint || registry.activeProfile.value?.id === profile.id) {
      closeChannel(channel)
      return
    }
    let context = auth.profileContexts.contextForProfile(profile)
    if (!context.hydrated) context = await auth.restoreServiceProfileContext(profile.id)
    if (!isCurrent(channel, generation)) return
    if (context.authorizationState === 'connection-unavailable') {
      context.hydrated = false
      throw new Error(context.error || unavailableText)
    }
    if (!isSignedIn(context)) {
      closeChannel(channel)
      return
    }
    stage = 'ticket'
    const sentToken = context.token
    let ticket: string
    try {
      ticket = await requestWebsocketTicket(auth.apiForProfile(profile.id))
    } catch (failure) {
      const stillSent = auth.profileContexts.contexts.value[profile.id]?.token === sentToken
      if (isCurrent(channel, generation) && stillSent && sessionEndingCode(failure)) return recheckSession(channel, generation)
      throw failure
    }
    if (!isCurrent(channel, generation)) return
    stage = 'websocket'
    const socket = createChannelSocket(channel.endpoint, connectData(ticket, notificationEventCursors().value[profile.id], [notificationEventType]))
    channel.socket = socket
    followSocket(channel, generation, socket)
    socket.connect()
  } catch (failure) {
    if (!isCurrent(channel, generation)) return
    reportFailure(channel, stage, failure)
    scheduleRetry(channel)
  }
}

function openChannel(profileId: string, endpoint: string): void {
  const channel: NotificationChannel = { profileId, endpoint, socket: null, generation: 0, retryTimeout: null, lastFailureReportAt: null }
  windowChannels().channels.set(profileId, channel)
  void attempt(channel)
}

function reconcile(): void {
  const { registry } = services()
  const { channels } = windowChannels()
  const activeId = registry.activeProfile.value?.id
  const profiles = registry.profiles.value
  for (const channel of [...channels.values()]) {
    const profile = profiles.find(candidate => candidate.id === channel.profileId)
    if (!profile || profile.id === activeId || profile.endpoint !== channel.endpoint) closeChannel(channel)
  }
  for (const profile of profiles) {
    if (profile.id !== activeId && !channels.has(profile.id)) openChannel(profile.id, profile.endpoint)
  }
}

/** What the channels follow: the active profile and its token, and every profile's id, endpoint and session state. */
function reconcileInputs(): string {
  const { auth, registry } = services()
  const contexts = auth.profileContexts.contexts.value
  const active = registry.activeProfile.value
  return JSON.stringify({
    active: active?.id ?? null,
    activeToken: active ? contexts[active.id]?.token ?? null : null,
    profiles: registry.profiles.value.map(profile => {
      const context = contexts[profile.id]
      return [profile.id, profile.endpoint, context?.token ?? null, context?.hydrated ?? false, context?.authorizationState ?? null]
    }),
  })
}

/** Starts keeping a notification-only channel for every other signed-in profile. */
export function startNotificationChannels(): void {
  const state = windowChannels()
  if (state.scope) return
  const scope = effectScope(true)
  state.scope = scope
  scope.run(() => {
    state.services = markRaw({ auth: useServiceAuth(), registry: useServiceProfileRegistry() })
    watch(reconcileInputs, reconcile, { immediate: true })
  })
}

/** Closes every notification-only channel. */
export function stopNotificationChannels(): void {
  const state = windowChannels()
  state.scope?.stop()
  state.scope = null
  state.services = null
  for (const channel of [...state.channels.values()]) closeChannel(channel)
}

/** Hands (profile id, `data`) of every `notification:created` of the other profiles to `handler`; the returned function removes it. */
export function onProfileNotification(handler: ProfileNotificationHandler): () => void {
  const { handlers } = windowChannels()
  handlers.add(handler)
  return () => void handlers.delete(handler)
}
