import { storeToRefs } from 'pinia'
import { computed, toValue, type MaybeRefOrGetter } from 'vue'
import { useI18n } from 'vue-i18n'
import { useModelStore, type ModelMode } from '../stores/model'

/** The model choice of a project, or of the application without one, with its save and toasts. */
export function useModelSettings(projectId?: MaybeRefOrGetter<string | null | undefined>) {
  const store = useModelStore()
  const { t } = useI18n()
  const toast = useToast()
  const project = () => toValue(projectId) || null

  const modelModeOptions = computed<Array<{ label: string, value: ModelMode }>>(() => (project()
    ? [{ label: t('modelPanel.modes.main'), value: 'main' }, { label: t('modelPanel.modes.registry'), value: 'registry' }]
    : [{ label: t('modelPanel.modes.main'), value: 'main' }]))

  function loadProjectMode(id: string | null = project()): Promise<void> {
    return store.loadProjectMode(id)
  }

  async function saveModelSettings(): Promise<boolean> {
    const id = project()
    const outcome = await store.saveModelSettings(id)
    if (outcome.saved) {
      toast.add({ title: t(id ? 'modelPanel.toasts.projectSaved' : 'modelPanel.toasts.appSaved'), color: 'success' })
      return true
    }
    if (outcome.failed) {
      toast.add({ title: t(id ? 'modelPanel.toasts.projectFailed' : 'modelPanel.toasts.appFailed'), description: outcome.error ?? undefined, color: 'error' })
    }
    return false
  }

  const refs = storeToRefs(store)
  return {
    loadProjectMode,
    saveModelSettings,
    isModelSelected: refs.isModelSelected,
    modelMode: refs.modelMode,
    modelModeOptions,
    mainModelProvider: refs.mainModelProvider,
    mainModel: refs.mainModel,
    savingModelSettings: refs.savingModelSettings,
    modelSettingsError: refs.modelSettingsError,
    selectedRegistryId: refs.selectedRegistryId,
    loadingProjectConfig: refs.loadingProjectConfig,
  }
}
