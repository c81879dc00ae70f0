import { computed, onScopeDispose, ref, watch, type Ref } from 'vue'
import { translateMessage } from '../../i18n/translate'
import { useAppConfigStore } from '../stores/app-config'
import { useServiceEventStream } from './useServiceEventStream'

/**
 * The model list of the chosen provider: read when the provider changes, and read afresh when the
 * service reports that it synced that provider's list.
 */
export function useProviderModelList(provider: Readonly<Ref<string>>) {
  const appConfig = useAppConfigStore()
  const channel = useServiceEventStream()
  const list = computed(() => (provider.value ? appConfig.modelLists[provider.value] ?? null : null))
  const loading = ref(false)
  const error = ref<string | null>(null)
  let generation = 0

  async function load(force = false): Promise<void> {
    const wanted = provider.value
    const current = ++generation
    error.value = null
    loading.value = !!wanted
    if (!wanted) return
    const loaded = await appConfig.getModelList(wanted, force)
    if (current !== generation) return
    loading.value = false
    if (!loaded) error.value = appConfig.error ?? translateMessage('modelPicker.errors.read')
  }

  watch(provider, () => void load(), { immediate: true })
  const stopFollowing = channel.onEvent<{ providerId?: unknown }>('provider-models:synced', (event) => {
    if (provider.value && event.data?.providerId === provider.value) void load(true)
  })
  onScopeDispose(stopFollowing)

  return { list, loading, error, load }
}
