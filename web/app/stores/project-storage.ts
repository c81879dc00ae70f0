import { defineStore } from 'pinia'
import { serviceApi } from '../utils/service-api'
import { servicePath } from '../utils/service-address'
import { archiveAnswerOf, projectStorageOf, type ArchiveAnswer, type ProjectStorage } from '../utils/project-settings/project-storage'

// How much space a project takes on the service, and archiving its finished work.
export const useProjectStorageStore = defineStore('project-storage', () => {
  async function read(projectId: string): Promise<ProjectStorage> {
    return projectStorageOf(await serviceApi().api<unknown>(servicePath`/projects/${projectId}/storage`))
  }

  /** Moves every finished roadmap and task run into an archive file, whatever its age. */
  async function archiveNow(projectId: string): Promise<ArchiveAnswer> {
    const answer = await serviceApi().api<unknown>(servicePath`/projects/${projectId}/roadmap-executions/archives`, { method: 'POST', body: { olderThanDays: 0 } })
    return archiveAnswerOf(answer)
  }

  return { read, archiveNow }
})
