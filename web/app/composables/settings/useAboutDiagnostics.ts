import { computed, onBeforeUnmount, onMounted, ref, shallowRef, watch } from 'vue'
import { isDesktopShell } from '../../../shell/bridge'
import { getVersion } from '../../../shell/app'
import { refreshOnReconnect } from '../refreshOnReconnect'
import { useServiceAuth } from '../useServiceAuth'
import { useServiceProfileRegistry } from '../useServiceProfileRegistry'
import { readServiceStatus, type ServiceStatus } from '../../utils/local-service'
import { serviceApi } from '../../utils/service-api'
import {
  databaseAnswerOf, healthAnswerOf, identityAnswerOf,
  type DatabaseAnswer, type HealthAnswer, type IdentityAnswer, type Read,
} from '../../utils/settings/about-rows'

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error))

/**
 * The about panel's reads: health, identity and the user database (signed in only) in parallel,
 * and in the desktop shell the local service's state. Identity and database answers carry a
 * generation; an answer whose generation moved on (a newer read, a sign-out, another user,
 * leaving the page) is dropped.
 */
export interface AboutRuntime { environment?: unknown, version?: unknown, apiBase?: unknown }

export function useAboutDiagnostics(runtime: AboutRuntime) {
  const auth = useServiceAuth()
  const registry = useServiceProfileRegistry()
  const desktop = isDesktopShell()

  const health = shallowRef<Read<HealthAnswer>>({ state: 'checking' })
  const identity = shallowRef<Read<IdentityAnswer>>({ state: 'checking' })
  const database = shallowRef<Read<DatabaseAnswer> | 'signed-out'>('signed-out')
  const serviceStatus = shallowRef<ServiceStatus | null>(null)
  const serviceStatusError = ref('')
  const refreshing = ref(false)
  const version = ref(String(runtime.version ?? '') || '')
  let identityGeneration = 0
  let databaseGeneration = 0

  const signedIn = () => auth.isAuthenticated.value
  const userId = () => auth.profileContexts.activeContext.value?.user?.id ?? null
  const serviceUrl = computed(() => (signedIn() ? registry.activeProfile.value?.endpoint : undefined) ?? String(runtime.apiBase ?? ''))

  async function readHealth(): Promise<void> {
    try {
      health.value = { state: 'read', value: healthAnswerOf(await serviceApi().api<unknown>('/health')) }
    } catch (error) {
      health.value = { state: 'failed', message: messageOf(error) }
    }
  }

  async function readIdentity(): Promise<void> {
    const generation = ++identityGeneration
    try {
      const answer = identityAnswerOf(await serviceApi().api<unknown>('/health/identity'))
      if (generation === identityGeneration) identity.value = { state: 'read', value: answer }
    } catch (error) {
      if (generation === identityGeneration) identity.value = { state: 'failed', message: messageOf(error) }
    }
  }

  async function readDatabase(): Promise<void> {
    const generation = ++databaseGeneration
    if (!signedIn()) {
      database.value = 'signed-out'
      return
    }
    const askedFor = userId()
    if (database.value === 'signed-out') database.value = { state: 'checking' }
    const current = () => generation === databaseGeneration && signedIn() && userId() === askedFor
    try {
      const answer = databaseAnswerOf(await serviceApi().api<unknown>('/health/database'))
      if (current()) database.value = { state: 'read', value: answer }
    } catch (error) {
      if (current()) database.value = { state: 'failed', message: messageOf(error) }
    }
  }

  async function readDesktopStatus(): Promise<void> {
    if (!desktop) return
    try {
      serviceStatus.value = await readServiceStatus()
      serviceStatusError.value = ''
    } catch (error) {
      serviceStatusError.value = messageOf(error)
    }
  }

  async function refresh(): Promise<void> {
    refreshing.value = true
    try {
      await Promise.all([readHealth(), readIdentity(), readDatabase(), readDesktopStatus()])
    } finally {
      refreshing.value = false
    }
  }

  watch([signedIn, userId], () => {
    databaseGeneration++
    database.value = signedIn() ? { state: 'checking' } : 'signed-out'
    if (signedIn()) void readDatabase()
  })

  onMounted(() => {
    void refresh()
    if (desktop) getVersion().then((shown) => { version.value = shown }).catch(() => undefined)
  })
  refreshOnReconnect(() => void refresh())
  onBeforeUnmount(() => {
    identityGeneration++
    databaseGeneration++
  })

  return { desktop, environment: String(runtime.environment ?? ''), version, serviceUrl, health, identity, database, serviceStatus, serviceStatusError, refreshing, refresh }
}
