import { onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { autosaveDelayMs, type AutosaveStatus } from '../useAutosave'
import { useConfirmDialogOpener } from '../useConfirmDialogOpener'
import { useProjectConfigStore } from '../../stores/project-config'
import { useProjectsStore, type Project } from '../../stores/projects'
import { projectSettingsValues, type ProjectSettingsValues } from '../../utils/project-settings/project-keys'
import { apiErrorText } from '../../utils/service-errors'

interface FolderChangeOptions {
  projectId: MaybeRefOrGetter<string>
  values: ProjectSettingsValues
  ready: MaybeRefOrGetter<boolean>
  status: AutosaveStatus
  connectedDirectory: Ref<string | null>
  projectSaved: (project: Project) => void
}

// The project folder saves as the user edits it, like the other keys, but only after the user
// agrees: the service moves the project's files when the new folder does not exist yet.
export function useProjectFolderChange(options: FolderChangeOptions) {
  const { t } = useI18n()
  const confirm = useConfirmDialogOpener()
  const projects = useProjectsStore()
  const store = useProjectConfigStore()
  const { values, status } = options
  /** The folder the project has now, as last read or saved. */
  const savedDirectory = ref('')
  let timer: ReturnType<typeof setTimeout> | null = null

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function remember(directory: string): void {
    cancelTimer()
    savedDirectory.value = directory
  }

  async function change(directory: string): Promise<void> {
    const projectId = toValue(options.projectId)
    const agreed = await confirm({
      title: t('projectRepository.folder.confirmTitle'),
      description: t('projectRepository.folder.confirmText', { directory }),
      confirmText: t('projectRepository.folder.confirm'),
    })
    if (projectId !== toValue(options.projectId)) return
    if (!agreed) {
      values.projectDirectory = savedDirectory.value
      return
    }
    Object.assign(status, { state: 'saving', message: '' })
    try {
      options.projectSaved(await projects.updateProject(projectId, { directory }))
      await store.fetchConfigs(projectId).catch(() => false)
      const now = projectSettingsValues(store.configs).projectDirectory || directory
      savedDirectory.value = now
      values.projectDirectory = now
      options.connectedDirectory.value = now
      Object.assign(status, { state: 'saved', message: '' })
    } catch (failure) {
      Object.assign(status, { state: 'error', message: apiErrorText(failure, t('projectSettings.saveFailed')) })
    }
  }

  watch(() => values.projectDirectory, (typed) => {
    if (!toValue(options.ready)) return
    cancelTimer()
    const directory = typed.trim()
    if (!directory) {
      Object.assign(status, { state: 'error', message: t('projectRepository.folder.choose') })
      return
    }
    if (directory === savedDirectory.value) {
      if (status.state === 'error' && status.message === t('projectRepository.folder.choose')) Object.assign(status, { state: 'idle', message: '' })
      return
    }
    timer = setTimeout(() => {
      timer = null
      void change(directory)
    }, autosaveDelayMs)
  })

  onScopeDispose(cancelTimer)

  return { savedDirectory, remember }
}
