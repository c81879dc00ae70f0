import { reactive, ref, watch } from 'vue'
import { isDesktopShell, rejectionSentence } from '../../shell/bridge'
import { serviceTransport } from '../../shell/http'
import { isBuiltInLocalProfile, readServiceStatus, runServiceOperation, type LocalServiceOperation, type ServiceStatus } from '../utils/local-service'
import { profileRequest } from '../utils/profile-request'
import { normalizeServiceEndpoint } from '../utils/service-endpoint'
import type { RemoteServiceType, ServiceProfile, ServiceProfileKind } from '../utils/service-profile'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

export interface ProfileEditor {
  open: boolean
  id: string | null
  name: string
  kind: ServiceProfileKind
  remoteType: RemoteServiceType
  endpoint: string
  saving: boolean
  testing: boolean
  saveError: string | null
  testResult: { color: 'success' | 'error', message: string } | null
}

export interface ProfilesPanelTexts {
  connected(status: string | null, version: string | null): string
}

function sentence(failure: unknown): string {
  return rejectionSentence(failure, String(failure))
}

function versionOf(answer: unknown): string | null {
  const version = (answer as { version?: unknown } | null)?.version
  return typeof version === 'string' && version.trim() ? version.trim() : null
}

/** The service connections list: versions from each service's /health, the local service's controls and the editor. */
export function useServiceProfilesPanel(texts: ProfilesPanelTexts, transport: () => typeof globalThis.fetch = serviceTransport) {
  const registry = useServiceProfileRegistry()
  const desktop = isDesktopShell()
  const localStatus = ref<ServiceStatus | null>(null)
  const busy = ref<'refresh' | LocalServiceOperation | null>(null)
  const actionError = ref<string | null>(null)
  const versions = ref<Record<string, { version: string | null, checking: boolean }>>({})
  const editor = reactive<ProfileEditor>({
    open: false, id: null, name: '', kind: 'remote', remoteType: 'personal', endpoint: '', saving: false, testing: false, saveError: null, testResult: null,
  })

  const isLocal = (profile: ServiceProfile) => isBuiltInLocalProfile(profile, desktop)

  async function refreshLocal(): Promise<void> {
    try {
      localStatus.value = await readServiceStatus()
    } catch (failure) {
      actionError.value = sentence(failure)
    }
  }

  async function readVersions(profiles: readonly ServiceProfile[]): Promise<void> {
    await Promise.all(profiles.map(async (profile) => {
      versions.value[profile.id] = { version: versions.value[profile.id]?.version ?? null, checking: true }
      let version: string | null = null
      try {
        version = versionOf(await profileRequest(transport(), profile, null, '/health'))
      } catch {
        version = null
      }
      versions.value[profile.id] = { version, checking: false }
    }))
  }

  async function runLocal(operation: LocalServiceOperation): Promise<void> {
    if (busy.value) return
    busy.value = operation
    actionError.value = null
    try {
      localStatus.value = await runServiceOperation(operation)
    } catch (failure) {
      const text = sentence(failure)
      await refreshLocal()
      actionError.value = text
    } finally {
      busy.value = null
    }
  }

  function openEditor(profile?: ServiceProfile): void {
    Object.assign(editor, {
      open: true, id: profile?.id ?? null, name: profile?.name ?? '', kind: profile?.kind ?? 'remote',
      remoteType: profile?.remoteType ?? 'personal', endpoint: profile?.endpoint ?? '', saving: false, testing: false, saveError: null, testResult: null,
    })
  }

  async function testConnection(): Promise<void> {
    if (!editor.endpoint.trim() || editor.testing) return
    editor.testing = true
    editor.testResult = null
    try {
      const endpoint = normalizeServiceEndpoint(editor.endpoint)
      const probe = { id: editor.id ?? 'connection-test', endpoint, activeTeamId: null }
      const answer = await profileRequest<{ status?: unknown, version?: unknown }>(transport(), probe, null, '/health')
      const status = typeof answer?.status === 'string' && answer.status ? answer.status : null
      editor.testResult = { color: 'success', message: texts.connected(status, versionOf(answer)) }
    } catch (failure) {
      editor.testResult = { color: 'error', message: sentence(failure) }
    } finally {
      editor.testing = false
    }
  }

  return {
    registry, desktop, localStatus, busy, actionError, versions, editor, isLocal,
    refreshLocal, readVersions, runLocal, openEditor, testConnection,
    watchProfiles() {
      watch(() => registry.profiles.value, profiles => void readVersions(profiles), { deep: true, immediate: true })
    },
    start() {
      registry.hydrateProfiles()
      if (desktop) void refreshLocal()
    },
  }
}
