import { invoke, listen, type UnlistenFn } from '../../shell/bridge'
import { defaultLocalServiceEndpoint, type ServiceProfile } from './service-profile'

// The local service runtime on this computer, through the native service commands.

export interface ServiceStatus {
  available: boolean
  installed: boolean
  serviceVersion: string | null
  running: boolean
  apiResponding: boolean
  enabled: boolean
}

export interface ServiceUpdateCheck {
  currentVersion: string | null
  latestVersion: string
  updateAvailable: boolean
}

export interface ServiceInstallProgress {
  message: string
  /** 0-100 while a share is known (the download and the last step), else null. */
  progress: number | null
}

export const installProgressEvent = 'local-service-install-progress'

/** The built-in local profile, matched by its exact endpoint, and only inside the desktop shell. */
export function isBuiltInLocalProfile(profile: Pick<ServiceProfile, 'kind' | 'endpoint'>, desktop: boolean): boolean {
  return desktop && profile.kind === 'local' && profile.endpoint === defaultLocalServiceEndpoint
}

export function readServiceStatus(): Promise<ServiceStatus> {
  return invoke<ServiceStatus>('service_status')
}

export function checkServiceUpdates(): Promise<ServiceUpdateCheck> {
  return invoke<ServiceUpdateCheck>('service_check_for_updates')
}

function progressOf(payload: unknown): ServiceInstallProgress | null {
  if (typeof payload !== 'object' || payload === null) return null
  const { message, progress } = payload as { message?: unknown, progress?: unknown }
  if (typeof message !== 'string') return null
  return { message, progress: typeof progress === 'number' && progress >= 0 && progress <= 100 ? progress : null }
}

/**
 * Installs the newest runtime, or updates the installed one, reporting each step. The progress
 * subscription lives exactly as long as the call; `onListening` hands over its removal so a page
 * that is left can stop it early.
 */
export async function installOrUpdateService(
  onProgress: (step: ServiceInstallProgress) => void,
  onListening: (stop: UnlistenFn) => void = () => {},
): Promise<ServiceStatus> {
  const stop = await listen(installProgressEvent, (event) => {
    const step = progressOf(event.payload)
    if (step) onProgress(step)
  })
  onListening(stop)
  try {
    return await invoke<ServiceStatus>('service_install_or_update')
  } finally {
    stop()
  }
}

export type LocalServiceOperation = 'start' | 'stop' | 'restart'

/** Starts, stops or restarts the local service; answers the status after it. */
export function runServiceOperation(operation: LocalServiceOperation): Promise<ServiceStatus> {
  return invoke<ServiceStatus>(`service_${operation}`)
}
