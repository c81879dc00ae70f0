import type { Socket } from 'socket.io-client'
import { computed, effectScope, markRaw, onScopeDispose, watch, type ComputedRef, type EffectScope } from 'vue'
import { useServiceAuth } from '../../composables/useServiceAuth'
import { useServiceProfileRegistry } from '../../composables/useServiceProfileRegistry'
import { pagesThatStayOnSessionEnd } from '../active-profile-api'
import { onServiceProfileDisposal } from '../profile-disposal'
import { serviceApi } from '../service-api'
import { sharedState } from '../shared-state'
import { onSignOut } from '../sign-out'
import { reportUiDiagnostic } from '../ui-diagnostics'
import { connectData, createChannelSocket, requestWebsocketTicket, sessionEndingCode } from './channel-socket'
import { eventCursors, notificationEventCursors } from './event-cursors'
import { dispatchServiceEvent, handledEventTypes } from './event-listeners'
import { reconnectDelayMs } from './reconnect-delay'
import { parseEventMessage, serviceEventOf } from './service-event'

// The realtime channel of the active profile: one connection record per profile, a fresh ticket
// for every attempt, its own reconnect schedule, and a generation number that makes the callbacks
// of superseded attempts harmless.

export const connectionsKey = 'sse-profile-connections'
export const lifecycleRecoverySpacingMs = 3000
export const connectFailureReportSpacingMs = 60_000

export interface ServiceEventConnection {
  profileId: string
  endpoint: string
  webSocket: Socket | null
  isConnected: boolean
  isConnecting: boolean
  isReconnecting: boolean
  reconnectTimeout: ReturnType<typeof setTimeout> | null
  /** Raised on every connect attempt and every close; callbacks of an older generation are ignored. */
  connectionGeneration: number
  /** Raised on every successful connect after the first one. */
  reconnectGeneration: number
  hasOpenedConnection: boolean
  /** Failures since the last success. */
  reconnectAttempt: number
  lastConnectionFailureReportAt: number | null
  lastLifecycleRecoveryAt: number | null
}

type ConnectStage = 'ticket' | 'websocket'

interface ActiveSession {
  profileId: string
  endpoint: string
  token: string | null
  signedIn: boolean
  /** The team the channel's ticket is issued for; null for the personal scope. */
  teamId: string | null
}

interface WindowChannel {
  scope: EffectScope
  session: ComputedRef<ActiveSession | null>
  auth: ReturnType<typeof useServiceAuth>
  registry: ReturnType<typeof useServiceProfileRegistry>
  following: boolean
}

export function serviceEventConnections() {
  return sharedState<Record<string, ServiceEventConnection>>(connectionsKey, () => ({}))
}

function windowChannelHolder() {
  return sharedState<{ channel: WindowChannel | null }>('sse-window-channel', () => markRaw({ channel: null }))
}

/** What the channel reads of the window's session, set up once per window. */
function windowChannel(): WindowChannel {
  const holder = windowChannelHolder()
  if (holder.value.channel) return holder.value.channel
  const scope = effectScope(true)
  const channel = scope.run(() => {
    const auth = useServiceAuth()
    const registry = useServiceProfileRegistry()
    const session = computed<ActiveSession | null>(() => {
      const profile = registry.activeProfile.value
      if (!profile) return null
      const context = auth.profileContexts.activeContext.value
      return {
        profileId: profile.id,
        endpoint: context?.endpoint || profile.endpoint,
        token: context?.token || null,
        signedIn: auth.isAuthenticated.value,
        teamId: context?.activeTeamId || null,
      }
    })
    return markRaw({ scope, session, auth, registry, following: false })
  })!
  holder.value.channel = channel
  return channel
}

function newConnection(profileId: string, endpoint: string): ServiceEventConnection {
  return {
    profileId,
    endpoint,
    webSocket: null,
    isConnected: false,
    isConnecting: false,
    isReconnecting: false,
    reconnectTimeout: null,
    connectionGeneration: 0,
    reconnectGeneration: 0,
    hasOpenedConnection: false,
    reconnectAttempt: 0,
    lastConnectionFailureReportAt: null,
    lastLifecycleRecoveryAt: null,
  }
}

/** The record of the active profile, when it has one. */
export function activeConnection(): ServiceEventConnection | undefined {
  const session = windowChannel().session.value
  return session ? serviceEventConnections().value[session.profileId] : undefined
}

/** The record for (profile, endpoint); one of another endpoint is closed, its cursor forgotten, and replaced. */
export function connectionFor(profileId: string, endpoint: string): ServiceEventConnection {
  const map = serviceEventConnections().value
  const existing = map[profileId]
  if (existing && existing.endpoint === endpoint) return existing
  if (existing) closeConnection(existing, true)
  map[profileId] = newConnection(profileId, endpoint)
  return map[profileId]
}

function isCurrentAttempt(record: ServiceEventConnection, generation: number): boolean {
  return serviceEventConnections().value[record.profileId] === record
    && record.connectionGeneration === generation
    && windowChannel().session.value?.profileId === record.profileId
}

