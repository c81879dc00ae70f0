import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, reactive, ref } from 'vue'
import { translateEnglish } from '../../i18n/translate'
import { createAutosaveStatus } from '../../app/composables/useAutosave'
import { projectSettingsValues } from '../../app/utils/project-settings/project-keys'
import { serviceApi } from '../../app/utils/service-api'
import { useReferenceService } from '../support/devservice'
import { closeWindow, eventually, localProfile, openWindow, signInActive } from '../realtime/harness'

const answers: boolean[] = []
const asked: Array<{ description?: string }> = []
vi.mock('vue-i18n', () => ({ useI18n: () => ({ t: translateEnglish }) }))
vi.mock('../../app/composables/useConfirmDialogOpener', () => ({
  useConfirmDialogOpener: () => async (props: { description?: string }) => {
    asked.push(props)
    return answers.shift() ?? false
  },
}))
const { useProjectFolderChange } = await import('../../app/composables/project-settings/useProjectFolderChange')

const service = useReferenceService()
let scope = effectScope()

async function folderChange() {
  const created = await serviceApi().api<{ id: string, directory: string }>('/projects', { method: 'POST', body: { name: 'Folder rules' } })
  const values = reactive(projectSettingsValues([{ key: 'project_directory', value: created.directory }]))
  const status = createAutosaveStatus()
  const connectedDirectory = ref<string | null>(null)
  const ready = ref(false)
  scope = effectScope()
  const change = scope.run(() => useProjectFolderChange({ projectId: created.id, values, ready, status, connectedDirectory, projectSaved: () => {} }))!
  change.remember(created.directory)
  await nextTick()
  ready.value = true
  return { created, values, status, connectedDirectory, change }
}

const patches = async () => (await service.requests()).filter(request => request.method === 'PATCH').map(request => request.body)
const settle = () => new Promise(resolve => setTimeout(resolve, 900))

beforeEach(async () => {
  answers.length = 0
  asked.length = 0
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => {
  scope.stop()
  closeWindow()
})

describe('changing the project folder', () => {
  it('asks nothing and saves nothing for the same folder with spaces around it', async () => {
    const { created, values, status } = await folderChange()
    values.projectDirectory = `  ${created.directory} `
    await settle()
    expect([asked.length, await patches(), status.state]).toEqual([0, [], 'idle'])
  })

  it('refuses a blank folder without asking, and the refusal clears when the folder comes back', async () => {
    const { created, values, status } = await folderChange()
    values.projectDirectory = '   '
    await nextTick()
    expect([status.state, status.message]).toEqual(['error', 'Choose a folder.'])
    values.projectDirectory = created.directory
    await nextTick()
    await settle()
    expect([asked.length, await patches(), status.state]).toEqual([0, [], 'idle'])
  })

  it('puts the old folder back when the change is declined, leaving the status as it was', async () => {
    const { created, values, status, connectedDirectory } = await folderChange()
    answers.push(false)
    values.projectDirectory = 'elsewhere'
    await eventually(() => values.projectDirectory === created.directory, 'the old folder back')
    await settle()
    expect(asked.map(props => props.description)).toEqual([
      'Agents will work in “elsewhere”. If that folder does not exist yet, the project\'s current folder is moved there.',
    ])
    expect([await patches(), status.state, connectedDirectory.value]).toEqual([[], 'idle', null])
  })

  it('moves the project when confirmed and connects the folder the service reports', async () => {
    const { values, status, connectedDirectory, change } = await folderChange()
    answers.push(true)
    values.projectDirectory = ' apps/rules '
    await eventually(() => status.state === 'saved', 'the folder saved')
    expect(await patches()).toEqual([{ directory: 'apps/rules' }])
    expect([connectedDirectory.value, change.savedDirectory.value, values.projectDirectory]).toEqual(['apps/rules', 'apps/rules', 'apps/rules'])
  })

  it('shows the service\'s refusal and keeps the folder unconnected', async () => {
    const { values, status, connectedDirectory } = await folderChange()
    answers.push(true)
    values.projectDirectory = '../outside'
    await eventually(() => status.state === 'error', 'the refusal')
    expect(status.message).toContain('The folder must stay inside the workspace folder.')
    expect(connectedDirectory.value).toBeNull()
  })
})
