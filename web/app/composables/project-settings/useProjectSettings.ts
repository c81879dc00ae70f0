import { computed, inject, nextTick, provide, reactive, ref, shallowRef, toValue, watch, type InjectionKey, type MaybeRefOrGetter } from 'vue'
import { useI18n } from 'vue-i18n'
import { createAutosaveStatus, useAutosave } from '../useAutosave'
import { useConfirmDialogOpener } from '../useConfirmDialogOpener'
import { useProjectFolderChange } from './useProjectFolderChange'
import { useAppConfigStore } from '../../stores/app-config'
import { useNavigationStore } from '../../stores/navigation'
import { useProjectConfigStore } from '../../stores/project-config'
import { useProjectsStore, type Project } from '../../stores/projects'
import type { ConfigEntry } from '../../utils/model-catalog'
import {
  changeListEntries, insightsEntries, insightsRefusal, knowledgeEntries, knowledgeRefusal, parsedRawValue, projectSettingsValues,
  rawValueText, rememberedCommandsOf, type ProjectSettingsValues,
} from '../../utils/project-settings/project-keys'
import { firstAutosaveStatus } from '../../utils/settings/autosave-status'
import { serviceApi } from '../../utils/service-api'
import { servicePath } from '../../utils/service-address'

// One project's settings, shared by every page of its settings: the project record, its keys, the
// autosaves of the keys several pages show, remembered commands and the raw key dialog.

export type ProjectSettings = ReturnType<typeof buildProjectSettings>
const projectSettingsKey: InjectionKey<ProjectSettings> = Symbol('project settings')