function canConnect(record: ServiceEventConnection): boolean {
  const session = windowChannel().session.value
  return !!session && session.profileId === record.profileId && !!session.token && session.signedIn
    && !record.webSocket && !record.isConnecting && !record.isConnected && !record.reconnectTimeout
}

function reportConnectFailure(record: ServiceEventConnection, stage: ConnectStage, generation: number, failure: unknown): void {
  const now = Date.now()
  const last = record.lastConnectionFailureReportAt
  if (last !== null && now - last < connectFailureReportSpacingMs) return
  record.lastConnectionFailureReportAt = now
  reportUiDiagnostic('browser', failure, { operation: 'sse_connect', stage, connectionGeneration: generation })
}

function stripQuery(path: string): string {
  return path.split(/[?#]/, 1)[0] ?? path
}

/** A ticket refused with a session code ends the session, as an answer to `$api` would, unless it belongs to an older token. */
function endSessionOnTicketRefusal(failure: unknown, sentToken: string): boolean {
  const code = sessionEndingCode(failure)
  const channel = windowChannel()
  if (!code || channel.session.value?.token !== sentToken) return false
  void Promise.resolve(channel.auth.handleAuthorizationError(code)).then(() => {
    const service = serviceApi()
    if (!pagesThatStayOnSessionEnd.has(stripQuery(service.currentPath()))) return service.navigate('/auth/login')
  }).catch(error => reportUiDiagnostic('browser', error, { operation: 'sse_connect', stage: 'ticket' }))
  return true
}

/** Connects a record when its profile is active and signed in and nothing is open, opening or pending. */
export async function connectConnection(record: ServiceEventConnection): Promise<Socket | null> {
  if (!canConnect(record)) return record.webSocket
  const channel = windowChannel()
  const generation = ++record.connectionGeneration
  record.isConnecting = true
  let stage: ConnectStage = 'ticket'
  try {
    const sentToken = channel.session.value!.token!
    let ticket: string
    try {
      ticket = await requestWebsocketTicket(channel.auth.apiForProfile(record.profileId))
    } catch (failure) {
      if (isCurrentAttempt(record, generation) && endSessionOnTicketRefusal(failure, sentToken)) return null
      throw failure
    }
    if (!isCurrentAttempt(record, generation)) return null
    stage = 'websocket'
    const profile = channel.registry.profiles.value.find(candidate => candidate.id === record.profileId)
    if (!profile || profile.endpoint !== record.endpoint) return null
    const socket = createChannelSocket(record.endpoint, connectData(ticket, eventCursors().value[record.profileId], handledEventTypes()))
    record.webSocket = socket
    followSocket(record, generation, socket)
    socket.connect()
    return socket
  } catch (failure) {
    if (isCurrentAttempt(record, generation)) {
      reportConnectFailure(record, stage, generation, failure)
      scheduleReconnect(record, generation)
    }
    return null
  } finally {
    if (record.connectionGeneration === generation) record.isConnecting = false
  }
}

function receive(record: ServiceEventConnection, message: unknown): void {
  let parsed: unknown
  try {
    parsed = parseEventMessage(message)
  } catch (failure) {
    reportUiDiagnostic('browser', failure, { operation: 'sse_event_parse' })
    return
  }
  const event = serviceEventOf(parsed)
  if (!event) return
  eventCursors().value[record.profileId] = event.id
  dispatchServiceEvent(event)
}

function followSocket(record: ServiceEventConnection, generation: number, socket: Socket): void {
  const owns = () => isCurrentAttempt(record, generation) && record.webSocket === socket
  socket.on('connect', () => {
    if (!owns()) {
      socket.disconnect()
      return
    }
    record.isReconnecting = false
    record.isConnected = true
    if (record.hasOpenedConnection) record.reconnectGeneration += 1
    record.hasOpenedConnection = true
    record.reconnectAttempt = 0
    record.lastConnectionFailureReportAt = null
    for (const type of handledEventTypes()) socket.emit('sse:subscribe', [type])
  })
  socket.on('sse:event', (message: unknown) => {
    if (record.webSocket === socket) receive(record, message)
  })
  const lost = (afterError: boolean) => {
    if (!owns()) return
    record.isConnected = false
    record.webSocket = null
    if (afterError) socket.disconnect()
    scheduleReconnect(record, generation)
  }
  socket.on('connect_error', () => lost(true))
  socket.on('disconnect', () => lost(false))
}

/** Waits with backoff, then connects again; only for a current attempt and only one at a time. */
export function scheduleReconnect(record: ServiceEventConnection, generation: number): void {
  if (!isCurrentAttempt(record, generation) || record.reconnectTimeout || record.isReconnecting) return
  record.isReconnecting = true
  record.isConnected = false
  const wait = reconnectDelayMs(record.reconnectAttempt)
  record.reconnectAttempt += 1
  record.reconnectTimeout = markRawTimer(setTimeout(() => {
    record.reconnectTimeout = null
    record.isReconnecting = false
    void connectConnection(record)
  }, wait))
}

function markRawTimer(timer: ReturnType<typeof setTimeout>): ReturnType<typeof setTimeout> {
  // Node's timers are objects; they stay plain objects inside the reactive record.
  return typeof timer === 'object' && timer !== null ? markRaw(timer) : timer
}

function cancelReconnect(record: ServiceEventConnection): void {
  if (record.reconnectTimeout) clearTimeout(record.reconnectTimeout)
  record.reconnectTimeout = null
  record.isReconnecting = false
}

export function closeConnection(record: ServiceEventConnection, forgetCursor: boolean): void {
  record.connectionGeneration += 1
  cancelReconnect(record)
  record.isConnected = false
  record.isConnecting = false
  if (forgetCursor) delete eventCursors().value[record.profileId]
  const socket = record.webSocket
  record.webSocket = null
  socket?.disconnect()
}

/** Makes sure the active profile's channel is open or opening. */
export function connectActive(): Promise<Socket | null> {
  const session = windowChannel().session.value
  if (!session?.token || !session.signedIn) return Promise.resolve(activeConnection()?.webSocket ?? null)
  return connectConnection(connectionFor(session.profileId, session.endpoint))
}

export function disconnectActive(clearCursor: boolean): void {
  const session = windowChannel().session.value
  if (!session) return
  const record = serviceEventConnections().value[session.profileId]
  if (record) closeConnection(record, clearCursor)
  else if (clearCursor) delete eventCursors().value[session.profileId]
}

// Signing out ends the active channel and forgets where its events stood.
onSignOut(() => disconnectActive(true))

/** Connects at once when the channel is neither connected nor connecting, without waiting for a pending reconnect. */
export function reconnectActiveNow(): void {
  const record = activeConnection()
  if (!record) {
    void connectActive()
    return
  }
  if (record.isConnected || record.isConnecting) return
  cancelReconnect(record)
  record.reconnectAttempt = 0
  void connectConnection(record)
}

/** Sends a subscription message on every connected socket. */
export function tellConnectedSockets(message: 'sse:subscribe' | 'sse:unsubscribe', type: string): void {
  for (const record of Object.values(serviceEventConnections().value)) {
    if (record.isConnected && record.webSocket) record.webSocket.emit(message, [type])
  }
}

function recoverOnPageLife(): void {
  const session = windowChannel().session.value
  if (!session?.token || !session.signedIn) return
  const record = serviceEventConnections().value[session.profileId]
  if (!record || record.webSocket || record.isConnecting || record.reconnectTimeout) return
  const now = Date.now()
  const last = record.lastLifecycleRecoveryAt
  if (last !== null && now - last < lifecycleRecoverySpacingMs) return
  record.lastLifecycleRecoveryAt = now
  void connectConnection(record)
}

function listenToPageLife(): () => void {
  const onVisibility = () => {
    if (document.visibilityState === 'visible') recoverOnPageLife()
  }
  window.addEventListener('online', recoverOnPageLife)
  window.addEventListener('focus', recoverOnPageLife)
  document.addEventListener('visibilitychange', onVisibility)
  return () => {
    window.removeEventListener('online', recoverOnPageLife)
    window.removeEventListener('focus', recoverOnPageLife)
    document.removeEventListener('visibilitychange', onVisibility)
  }
}

/**
 * From the first call on, the channel follows the active profile: every change of the profile, its
 * token, its endpoint, its active team or the signed-in flag closes the previous record and
 * connects the current one. A ticket carries the team, so a team change needs a new connection;
 * the cursor is kept unless the endpoint changed.
 */
export function followActiveProfile(): void {
  const channel = windowChannel()
  if (channel.following) return
  channel.following = true
  channel.scope.run(() => {
    const session = channel.session
    watch(
      [
        () => session.value?.profileId ?? null, () => session.value?.token ?? null, () => session.value?.endpoint ?? null,
        () => session.value?.signedIn ?? false, () => session.value?.teamId ?? null,
      ],
      ([profileId, token, endpoint, signedIn], previous) => {
        const [previousId, , previousEndpoint] = previous ?? []
        const left = previousId ? serviceEventConnections().value[previousId] : undefined
        if (left) closeConnection(left, previousId === profileId && previousEndpoint !== endpoint)
        if (profileId && endpoint && token && signedIn) void connectConnection(connectionFor(profileId, endpoint))
      },
      { immediate: true },
    )
    if (typeof window !== 'undefined') onScopeDispose(listenToPageLife())
  })
}

/** Closes every record (cursors kept) and stops following the active profile; for the end of a window's life. */
export function stopServiceEventStream(): void {
  const holder = windowChannelHolder()
  const channel = holder.value.channel
  for (const record of Object.values(serviceEventConnections().value)) closeConnection(record, false)
  if (!channel) return
  channel.scope.stop()
  holder.value.channel = null
}

onServiceProfileDisposal(profileId => {
  const map = serviceEventConnections().value
  const record = map[profileId]
  if (record) {
    closeConnection(record, false)
    delete map[profileId]
  }
  delete eventCursors().value[profileId]
  delete notificationEventCursors().value[profileId]
})
