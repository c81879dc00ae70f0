import { ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useAppConfigStore } from '../../stores/app-config'
import { useModelStore } from '../../stores/model'
import { useProjectConfigStore } from '../../stores/project-config'
import { isRecord } from '../../utils/research/types'

// Whether a thread has a model to answer with: the project's choice (main model or a registry),
// or, where the project names no main model, the application's default model.

export interface ModelChoice {
  mode: 'main' | 'registry'
  provider: string
  model: string
  registryId: string | null
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '')

export function modelChoiceOf(mode: unknown, mainModel: unknown, registryId: unknown): ModelChoice {
  return {
    mode: mode === 'registry' ? 'registry' : 'main',
    provider: isRecord(mainModel) ? textOf(mainModel.provider) : '',
    model: isRecord(mainModel) ? textOf(mainModel.model) : '',
    registryId: typeof registryId === 'string' && registryId ? registryId : null,
  }
}

/** A registry id in registry mode; in main mode a provider and model, the project's or else the default. */
export function isModelChosen(choice: ModelChoice, fallback: unknown): boolean {
  if (choice.mode === 'registry') return !!choice.registryId
  if (choice.provider && choice.model) return true
  const defaults = modelChoiceOf('main', fallback, null)
  return !!defaults.provider && !!defaults.model
}

export function useModelAvailability(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const modelStore = useModelStore()
  const appConfig = useAppConfigStore()
  const isModelSelected = ref(false)
  let generation = 0

  const fallback = () => appConfig.getConfigValue('FALLBACK')

  async function ensureAppConfig(): Promise<void> {
    if (appConfig.appConfigs.length === 0) await appConfig.fetchAppConfigs().catch(() => {})
  }

  async function check(): Promise<void> {
    const project = toValue(projectId) || null
    const current = ++generation
    try {
      await ensureAppConfig()
      if (project && modelStore.loadingProjectId === project) {
        // A first load of the project knows nothing yet; a reload keeps the answer the project gave.
        if (current === generation && modelStore.loadedProjectId !== project) isModelSelected.value = false
        return
      }
      let choice: ModelChoice
      if (project && modelStore.loadedProjectId === project) {
        choice = modelChoiceOf(modelStore.modelMode, { provider: modelStore.mainModelProvider, model: modelStore.mainModel }, modelStore.selectedRegistryId)
      } else if (project) {
        const entries = await useProjectConfigStore().readConfigs(project)
        const value = (key: string) => entries.find(entry => entry.key === key)?.value
        choice = modelChoiceOf(value('model_mode'), value('main_model'), value('model_registry_id'))
      } else {
        choice = modelChoiceOf('main', null, null)
      }
      if (current === generation) isModelSelected.value = isModelChosen(choice, fallback())
    } catch {
      if (current === generation) isModelSelected.value = false
    }
  }

  // Each source is compared on its own, by value: reading the application configuration again
  // (which an empty one is on every check) must not start another check.
  const fallbackChoice = () => {
    const choice = modelChoiceOf('main', fallback(), null)
    return `${choice.provider}\n${choice.model}`
  }
  watch([
    () => toValue(projectId), () => modelStore.loadedProjectId, () => modelStore.loadingProjectId, () => modelStore.modelMode,
    () => modelStore.mainModelProvider, () => modelStore.mainModel, () => modelStore.selectedRegistryId, fallbackChoice,
  ], () => void check(), { immediate: true })

  return { isModelSelected, check }
}
