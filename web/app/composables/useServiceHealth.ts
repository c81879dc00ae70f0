import { useDocumentVisibility, useEventListener } from '@vueuse/core'
import { onMounted, ref, watch } from 'vue'
import { serviceApi } from '../utils/service-api'
import { databaseStateOf, parseServiceHealth, type DatabaseState, type ServiceHealth } from '../utils/service-health'
import { useServiceAuth } from './useServiceAuth'
import { useServiceEventStream } from './useServiceEventStream'

/**
 * The service health and the user database check of the status bar. Both are read on mount and
 * again whenever the realtime channel connects or reconnects and whenever the window regains focus
 * or becomes visible. An answer that arrives after a newer read started is dropped; a database
 * answer is also dropped after a sign-out or when another user signed in meanwhile.
 */
export function useServiceHealth() {
  const auth = useServiceAuth()
  const channel = useServiceEventStream()
  const health = ref<ServiceHealth | null>(null)
  const database = ref<DatabaseState>('checking')
  const databaseName = ref<string | null>(null)
  let healthGeneration = 0
  let databaseGeneration = 0

  const userId = () => auth.profileContexts.activeContext.value?.user?.id ?? null
  const signedIn = () => auth.isAuthenticated.value

  async function readHealth(): Promise<void> {
    const generation = ++healthGeneration
    try {
      const answer = await serviceApi().api<unknown>('/health')
      if (generation === healthGeneration) health.value = parseServiceHealth(answer)
    } catch {
      if (generation === healthGeneration) health.value = null
    }
  }

  async function readDatabase(): Promise<void> {
    const generation = ++databaseGeneration
    if (!signedIn()) {
      database.value = 'signed-out'
      databaseName.value = null
      return
    }
    const askedFor = userId()
    if (database.value === 'signed-out') database.value = 'checking'
    const current = () => generation === databaseGeneration && signedIn() && userId() === askedFor
    try {
      const answer = await serviceApi().api<unknown>('/health/database')
      if (!current()) return
      const read = databaseStateOf(answer)
      database.value = read.state
      databaseName.value = read.name
    } catch {
      if (current()) database.value = 'unavailable'
    }
  }

  function refresh(): void {
    void readHealth()
    void readDatabase()
  }

  onMounted(refresh)
  watch(() => channel.isConnected.value, connected => { if (connected) refresh() })
  watch([signedIn, userId], () => void readDatabase())
  useEventListener(window, 'focus', refresh)
  const visibility = useDocumentVisibility()
  watch(visibility, state => { if (state === 'visible') refresh() })

  return { health, database, databaseName, refresh }
}
