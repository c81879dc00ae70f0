import { onMounted, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import type { ConfigEntry } from '~/utils/model-catalog'
import { useConfirmDialogOpener } from '~/composables/useConfirmDialogOpener'
import { useAppConfigStore } from '~/stores/app-config'
import { isProtectedKey, rawTextOf, rawValueOf } from '~/utils/settings/config-keys'

/** The raw editor of every stored key: its dialog, saving and deleting with their notices. */
export function useRawSettings() {
  const { t } = useI18n()
  const toast = useToast()
  const confirm = useConfirmDialogOpener()
  const appConfig = useAppConfigStore()
  const dialogOpen = ref(false)
  const editingKey = ref<string | null>(null)
  const entryKey = ref('')
  const entryValue = ref('')
  const saving = ref(false)

  const reload = () => appConfig.fetchAppConfigs().catch(() => undefined)

  function startAdd(): void {
    editingKey.value = null
    entryKey.value = ''
    entryValue.value = ''
    dialogOpen.value = true
  }

  function startEdit(entry: ConfigEntry): void {
    editingKey.value = entry.key
    entryKey.value = entry.key
    entryValue.value = rawTextOf(entry.value)
    dialogOpen.value = true
  }

  async function save(): Promise<void> {
    const key = entryKey.value.trim()
    if (!key || saving.value) return
    if (isProtectedKey(key)) {
      toast.add({ title: t('settingsPages.developer.protectedTitle'), description: t('settingsPages.developer.protectedText'), color: 'warning', icon: 'i-lucide-lock' })
      return
    }
    saving.value = true
    const saved = await appConfig.updateConfig(key, rawValueOf(entryValue.value))
    saving.value = false
    if (!saved) {
      toast.add({ title: t('settingsPages.developer.saveFailed'), description: appConfig.error || t('settingsPages.developer.saveFailedText'), color: 'error', icon: 'i-lucide-circle-alert' })
      return
    }
    dialogOpen.value = false
    await reload()
    toast.add({ title: t('settingsPages.developer.saved'), color: 'success', icon: 'i-lucide-check' })
  }

  async function remove(key: string): Promise<void> {
    if (isProtectedKey(key)) return
    const agreed = await confirm({
      title: t('settingsPages.developer.deleteTitle'),
      description: t('settingsPages.developer.deleteText', { key }),
      confirmText: t('settingsPages.developer.deleteButton'),
      confirmColor: 'error',
    })
    if (!agreed) return
    if (!(await appConfig.deleteConfig(key))) {
      toast.add({ title: t('settingsPages.developer.deleteFailed'), description: appConfig.error || t('settingsPages.developer.deleteFailedText'), color: 'error', icon: 'i-lucide-circle-alert' })
      return
    }
    await reload()
  }

  onMounted(reload)
  return { appConfig, dialogOpen, editingKey, entryKey, entryValue, saving, reload, startAdd, startEdit, save, remove }
}