function buildProjectSettings(projectIdSource: MaybeRefOrGetter<string>) {
  const { t } = useI18n()
  const toast = useToast()
  const store = useProjectConfigStore()
  const appConfig = useAppConfigStore()
  const projects = useProjectsStore()
  const navigation = useNavigationStore()
  const confirm = useConfirmDialogOpener()

  const projectId = computed(() => toValue(projectIdSource))
  const project = shallowRef<Project | null>(null)
  const projectError = ref('')
  const ready = ref(false)
  const values = reactive<ProjectSettingsValues>(projectSettingsValues([]))
  const rememberedCommands = ref<string[]>([])
  const connectedDirectory = ref<string | null>(null)
  const knowledgeBaseEnabled = computed(() => appConfig.appConfigs.find(entry => entry.key === 'KNOWLEDGE_BASE')?.value === true)

  // Each group of keys saves on its own, with its own status; the one indicator shows the state that
  // matters most, so a later good save of one key never hides another's failure.
  const statuses = {
    policy: createAutosaveStatus(),
    review: createAutosaveStatus(),
    changes: createAutosaveStatus(),
    insights: createAutosaveStatus(),
    knowledge: createAutosaveStatus(),
    general: createAutosaveStatus(),
    folder: createAutosaveStatus(),
  }
  const saveStatus = computed(() => firstAutosaveStatus(Object.values(statuses)))

  async function write(entries: Array<{ key: string, value: unknown }>): Promise<void> {
    if (!(await store.setConfigs(projectId.value, entries))) throw new Error(store.error || t('projectSettings.saveFailed'))
  }

  useAutosave(() => values.shellApprovalPolicy, value => write([{ key: 'shell_approval_policy', value }]), { status: statuses.policy, ready })
  useAutosave(() => values.autoReviewTasks, value => write([{ key: 'auto_review_tasks', value }]), { status: statuses.review, ready })
  useAutosave(() => ({ changesAlwaysInclude: values.changesAlwaysInclude, changesAlwaysExclude: values.changesAlwaysExclude }),
    value => write(changeListEntries(value)), { status: statuses.changes, ready })
  useAutosave(() => ({ insightsEnabled: values.insightsEnabled, insightIntervalMinutes: values.insightIntervalMinutes }),
    value => write(insightsEntries(value)), { status: statuses.insights, ready, invalid: value => (insightsRefusal(value) ? t(insightsRefusal(value)) : '') })
  useAutosave(() => ({
    knowledgeIdleTimeoutMs: values.knowledgeIdleTimeoutMs,
    knowledgeIdleCheckIntervalMs: values.knowledgeIdleCheckIntervalMs,
    knowledgeConsolidationIntervalMs: values.knowledgeConsolidationIntervalMs,
    knowledgeDreamingEnabled: values.knowledgeDreamingEnabled,
  }), value => write(knowledgeEntries(value)), { status: statuses.knowledge, ready, invalid: value => (knowledgeRefusal(value) ? t(knowledgeRefusal(value)) : '') })

  const folder = useProjectFolderChange({ projectId, values, ready, status: statuses.folder, connectedDirectory, projectSaved })

  async function loadProject(): Promise<void> {
    const asked = projectId.value
    projectError.value = ''
    try {
      const answer = await serviceApi().api<Project>(servicePath`/projects/${asked}`)
      if (asked === projectId.value) project.value = answer
    } catch {
      if (asked === projectId.value) projectError.value = t('projectSettings.projectReadFailed')
    }
  }

  let loadGeneration = 0
  async function load(): Promise<void> {
    const generation = ++loadGeneration
    ready.value = false
    void loadProject()
    navigation.setProjectContext(projectId.value)
    await Promise.all([store.fetchConfigs(projectId.value).catch(() => false), appConfig.fetchAppConfigs().catch(() => [])])
    if (generation !== loadGeneration) return
    Object.assign(values, projectSettingsValues(store.configs))
    rememberedCommands.value = rememberedCommandsOf(store.configs)
    folder.remember(values.projectDirectory)
    for (const status of Object.values(statuses)) Object.assign(status, { state: 'idle', message: '' })
    await nextTick()
    if (generation === loadGeneration) ready.value = true
  }

  function projectSaved(saved: Project): void {
    project.value = saved
  }

  async function removeProject(): Promise<void> {
    const shown = project.value
    if (!shown) return
    const confirmed = await confirm({
      title: t('projectSettings.danger.confirmTitle'),
      description: t('projectSettings.danger.confirmText', { name: shown.name }),
      confirmText: t('projectSettings.danger.delete'),
      confirmColor: 'error',
    })
    if (!confirmed) return
    try {
      await projects.deleteProject(shown.id)
    } catch (failure) {
      toast.add({ title: t('projectSettings.danger.notDeleted'), description: (failure as Error)?.message, color: 'error' })
      return
    }
    await navigateTo('/projects')
  }

  async function forgetCommand(entry: string): Promise<void> {
    const before = rememberedCommands.value
    if (!before.includes(entry)) return
    rememberedCommands.value = before.filter(command => command !== entry)
    if (!(await store.setConfigs(projectId.value, [{ key: 'shell_allowed_commands', value: rememberedCommands.value }]))) {
      rememberedCommands.value = before
      toast.add({ title: `“${entry}” is still allowed`, description: store.error ?? undefined, color: 'error' })
    }
  }

  // The raw key dialog, hosted by the settings' parent page.
  const showAddModal = ref(false)
  const editingConfig = shallowRef<ConfigEntry | null>(null)
  const newKey = ref('')
  const newValue = ref('')

  function openAddModal(): void {
    editingConfig.value = null
    newKey.value = ''
    newValue.value = ''
    showAddModal.value = true
  }

  function openEditModal(entry: ConfigEntry): void {
    editingConfig.value = entry
    newKey.value = entry.key
    newValue.value = rawValueText(entry.value)
    showAddModal.value = true
  }

  async function handleSave(): Promise<void> {
    const key = newKey.value.trim()
    if (!key) return
    const value = parsedRawValue(newValue.value)
    const saved = editingConfig.value
      ? await store.updateConfig(projectId.value, editingConfig.value.key, value)
      : await store.setConfig(projectId.value, key, value)
    if (!saved) return
    showAddModal.value = false
    editingConfig.value = null
    newKey.value = ''
    newValue.value = ''
    rememberedCommands.value = rememberedCommandsOf(store.configs)
  }

  async function handleDelete(entry: ConfigEntry): Promise<void> {
    const confirmed = await confirm({
      title: t('projectSettings.keys.deleteTitle'),
      description: t('projectSettings.keys.deleteText', { key: entry.key }),
      confirmText: t('projectSettings.keys.delete'),
      confirmColor: 'error',
    })
    if (confirmed && (await store.deleteConfig(projectId.value, entry.key))) rememberedCommands.value = rememberedCommandsOf(store.configs)
  }

  async function handleFastSave(key: string, value: unknown): Promise<void> {
    if (await store.updateConfig(projectId.value, key, value)) rememberedCommands.value = rememberedCommandsOf(store.configs)
  }

  watch(projectId, () => {
    project.value = null
    connectedDirectory.value = null
    void load()
  }, { immediate: true })

  return {
    projectId, project, projectError, knowledgeBaseEnabled, saveStatus, generalStatus: statuses.general, ready, values, connectedDirectory, projectFolder: folder.savedDirectory, rememberedCommands,
    showAddModal, editingConfig, newKey, newValue,
    load, loadProject, projectSaved, removeProject, forgetCommand, openAddModal, openEditModal, handleSave, handleDelete, handleFastSave,
  }
}

/** Made by the project settings' parent page, once per page; its sections reach it through `useProjectSettings`. */
export function createProjectSettings(projectId: MaybeRefOrGetter<string>): ProjectSettings {
  const settings = buildProjectSettings(projectId)
  provide(projectSettingsKey, settings)
  return settings
}

export function useProjectSettings(): ProjectSettings {
  const settings = inject(projectSettingsKey, null)
  if (!settings) throw new Error('A project settings page is shown outside the project settings.')
  return settings
}
