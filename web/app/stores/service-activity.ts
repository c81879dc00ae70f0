import { defineStore } from 'pinia'
import { computed, effectScope, ref, watch } from 'vue'
import { isDesktopShell, listen, type UnlistenFn } from '../../shell/bridge'
import { isUsable, useBackgroundProfileContexts } from '../composables/useBackgroundProfileContexts'
import { useServiceAuth } from '../composables/useServiceAuth'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import { useServiceProfileRegistry } from '../composables/useServiceProfileRegistry'
import { activityItems } from '../utils/activity/activity-items'
import { parseActivitySnapshot, type ActivitySnapshot } from '../utils/activity/activity-snapshot'
import { optionalId, parseBackgroundHint } from '../utils/activity/background-context'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

export const activityReadSpacingMs = 3000

export type ServiceActivityStatus = 'loading' | 'signed-out' | 'ready' | 'unavailable'

export interface ServiceActivity {
  profileId: string
  serviceName: string
  status: ServiceActivityStatus
  snapshot: ActivitySnapshot | null
}

const runHintPrefixes = ['task-execution', 'roadmap-execution', 'task:', 'task-']

function isRunHint(eventType: string | null | undefined): boolean {
  return !!eventType && runHintPrefixes.some(prefix => eventType.startsWith(prefix))
}

export const useServiceActivityStore = defineStore('service-activity', () => {
  const services = ref<Record<string, ServiceActivity>>({})
  const registry = useServiceProfileRegistry()
  const auth = useServiceAuth()
  const profileContexts = useBackgroundProfileContexts()
  const timers = new Map<string, ReturnType<typeof setTimeout>>()
  const reads = new Map<string, Promise<void>>()
  const lastReadAt = new Map<string, number>()
  let holders = 0
  let teardown: (() => void) | null = null

  function serviceOf(profileId: string, serviceName: string): ServiceActivity {
    services.value[profileId] ??= { profileId, serviceName, status: 'loading', snapshot: null }
    // The stored entry, not the literal: changes made through it reach the watchers.
    const service = services.value[profileId]!
    service.serviceName = serviceName
    return service
  }

  async function read(profileId: string): Promise<void> {
    const profile = registry.profiles.value.find(candidate => candidate.id === profileId)
    if (!profile) return
    const service = serviceOf(profileId, profile.name)
    if (!service.snapshot) service.status = 'loading'
    lastReadAt.set(profileId, Date.now())
    try {
      const context = await profileContexts.restoredContext(profileId)
      if (!isUsable(context)) {
        service.status = 'signed-out'
        return
      }
      const snapshot = parseActivitySnapshot(await auth.apiForProfile(profileId)('/activity'))
      if (snapshot) service.snapshot = snapshot
      service.status = snapshot ? 'ready' : 'unavailable'
    } catch (error) {
      service.status = 'unavailable'
      reportUiDiagnostic('browser', error, { operation: 'service_activity_read' })
    }
  }

  function readWhenDue(profileId: string): void {
    timers.delete(profileId)
    if (holders === 0) return
    const running = reads.get(profileId)
    if (running) {
      void running.then(() => schedule(profileId))
      return
    }
    const reading = read(profileId).finally(() => reads.delete(profileId))
    reads.set(profileId, reading)
  }

  /** Reads a profile 3000 ms after its last read at the earliest; one timer per profile. */
  function schedule(profileId: string): void {
    if (holders === 0 || timers.has(profileId)) return
    const last = lastReadAt.get(profileId)
    const wait = last === undefined ? 0 : Math.max(0, last + activityReadSpacingMs - Date.now())
    timers.set(profileId, setTimeout(() => readWhenDue(profileId), wait))
  }

  function scheduleAll(): void {
    for (const profile of registry.profiles.value) schedule(profile.id)
  }

  function scheduleActive(): void {
    const profileId = registry.activeProfile.value?.id
    if (profileId) schedule(profileId)
  }

  function forget(profileId: string): void {
    delete services.value[profileId]
    clearTimeout(timers.get(profileId))
    timers.delete(profileId)
    lastReadAt.delete(profileId)
  }

  async function listenToDesktop(removals: Array<() => void>, isStopped: () => boolean): Promise<void> {
    const keep = (remove: UnlistenFn) => {
      if (isStopped()) remove()
      else removals.push(remove)
    }
    try {
      keep(await listen('background-service-event-hint', (event) => {
        const hint = parseBackgroundHint(event.payload)
        if (hint && isRunHint(hint.eventType)) schedule(hint.profileId)
      }))
      keep(await listen('background-service-stream-reconnected', (event) => {
        const payload = event.payload as Record<string, unknown> | null
        const profileId = optionalId(payload?.profileId)
        if (profileId) schedule(profileId)
      }))
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'service_activity_listen' })
    }
  }

  function setUp(): () => void {
    const scope = effectScope(true)
    const removals: Array<() => void> = []
    let stopped = false
    scope.run(() => {
      watch(() => registry.profiles.value.map(profile => profile.id), (ids) => {
        for (const id of Object.keys(services.value)) if (!ids.includes(id)) forget(id)
        scheduleAll()
      })
      const channel = useServiceEventStream()
      if (!channel.isConnected.value) channel.connect()
      removals.push(channel.onEvent('task-execution-lifecycle', scheduleActive))
      removals.push(channel.onEvent('roadmap-execution', scheduleActive))
      watch(() => channel.reconnectGeneration.value, scheduleActive)
    })
    window.addEventListener('focus', scheduleAll)
    window.addEventListener('online', scheduleAll)
    removals.push(() => {
      window.removeEventListener('focus', scheduleAll)
      window.removeEventListener('online', scheduleAll)
    })
    if (isDesktopShell()) void listenToDesktop(removals, () => stopped)
    scheduleAll()
    return () => {
      stopped = true
      scope.stop()
      removals.splice(0).forEach(remove => remove())
      for (const timer of timers.values()) clearTimeout(timer)
      timers.clear()
    }
  }

  /** Holds the activity up to date; reading stops when the last holder releases it. */
  function acquire(): () => void {
    holders += 1
    if (holders === 1) teardown = setUp()
    let released = false
    return () => {
      if (released) return
      released = true
      holders -= 1
      if (holders === 0) {
        teardown?.()
        teardown = null
      }
    }
  }

  /** Reads every profile again, as soon as their spacing allows. */
  function refresh(): void {
    scheduleAll()
  }

  /** The runs of every service whose snapshot is ready, newest first. */
  const items = computed(() => activityItems(
    Object.values(services.value).filter(service => service.status === 'ready' && service.snapshot),
  ))

  return { services, items, acquire, refresh }
})
