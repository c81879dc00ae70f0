import { computed, onBeforeUnmount, onMounted, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { invoke, isDesktopShell } from '../../shell/bridge'
import { useUserConfigStore } from '../stores/user-config'
import {
  notificationIdentity, notificationViewPath, parseNotification, researchToolCallNotice, serviceNotice, unreadBadge,
  withLoadedNotifications, withNewNotification, withNotificationRead, withProfilesCleared,
  type LoadedProfile, type NotificationList, type ServiceNotice, type ServiceNotification,
} from '../utils/notification-centre'
import { playAttentionTone } from '../utils/research/attention-tone'
import { serviceApi } from '../utils/service-api'
import type { ServiceRequest } from '../utils/service-request'
import { sharedState } from '../utils/shared-state'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { playEarcon, flushChimes } from '../utils/voice/earcons'
import { useBackgroundProfileContexts } from './useBackgroundProfileContexts'
import { useServiceAuth } from './useServiceAuth'
import { useServiceEventStream } from './useServiceEventStream'
import { useServiceProfileNotificationChannels } from './useServiceProfileNotificationChannels'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

export const serviceDownAlertDelayMs = 15_000
export const notificationPageLimit = 200

type Profile = { id: string, name: string }

function statusOf(failure: unknown): number {
  const answer = failure as { status?: unknown, statusCode?: unknown } | null
  const status = answer?.status ?? answer?.statusCode
  return typeof status === 'number' ? status : 0
}

function reportFailure(failure: unknown, operation: string): void {
  const status = statusOf(failure)
  if (status >= 400 && status < 500) return
  reportUiDiagnostic('browser', failure, { operation })
}

/** The thread a conversation drawer shows outside the address, for the native "not while I look" rule. */
export function useNotificationViewThread() {
  return sharedState<string | null>('notification-view-thread', () => null)
}

/**
 * The notification centre of the window: every signed-in service's notifications in one list, kept
 * current from the realtime channels, with toasts for urgent ones, alert sounds in a browser and
 * spoken nudges and the native notifier's view in the desktop shell.
 */
export function useNotificationCenter() {
  const { t } = useI18n()
  const toast = useToast()
  const route = useRoute()
  const auth = useServiceAuth()
  const registry = useServiceProfileRegistry()
  const backgroundContexts = useBackgroundProfileContexts()
  const channels = useServiceProfileNotificationChannels()
  const channel = useServiceEventStream()
  const userConfig = useUserConfigStore()
  const viewThread = useNotificationViewThread()
  const entries = sharedState<ServiceNotification[]>('user-notifications', () => [])
  const unreadCount = sharedState<number>('user-notification-unread-count', () => 0)
  const desktop = isDesktopShell()

  const list = (): NotificationList => ({ entries: entries.value, unreadCount: unreadCount.value })
  function apply(next: NotificationList): void {
    entries.value = next.entries
    unreadCount.value = next.unreadCount
  }

  const userId = computed(() => auth.profileContexts.activeContext.value?.user?.id ?? null)
  const badge = computed(() => unreadBadge(unreadCount.value))

  function requestFor(profileId: string): ServiceRequest {
    return profileId === registry.activeProfile.value?.id ? serviceApi().api : auth.apiForProfile(profileId)
  }

  function profileOf(profileId: string): Profile | null {
    const profile = registry.profiles.value.find(candidate => candidate.id === profileId)
    return profile ? { id: profile.id, name: profile.name } : null
  }

  function playAlert(notice: ServiceNotice): void {
    if (desktop) return
    const preferences = userConfig.notifications
    if (!preferences[notice.category]) return
    if (notice.category === 'ended') {
      if (preferences.soundEnded) playEarcon('end')
    } else if (preferences.soundNeedsYou) {
      playAttentionTone()
    }
  }

  function speakNudge(entry: ServiceNotification): void {
    if (!desktop || document.hasFocus()) return
    const audio = userConfig.audio
    const title = entry.title.trim()
    if (!audio.enabled || !audio.spokenNudges || !title || !['escalation', 'error'].includes(entry.type)) return
    void invoke('voice_speak', { text: `Quorbital: ${title}`, speed: audio.textToSpeechSpeed }).catch(() => {})
  }

  function showToast(entry: ServiceNotification): void {
    const title = entry.title || t('notifications.fallbackTitle')
    if (entry.type === 'error') toast.add({ title, description: entry.message, color: 'error', icon: 'i-lucide-circle-alert' })
    else if (entry.type === 'escalation') toast.add({ title, description: entry.message, color: 'warning', icon: 'i-lucide-bell' })
  }

  /** One new notification of a profile, as the realtime channels hand it over. */
  function receive(record: unknown, profile: Profile | null): void {
    if (!profile) return
    const entry = parseNotification(record, profile)
    if (!entry) return
    const { list: next, added } = withNewNotification(list(), entry)
    if (!added) return
    apply(next)
    showToast(entry)
    const notice = serviceNotice(entry, t('notifications.fallbackTitle'))
    if (notice) playAlert(notice)
    speakNudge(entry)
  }

  async function loadProfile(profile: Profile): Promise<LoadedProfile | null> {
    try {
      const context = await backgroundContexts.restoredContext(profile.id)
      if (context?.authorizationState !== 'approved') return null
      const answer = await requestFor(profile.id)<{ notifications?: unknown, unreadCount?: unknown }>(`/notifications?limit=${notificationPageLimit}`)
      const records = Array.isArray(answer?.notifications) ? answer.notifications : []
      return {
        profileId: profile.id,
        entries: records.map(record => parseNotification(record, profile)).filter((entry): entry is ServiceNotification => entry !== null),
        unreadCount: typeof answer?.unreadCount === 'number' && answer.unreadCount > 0 ? answer.unreadCount : 0,
      }
    } catch (failure) {
      reportFailure(failure, 'notifications_load')
      return null
    }
  }

  async function load(): Promise<void> {
    const forUser = userId.value
    const profiles = registry.profiles.value.length > 0 ? registry.profiles.value : registry.activeProfile.value ? [registry.activeProfile.value] : []
    const loaded = await Promise.all(profiles.map(profile => loadProfile({ id: profile.id, name: profile.name })))
    if (userId.value !== forUser) return
    apply(withLoadedNotifications(list(), loaded.filter((entry): entry is LoadedProfile => entry !== null)))
  }

  async function markRead(entry: ServiceNotification): Promise<void> {
    if (entry.readAt) return
    try {
      const answer = await requestFor(entry.serviceProfileId)<{ notification?: { readAt?: unknown } }>(`/notifications/${encodeURIComponent(entry.id)}/read`, { method: 'PATCH' })
      const readAt = typeof answer?.notification?.readAt === 'string' ? answer.notification.readAt : new Date().toISOString()
      apply(withNotificationRead(list(), notificationIdentity(entry), readAt))
    } catch (failure) {
      reportFailure(failure, 'notifications_mark_read')
    }
  }

  async function clearAll(): Promise<void> {
    const profileIds = [...new Set([...registry.profiles.value.map(profile => profile.id), ...entries.value.map(entry => entry.serviceProfileId)])]
    const cleared = await Promise.all(profileIds.map(async (profileId) => {
      try {
        await requestFor(profileId)('/notifications', { method: 'DELETE' })
        return profileId
      } catch (failure) {
        reportFailure(failure, 'notifications_clear')
        return null
      }
    }))
    apply(withProfilesCleared(list(), cleared.filter((id): id is string => id !== null)))
  }

  // Service down: an outage that lasts 15 s raises one alert; reconnecting cancels it.
  let downTimer: ReturnType<typeof setTimeout> | null = null
  let wasConnected = false
  function watchServiceDown(): void {
    watch(() => channel.isConnected.value, (connected) => {
      if (connected) {
        wasConnected = true
        if (downTimer) clearTimeout(downTimer)
        downTimer = null
        return
      }
      if (!wasConnected || downTimer) return
      downTimer = setTimeout(() => {
        const name = registry.activeProfile.value?.name || t('notifications.theService')
        const notice: ServiceNotice = { category: 'serviceDown', title: t('notifications.serviceDown', { name }), body: t('notifications.serviceDownBody'), about: [] }
        wasConnected = false
        toast.add({ title: notice.title, description: notice.body, color: 'warning', icon: 'i-lucide-unplug' })
        playAlert(notice)
      }, serviceDownAlertDelayMs)
    }, { immediate: true })
  }

  function sendNative(command: string, args: Record<string, unknown>): void {
    invoke(command, args).catch(failure => reportUiDiagnostic('browser', failure, { operation: command }))
  }

  function keepNativeInformed(): void {
    watch(() => userConfig.notifications, preferences => sendNative('set_background_notification_preferences', { preferences: { ...preferences } }), { deep: true, immediate: true })
    watch([() => route.fullPath, () => viewThread.value], ([fullPath, thread]) => sendNative('set_background_notification_view', { path: notificationViewPath(fullPath, thread) }), { immediate: true })
  }

  // In a browser, sound may play only after the user has touched the page once.
  function unlockAudioOnFirstGesture(): () => void {
    const unlock = () => {
      remove()
      flushChimes()
    }
    const remove = () => {
      window.removeEventListener('pointerdown', unlock, true)
      window.removeEventListener('keydown', unlock, true)
    }
    window.addEventListener('pointerdown', unlock, true)
    window.addEventListener('keydown', unlock, true)
    return remove
  }

  const removals: Array<() => void> = []
  onMounted(() => {
    if (!channel.isConnected.value) channel.connect()
    removals.push(channel.onEvent('notification:created', (event) => {
      const data = event.data as { notification?: unknown } | null
      receive(data?.notification, profileOf(registry.activeProfile.value?.id ?? ''))
    }))
    removals.push(channel.onEvent('research-tool-call', (event) => {
      playAlert(researchToolCallNotice(event.data, { aThread: t('notifications.aThread'), waiting: t('notifications.decisionWaits') }))
    }))
    removals.push(channels.onNotification((profileId, data) => {
      receive((data as { notification?: unknown } | null)?.notification, profileOf(profileId))
    }))
    channels.start()
    if (!desktop) removals.push(unlockAudioOnFirstGesture())
    void load()
  })
  onBeforeUnmount(() => {
    removals.splice(0).forEach(remove => remove())
    channels.stop()
    if (downTimer) clearTimeout(downTimer)
  })

  watch(userId, (next, previous) => {
    if (next === previous) return
    apply({ entries: [], unreadCount: 0 })
    void load()
  })
  if (desktop) keepNativeInformed()
  else watchServiceDown()

  return { entries, unreadCount, badge, markRead, clearAll, load }
}
