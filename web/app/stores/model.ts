import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { translateMessage } from '../../i18n/translate'
import type { ConfigEntry } from '../utils/model-catalog'
import { useProjectConfigStore } from './project-config'
import { StaleServiceProfileResponseError } from '../utils/service-errors'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { useAppConfigStore } from './app-config'

export type ModelMode = 'main' | 'registry'

/** How a save ended: saved, refused before sending (`failed` false), or failed on the service. */
export type ModelSettingsSave = { saved: true } | { saved: false, failed: boolean, error: string | null }

const fallbackKey = 'FALLBACK'

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '')

// The model choice of one project (main model or a model registry) or, without a project, the
// application's default model.
export const useModelStore = defineStore('model', () => {
  const modelMode = ref<ModelMode>('main')
  const mainModelProvider = ref('')
  const mainModel = ref('')
  const selectedRegistryId = ref<string | null>(null)
  const loadedProjectId = ref<string | null>(null)
  const loadingProjectId = ref<string | null>(null)
  const loadingProjectConfig = ref(false)
  const savingModelSettings = ref(false)
  const modelSettingsError = ref<string | null>(null)
  let loadGeneration = 0

  const isModelSelected = computed(() => (modelMode.value === 'registry'
    ? !!selectedRegistryId.value
    : !!mainModelProvider.value && !!mainModel.value))

  function applyChoice(mode: ModelMode, choice: unknown, registryId: unknown): void {
    modelMode.value = mode
    mainModelProvider.value = isRecord(choice) ? textOf(choice.provider) : ''
    mainModel.value = isRecord(choice) ? textOf(choice.model) : ''
    selectedRegistryId.value = typeof registryId === 'string' && registryId ? registryId : null
  }

  async function loadFromProject(projectId: string, generation: number): Promise<void> {
    const projectConfig = useProjectConfigStore()
    let entries: ConfigEntry[]
    try {
      entries = await projectConfig.readConfigs(projectId)
    } catch (failure) {
      if (failure instanceof StaleServiceProfileResponseError || generation !== loadGeneration) return
      modelSettingsError.value = 'Failed to fetch project configurations'
      reportUiDiagnostic('browser', failure, { operation: 'project_model_settings_load', projectId })
      return
    }
    if (generation !== loadGeneration) return
    const value = (key: string) => entries.find(entry => entry.key === key)?.value
    applyChoice(value('model_mode') === 'registry' ? 'registry' : 'main', value('main_model'), value('model_registry_id'))
  }

  async function loadFromApplication(generation: number): Promise<void> {
    const appConfig = useAppConfigStore()
    if (appConfig.appConfigs.length === 0) {
      // The store keeps the failure's text.
      await appConfig.fetchAppConfigs().catch(() => {})
    }
    if (generation === loadGeneration) applyChoice('main', appConfig.getConfigValue(fallbackKey), null)
  }

  async function loadProjectMode(projectId?: string | null): Promise<void> {
    const project = projectId || null
    const generation = ++loadGeneration
    loadingProjectId.value = project
    loadingProjectConfig.value = true
    modelSettingsError.value = null
    try {
      if (project) await loadFromProject(project, generation)
      else await loadFromApplication(generation)
      if (generation === loadGeneration) loadedProjectId.value = project
    } finally {
      if (generation === loadGeneration) {
        loadingProjectConfig.value = false
        if (loadingProjectId.value === project) loadingProjectId.value = null
      }
    }
  }

  function refusal(): string | null {
    if (mainModelProvider.value && !mainModel.value) return translateMessage('modelPanel.errors.selectModel')
    if (mainModel.value && !mainModelProvider.value) return translateMessage('modelPanel.errors.selectProvider')
    if (modelMode.value === 'registry' && !selectedRegistryId.value) return translateMessage('modelPanel.errors.selectRegistry')
    return null
  }

  const mainChoice = () => (mainModelProvider.value || mainModel.value ? { provider: mainModelProvider.value, model: mainModel.value } : null)

  async function saveToProject(projectId: string): Promise<ModelSettingsSave> {
    const projectConfig = useProjectConfigStore()
    const saved = await projectConfig.setConfigs(projectId, [
      { key: 'model_mode', value: modelMode.value },
      { key: 'main_model', value: mainChoice() },
      { key: 'model_registry_id', value: modelMode.value === 'registry' ? selectedRegistryId.value : null },
    ])
    if (saved) return { saved: true }
    reportUiDiagnostic('browser', new Error(projectConfig.error ?? 'project configuration not saved'), { operation: 'project_model_settings_save', projectId })
    return { saved: false, failed: true, error: projectConfig.error }
  }

  async function saveToApplication(): Promise<ModelSettingsSave> {
    const appConfig = useAppConfigStore()
    const current = appConfig.getConfigValue(fallbackKey)
    const kept = isRecord(current) ? current : {}
    const value = {
      ...('prompt_cache' in kept ? { prompt_cache: kept.prompt_cache } : {}),
      ...('mode' in kept ? { mode: kept.mode } : {}),
      provider: mainModelProvider.value,
      model: mainModel.value,
    }
    if (await appConfig.updateConfig(fallbackKey, value)) return { saved: true }
    return { saved: false, failed: true, error: appConfig.error }
  }

  /** Saves the choice (one save at a time), then reads it back. */
  async function saveModelSettings(projectId?: string | null): Promise<ModelSettingsSave> {
    if (savingModelSettings.value) return { saved: false, failed: false, error: null }
    const refused = refusal()
    modelSettingsError.value = refused
    if (refused) return { saved: false, failed: false, error: refused }
    savingModelSettings.value = true
    try {
      const outcome = projectId ? await saveToProject(projectId) : await saveToApplication()
      if (!outcome.saved) {
        if (!outcome.failed) return outcome
        const error = outcome.error || translateMessage(projectId ? 'modelPanel.errors.projectSaveFailed' : 'modelPanel.errors.appSaveFailed')
        modelSettingsError.value = error
        return { saved: false, failed: true, error }
      }
      await loadProjectMode(projectId)
      return outcome
    } finally {
      savingModelSettings.value = false
    }
  }

  return {
    modelMode, mainModelProvider, mainModel, selectedRegistryId, loadedProjectId, loadingProjectId, loadingProjectConfig,
    savingModelSettings, modelSettingsError, isModelSelected, loadProjectMode, saveModelSettings,
  }
})
