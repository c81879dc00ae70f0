import { nextTick, onMounted, ref, type Ref } from 'vue'
import type { ConfigEntry } from '~/utils/model-catalog'
import { useAppConfigStore } from '~/stores/app-config'

/**
 * A settings form over the service's stored keys: reads them on mount (again on `reload`), builds
 * the form's values with `read`, and marks the form ready for autosave one render tick later, so
 * filling it in is never taken for a change.
 */
export function useStoredSettingsForm<T>(read: (entries: readonly ConfigEntry[]) => T, initial: T) {
  const appConfig = useAppConfigStore()
  const values = ref(initial) as Ref<T>
  const ready = ref(false)
  const loading = ref(true)
  const loadFailed = ref(false)

  async function reload(): Promise<void> {
    ready.value = false
    loading.value = true
    loadFailed.value = false
    try {
      values.value = read(await appConfig.fetchAppConfigs())
      await nextTick()
      ready.value = true
    } catch {
      loadFailed.value = true
    } finally {
      loading.value = false
    }
  }

  onMounted(reload)
  return { appConfig, values, ready, loading, loadFailed, reload }
}

/** Runs a store save that reports failure as false, throwing the store's error or `fallback`. */
export async function storeSave(appConfig: ReturnType<typeof useAppConfigStore>, save: () => Promise<boolean>, fallback: string): Promise<void> {
  if (!(await save())) throw new Error(appConfig.error || fallback)
}
