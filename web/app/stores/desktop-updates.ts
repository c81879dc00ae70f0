import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { translateMessage } from '../../i18n/translate'
import { isDesktopShell, rejectionSentence } from '../../shell/bridge'
import { restart } from '../../shell/process'
import { check, type DownloadEvent, type Update } from '../../shell/updater'
import { openUpdatesAfterRestartKey } from '../utils/desktop-app-events'

export type UpdateState = 'idle' | 'checking' | 'up-to-date' | 'available' | 'downloading' | 'ready' | 'installing' | 'error'

export interface InstallConfirmation {
  title: string
  description: string
  confirmText: string
}

export type ConfirmInstall = (dialog: InstallConfirmation) => Promise<boolean>


const statusKeys: Record<UpdateState, string> = {
  'idle': 'services.updates.status.idle',
  'checking': 'services.updates.status.checking',
  'up-to-date': 'services.updates.status.upToDate',
  'available': 'services.updates.status.available',
  'downloading': 'services.updates.status.downloading',
  'ready': 'services.updates.status.ready',
  'installing': 'services.updates.status.installing',
  'error': 'services.updates.status.error',
}

function configuredChannel(): string {
  const channel: unknown = useRuntimeConfig().public.desktopUpdateChannel
  return typeof channel === 'string' && channel ? channel : 'disabled'
}

function failureText(failure: unknown): string {
  return rejectionSentence(failure, String(failure))
}

/** Signed self-updates of the desktop client: check the feed, download with progress, install and restart. */
export const useDesktopUpdatesStore = defineStore('desktop-updates', () => {
  const updateChannel = ref(configuredChannel())
  const updateState = ref<UpdateState>('idle')
  const updateError = ref<string | null>(null)
  const updateVersion = ref<string | null>(null)
  const updateNotes = ref<string | null>(null)
  const downloadedBytes = ref(0)
  const contentLength = ref<number | null>(null)
  const offeredUpdate = shallowRef<Update | null>(null)

  const updatesEnabled = computed(() => isDesktopShell() && (updateChannel.value === 'online' || updateChannel.value === 'offline'))
  const updateStatus = computed(() => translateMessage(statusKeys[updateState.value]))
  const downloadProgress = computed(() => {
    const size = contentLength.value
    if (!size) return null
    return Math.min(100, Math.round((downloadedBytes.value * 100) / size))
  })
  const canDownload = computed(() => offeredUpdate.value !== null && (updateState.value === 'available' || updateState.value === 'error'))

  function fail(failure: unknown, next: UpdateState): void {
    updateError.value = failureText(failure)
    updateState.value = next
  }

  async function checkForUpdates(): Promise<void> {
    if (!updatesEnabled.value) return
    if (updateState.value === 'checking' || updateState.value === 'downloading' || updateState.value === 'installing') return
    updateState.value = 'checking'
    updateError.value = null
    updateVersion.value = null
    updateNotes.value = null
    offeredUpdate.value = null
    downloadedBytes.value = 0
    contentLength.value = null
    try {
      const offered = await check()
      if (!offered) {
        updateState.value = 'up-to-date'
        return
      }
      offeredUpdate.value = offered
      updateVersion.value = offered.version
      updateNotes.value = offered.body || null
      updateState.value = 'available'
    } catch (failure) {
      fail(failure, 'error')
    }
  }

  function onDownloadEvent(event: DownloadEvent): void {
    if (event.event === 'Started') contentLength.value = event.data.contentLength ?? null
    else if (event.event === 'Progress') downloadedBytes.value += event.data.chunkLength
    else updateState.value = 'ready'
  }

  async function downloadUpdate(): Promise<void> {
    const offered = offeredUpdate.value
    if (!updatesEnabled.value || !offered || !canDownload.value) return
    updateState.value = 'downloading'
    updateError.value = null
    downloadedBytes.value = 0
    contentLength.value = null
    try {
      await offered.download(onDownloadEvent)
      updateState.value = 'ready'
    } catch (failure) {
      fail(failure, 'error')
    }
  }

  async function installUpdate(confirm: ConfirmInstall): Promise<void> {
    const offered = offeredUpdate.value
    if (!updatesEnabled.value || !offered || updateState.value !== 'ready') return
    const confirmed = await confirm({
      title: translateMessage('services.updates.confirmTitle'),
      description: translateMessage('services.updates.confirmText', { version: updateVersion.value ?? '' }),
      confirmText: translateMessage('services.updates.install'),
    })
    if (!confirmed || updateState.value !== 'ready') return
    updateState.value = 'installing'
    updateError.value = null
    try {
      await offered.install()
      window.localStorage.setItem(openUpdatesAfterRestartKey, 'true')
      await restart()
    } catch (failure) {
      window.localStorage.removeItem(openUpdatesAfterRestartKey)
      fail(failure, 'ready')
    }
  }

  return {
    updateChannel, updatesEnabled, updateState, updateError, updateVersion, updateNotes, downloadedBytes, contentLength,
    offeredUpdate, updateStatus, downloadProgress, canDownload,
    checkForUpdates, downloadUpdate, installUpdate,
  }
})

