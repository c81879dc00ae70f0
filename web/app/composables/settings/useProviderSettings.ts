import { onMounted, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import type { AgentProvider } from '~/utils/model-catalog'
import { useAccessCheck } from '~/composables/useAccessCheck'
import { useConfirmDialogOpener } from '~/composables/useConfirmDialogOpener'
import { useAppConfigStore } from '~/stores/app-config'
import { useProvidersStore } from '~/stores/providers'

/** The providers page: the list, the create and edit dialog, and removal after a confirmation. */
export function useProviderSettings() {
  const { t } = useI18n()
  const store = useProvidersStore()
  const appConfig = useAppConfigStore()
  const { can } = useAccessCheck()
  const confirm = useConfirmDialogOpener()
  const dialogOpen = ref(false)
  const editing = ref<AgentProvider | null>(null)

  async function changed(): Promise<void> {
    await store.fetchProviders()
    await appConfig.loadProviderModels(true)
  }

  function startCreate(): void {
    editing.value = null
    dialogOpen.value = true
  }

  function startEdit(id: string): void {
    editing.value = store.providers.find(provider => provider.id === id) ?? null
    dialogOpen.value = !!editing.value
  }

  async function remove(id: string): Promise<void> {
    const provider = store.providers.find(candidate => candidate.id === id)
    if (!provider) return
    const agreed = await confirm({
      title: t('settingsPages.providers.confirmTitle'),
      description: t('settingsPages.providers.confirmDelete', { name: provider.name }),
      confirmText: t('settingsPages.developer.deleteButton'),
      confirmColor: 'error',
    })
    if (!agreed) return
    try {
      await store.deleteProvider(id)
    } catch {
      return
    }
    await changed()
  }

  onMounted(() => void store.fetchProviders())
  return { store, can, dialogOpen, editing, changed, startCreate, startEdit, remove }
}
