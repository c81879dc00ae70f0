import { defineStore } from 'pinia'
import { ref } from 'vue'
import { translateMessage as t } from '../../i18n/translate'
import { useConfirmDialogOpener } from '../composables/useConfirmDialogOpener'
import { useServiceAuth } from '../composables/useServiceAuth'
import { useServiceProfileRegistry } from '../composables/useServiceProfileRegistry'
import { moveDestinations, moveOptionsFor } from '../utils/project-moves'
import type { ProjectMoveKind, ProjectRow } from '../utils/projects/project-rows'
import { apiErrorText } from '../utils/service-errors'
import { workspacePaths } from '../utils/workspace-paths'
import { useProjectsStore } from './projects'
import { useServiceProjectsStore } from './service-projects'

// What the rows of a project table do: edit, back up, move or delete one project.

export interface ProjectActionTarget { id: string, name: string }
export interface ProjectMoveTarget extends ProjectActionTarget { profileId: string, prefer: ProjectMoveKind }

export const useProjectActionsStore = defineStore('project-actions', () => {
  const backupTarget = ref<ProjectActionTarget | null>(null)
  const showBackup = ref(false)
  const moveTarget = ref<ProjectMoveTarget | null>(null)
  const showMove = ref(false)
  const registry = useServiceProfileRegistry()
  const serviceProjects = useServiceProjectsStore()
  const projects = useProjectsStore()
  const confirm = useConfirmDialogOpener()
  const toast = useToast()
  const auth = useServiceAuth()

  const profileOf = (profileId: string) => registry.profiles.value.find(profile => profile.id === profileId) ?? null

  /** The kinds of move the other ready services offer a row of the active service; a teammate's team project has none. */
  function movesFor(row: ProjectRow): ProjectMoveKind[] {
    const source = profileOf(row.profileId)
    if (!row.active || !source) return []
    if (source.remoteType === 'team') {
      const userId = auth.profileContexts.contexts.value[row.profileId]?.user?.id
      if (row.project.ownerId && row.project.ownerId !== userId) return []
    }
    return moveOptionsFor(source, moveDestinations(serviceProjects.services, row.profileId), profileOf)
  }

  async function reload(): Promise<void> {
    const profileId = registry.activeProfile.value?.id
    if (profileId) await serviceProjects.load(profileId)
  }

  function edit(row: ProjectRow): void {
    void navigateTo(workspacePaths.placePath(row.project.id, 'settings'))
  }

  function backup(row: ProjectRow): void {
    backupTarget.value = { id: row.project.id, name: row.project.name }
    showBackup.value = true
  }

  function move(row: ProjectRow, prefer: ProjectMoveKind): void {
    moveTarget.value = { id: row.project.id, name: row.project.name, profileId: row.profileId, prefer }
    showMove.value = true
  }

  /** Deletes the row's project after the user confirms; a failure leaves the row and says why. */
  async function remove(row: ProjectRow): Promise<boolean> {
    const confirmed = await confirm({
      title: t('projects.rows.deleteTitle'),
      description: t('projects.rows.deleteText', { name: row.project.name }),
      confirmText: t('projects.rows.deleteConfirm'),
      confirmColor: 'error',
    })
    if (!confirmed) return false
    try {
      await projects.deleteProject(row.project.id)
    } catch (error) {
      toast.add({ title: t('projects.rows.deleteFailed'), description: apiErrorText(error, t('projects.rows.deleteFailed')), color: 'error' })
      return false
    }
    await reload()
    return true
  }

  return { backupTarget, showBackup, moveTarget, showMove, movesFor, reload, edit, backup, move, remove }
})
