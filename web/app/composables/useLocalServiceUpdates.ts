import { onBeforeUnmount, ref, shallowRef } from 'vue'
import { isDesktopShell, rejectionSentence, type UnlistenFn } from '../../shell/bridge'
import {
  checkServiceUpdates, installOrUpdateService, readServiceStatus,
  type ServiceInstallProgress, type ServiceStatus, type ServiceUpdateCheck,
} from '../utils/local-service'

function sentence(failure: unknown): string {
  return rejectionSentence(failure, String(failure))
}

/**
 * The local runtime's card: its status, one feed check per visit when it is installed, and
 * installing or updating with progress. `preparingText` is the first progress message.
 */
export function useLocalServiceUpdates(preparingText: () => string) {
  const status = ref<ServiceStatus | null>(null)
  const loading = ref(true)
  const checking = ref(false)
  const installing = ref(false)
  const error = ref<string | null>(null)
  const progress = ref<ServiceInstallProgress | null>(null)
  const check = ref<ServiceUpdateCheck | null>(null)
  const stopListening = shallowRef<UnlistenFn | null>(null)

  async function refreshStatus(): Promise<void> {
    try {
      status.value = await readServiceStatus()
      error.value = null
    } catch (failure) {
      error.value = sentence(failure)
    } finally {
      loading.value = false
    }
  }

  async function checkForUpdates(): Promise<void> {
    checking.value = true
    error.value = null
    try {
      check.value = await checkServiceUpdates()
    } catch (failure) {
      error.value = sentence(failure)
    } finally {
      checking.value = false
    }
  }

  async function installOrUpdate(): Promise<void> {
    if (installing.value) return
    installing.value = true
    error.value = null
    progress.value = { message: preparingText(), progress: null }
    try {
      status.value = await installOrUpdateService(
        (step) => { progress.value = step },
        (stop) => { stopListening.value = stop },
      )
      check.value = null
      await checkForUpdates()
    } catch (failure) {
      const text = sentence(failure)
      await refreshStatus()
      error.value = text
    } finally {
      stopListening.value?.()
      stopListening.value = null
      progress.value = null
      installing.value = false
    }
  }

  async function start(): Promise<void> {
    if (!isDesktopShell()) return
    await refreshStatus()
    if (status.value?.available && status.value.installed) await checkForUpdates()
  }

  onBeforeUnmount(() => stopListening.value?.())

  return { status, loading, checking, installing, error, progress, check, refreshStatus, checkForUpdates, installOrUpdate, start }
}
