import { defineStore } from 'pinia'
import { useServiceAuth } from '../composables/useServiceAuth'
import { activeProfileKey, profileScopedState } from '../utils/profile-scoped-state'
import { serviceApi } from '../utils/service-api'
import { StaleServiceProfileResponseError } from '../utils/service-errors'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

export interface AccessRecord {
  permissions: string[]
  /** The team the list was read for; null outside teams. */
  teamId: string | null
}

// Statuses of a service that has no permission list (or no session): everything stays permitted.
const silentStatuses = new Set([401, 404])
const fetchesRunning = new Map<string, Promise<void>>()

function statusOf(failure: unknown): number | undefined {
  const answer = failure as { status?: unknown, statusCode?: unknown } | null
  const status = answer?.status ?? answer?.statusCode
  return typeof status === 'number' ? status : undefined
}

export const useAccessStore = defineStore('access', () => {
  const access = profileScopedState<AccessRecord | null>('access', 'access', () => null)
  const auth = useServiceAuth()
  const profileKey = activeProfileKey()

  const currentTeam = () => auth.profileContexts.activeContext.value?.activeTeamId ?? null

  function fetchAccess(): Promise<void> {
    const teamId = currentTeam()
    const profile = profileKey()
    const flight = `${profile}\n${teamId ?? ''}`
    const running = fetchesRunning.get(flight)
    if (running) return running
    const request = (async () => {
      try {
        const answer = await serviceApi().api<{ permissions?: unknown }>('/config/access')
        if (profileKey() !== profile || currentTeam() !== teamId) return
        const permissions = Array.isArray(answer?.permissions) ? answer.permissions.filter((entry): entry is string => typeof entry === 'string') : []
        access.value = { permissions, teamId }
      } catch (failure) {
        if (failure instanceof StaleServiceProfileResponseError) return
        if (silentStatuses.has(statusOf(failure) ?? 0)) return
        reportUiDiagnostic('browser', failure, { operation: 'access_fetch' })
      }
    })().finally(() => fetchesRunning.delete(flight))
    fetchesRunning.set(flight, request)
    return request
  }

  function ensureAccess(): Promise<void> {
    if (access.value && access.value.teamId === currentTeam()) return Promise.resolve()
    return fetchAccess()
  }

  /** Permissive until the list of the current team has arrived. */
  function can(permission: string): boolean {
    const known = access.value
    if (!known || known.teamId !== currentTeam()) return true
    return known.permissions.includes(permission)
  }

  return { access, fetchAccess, ensureAccess, can }
})
