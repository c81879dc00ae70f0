import { onBeforeUnmount, ref, shallowRef } from 'vue'
import { isDesktopShell, rejectionSentence, type UnlistenFn } from '../../shell/bridge'
import {
  installOrUpdateService, readServiceStatus, runServiceOperation,
  type LocalServiceOperation, type ServiceInstallProgress, type ServiceStatus,
} from '../utils/local-service'

export type LocalServiceBusy = 'refresh' | 'install' | LocalServiceOperation | null

function sentence(failure: unknown): string {
  return rejectionSentence(failure, String(failure))
}

/**
 * The local background service's panel: its status, and install, start, stop and restart one at
 * a time. After a failed operation the status is read again before the failure is shown.
 * `preparingText` is the first message of an installation.
 */
export function useLocalServiceControl(preparingText: () => string) {
  const status = ref<ServiceStatus | null>(null)
  const busy = ref<LocalServiceBusy>(null)
  const error = ref<string | null>(null)
  const progress = ref<ServiceInstallProgress | null>(null)
  const stopListening = shallowRef<UnlistenFn | null>(null)

  async function readStatus(): Promise<void> {
    try {
      status.value = await readServiceStatus()
    } catch (failure) {
      error.value = sentence(failure)
    }
  }

  async function refresh(): Promise<void> {
    busy.value = 'refresh'
    error.value = null
    await readStatus()
    busy.value = null
  }

  async function run(operation: 'install' | LocalServiceOperation): Promise<void> {
    if (busy.value) return
    busy.value = operation
    error.value = null
    progress.value = null
    try {
      if (operation === 'install') {
        progress.value = { message: preparingText(), progress: null }
        status.value = await installOrUpdateService(
          (step) => { progress.value = step },
          (stop) => { stopListening.value = stop },
        )
      } else {
        status.value = await runServiceOperation(operation)
      }
    } catch (failure) {
      const text = sentence(failure)
      await readStatus()
      error.value = text
    } finally {
      stopListening.value?.()
      stopListening.value = null
      progress.value = null
      busy.value = null
    }
  }

  function start(): Promise<void> {
    return isDesktopShell() ? refresh() : Promise.resolve()
  }

  onBeforeUnmount(() => stopListening.value?.())

  return { status, busy, error, progress, refresh, run, start }
}
