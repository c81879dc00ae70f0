import { defineStore } from 'pinia'
import { useServiceAuth } from '../composables/useServiceAuth'
import { useServiceEventStream, type ServiceEvent } from '../composables/useServiceEventStream'
import { useServiceProfileRegistry } from '../composables/useServiceProfileRegistry'
import { profileScopedState } from '../utils/profile-scoped-state'
import { servicePath } from '../utils/service-address'
import { serviceApi, serviceApiBase } from '../utils/service-api'
import type { ServiceRequestOptions } from '../utils/service-request'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { isWebAddress } from '../utils/mcp/server-helpers'
import { researchMessagePageSize } from '../utils/research/pages'
import type { ResearchEvent, StoredResearchMessage } from '../utils/research/types'
import { useWelcomeStore } from './welcome'
import { translateMessage as t } from '../../i18n/translate'
import { activeBaseFetch, answerErrorText, type ActiveBase } from '../utils/active-base-request'
import { backupFileName, type BackupFormat, type BackupPreset, type RestoreReport, type RestoreResult } from '../utils/project-backup'
import { saveFile, type SaveFileResult } from '../utils/save-file'

// The projects of the active service profile, and the project-level requests the pages share. The
// thread requests keep no thread data here: the open panel does.

export interface Project {
  id: string
  name: string
  purpose?: string
  description?: string
  gitUrl?: string | null
  directory?: string | null
  capabilities?: string[]
  technologies?: string[]
  domains?: string[]
  ownerId?: string | null
  teamId?: string | null
  createdAt?: string
  updatedAt?: string
  [field: string]: unknown
}

interface ProjectPage {
  data?: unknown
  total?: unknown
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function isProject(value: unknown): value is Project {
  return isRecord(value) && typeof value.id === 'string' && value.id !== ''
}

/** The project an event carries: {project} or the project itself. */
function eventProject(data: unknown): Project | null {
  const candidate = isRecord(data) && isRecord(data.project) ? data.project : data
  return isProject(candidate) ? candidate : null
}

function deletedProjectId(data: unknown): string | null {
  if (!isRecord(data)) return null
  const id = data.projectId ?? data.id
  return typeof id === 'string' && id ? id : null
}

/** A project's repository as the service reports it. */
export interface GitRepositoryStatus {
  initialized: boolean
  branch: string | null
  changes: number | null
  upstream: string | null
  ahead: number | null
  files: number | null
  /** The repository's web page; only an http(s) address the service named. */
  githubUrl: string | null
  repository: string | null
}

/** What the service learned from a folder: a cloned repository or an inspected one. */
export interface FolderInspection {
  directory: string
  name?: string
  description?: string
  technologies?: string[]
  domains?: string[]
  capabilities?: string[]
  [field: string]: unknown
}

export interface NewProjectInput {
  name: string
  purpose?: string
  description?: string
  directory?: string
  gitUrl?: string
  sessionId?: string
  teamId?: string | null
  capabilities?: string[]
  technologies?: string[]
  domains?: string[]
  [field: string]: unknown
}

const numberOrNull = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null)
const textOrNull = (value: unknown) => (typeof value === 'string' && value ? value : null)

export function gitRepositoryStatusOf(answer: unknown): GitRepositoryStatus {
  const record = isRecord(answer) ? answer : {}
  return {
    initialized: record.initialized === true,
    branch: textOrNull(record.branch),
    changes: numberOrNull(record.changes),
    upstream: textOrNull(record.upstream),
    ahead: numberOrNull(record.ahead),
    files: numberOrNull(record.files),
    githubUrl: typeof record.githubUrl === 'string' && isWebAddress(record.githubUrl) ? record.githubUrl : null,
    repository: textOrNull(record.repository),
  }
}

export interface ResearchSession {
  id: string
  projectId?: string
  title?: string
  lastUpdated?: string
  metadata?: Record<string, unknown>
  [field: string]: unknown
}

export interface ResearchEventQuery {
  afterSequence: number
  limit: number
}

export interface ResearchEventPage {
  data: ResearchEvent[]
  hasMore: boolean
  nextCursor: number | null
}

export interface ResearchChatAnswer {
  accepted?: boolean
  activeRunInputAccepted?: boolean
  sessionId?: string
}

export type ResearchChatBody = Record<string, unknown>

function byLastUpdatedNewestFirst(sessions: ResearchSession[]): ResearchSession[] {
  const time = (session: ResearchSession) => {
    const parsed = Date.parse(String(session.lastUpdated ?? ''))
    return Number.isNaN(parsed) ? Number.NEGATIVE_INFINITY : parsed
  }
  return sessions.slice().sort((a, b) => time(b) - time(a))
}

function statusOf(failure: unknown): unknown {
  const answer = failure as { status?: unknown, statusCode?: unknown, response?: { status?: unknown } } | null
  return answer?.status ?? answer?.statusCode ?? answer?.response?.status
}

/** The service's own sentence from a failed client request, else `fallback`. */
function serviceSentence(failure: unknown, fallback: string): string {
  const said = (failure as { data?: { error?: unknown } } | null)?.data?.error
  return typeof said === 'string' && said.trim() ? said : fallback
}

function listOf<T>(value: unknown, key: string): T[] {
  const list = (value as Record<string, unknown> | null)?.[key]
  return Array.isArray(list) ? (list as T[]) : []
}

export const useProjectsStore = defineStore('projects', () => {
  const projects = profileScopedState<Project[]>('projects', 'projects', () => [])
  const loading = profileScopedState('projects', 'loading', () => false)
  const total = profileScopedState('projects', 'total', () => 0)
  let subscriptions: Array<() => void> = []

  function request<T>(path: string, options?: ServiceRequestOptions): Promise<T> {
    return serviceApi().api<T>(path, options)
  }

  function activeTeamId(): string | null {
    return useServiceAuth().profileContexts.activeContext.value?.activeTeamId ?? null
  }

  async function fetchProjects(page = 1, pageSize = 20): Promise<Project[]> {
    loading.value = true
    try {
      const answer = await request<ProjectPage | unknown[]>('/projects', { query: { page, pageSize } })
      const list = (Array.isArray(answer) ? answer : Array.isArray(answer?.data) ? answer.data : []).filter(isProject)
      const counted = !Array.isArray(answer) && typeof answer?.total === 'number' && answer.total > 0 ? answer.total : list.length
      projects.value = list
      total.value = counted
      return list
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'projects_fetch' })
      throw error
    } finally {
      loading.value = false
    }
  }

  /** Runs a request; on failure reports it under `operation` and rethrows. */
  async function reported<T>(operation: string, run: () => Promise<T>, projectId?: string): Promise<T> {
    try {
      return await run()
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation, ...(projectId ? { projectId } : {}) })
      throw error
    }
  }

  async function createProject(input: NewProjectInput): Promise<Project> {
    const { teamId: ownTeam, ...rest } = input
    const teamId = ownTeam || activeTeamId()
    const created = await reported('project_create', () => request<Project>('/projects', { method: 'POST', body: teamId ? { ...rest, teamId } : rest }))
    if (isProject(created)) {
      recordProject(created)
      const profileId = useServiceProfileRegistry().activeProfile.value?.id
      if (profileId) useWelcomeStore().projectCreated(profileId, created.id)
    }
    return created
  }

  function updateProject(id: string, patch: Partial<Project>): Promise<Project> {
    return reported('project_update', () => request<Project>(servicePath`/projects/${id}`, { method: 'PATCH', body: patch }), id)
  }

  async function getGitRepositoryStatus(id: string): Promise<GitRepositoryStatus> {
    return gitRepositoryStatusOf(await request(servicePath`/projects/${id}/git`))
  }

  async function initializeGitRepository(id: string): Promise<void> {
    await request(servicePath`/projects/${id}/git/init`, { method: 'POST' })
  }

  function cloneRepo(gitUrl: string, directory?: string, branch = 'master'): Promise<FolderInspection> {
    const teamId = activeTeamId()
    const body: Record<string, unknown> = { gitUrl, branch }
    if (directory) body.directory = directory
    if (teamId) body.teamId = teamId
    return reported('project_clone', () => request<FolderInspection>('/projects/clone', { method: 'POST', body }))
  }

  function inspectDirectory(directory: string): Promise<FolderInspection> {
    return reported('project_directory_inspect', () => request<FolderInspection>('/projects/inspect-directory', { method: 'POST', body: { directory } }))
  }

  async function getSpecifications(id: string): Promise<unknown[]> {
    const answer = await request<unknown>(servicePath`/projects/${id}/specifications`)
    return Array.isArray(answer) ? answer : listOf(answer, 'data')
  }

  function createSpecification(id: string, body: Record<string, unknown>): Promise<unknown> {
    return request(servicePath`/projects/${id}/specifications`, { method: 'POST', body })
  }

  function createMilestone(id: string, body: Record<string, unknown>): Promise<unknown> {
    return request(servicePath`/projects/${id}/milestones`, { method: 'POST', body })
  }

  function getInsights(id: string): Promise<unknown> {
    return request(servicePath`/projects/${id}/insights`)
  }

  function getInsight(id: string, insightId: string): Promise<unknown> {
    return request(servicePath`/projects/${id}/insights/${insightId}`)
  }

  function updateInsight(id: string, insightId: string, status: string, remindAt?: string | null): Promise<unknown> {
    return request(servicePath`/projects/${id}/insights/${insightId}`, { method: 'PATCH', body: { status, remindAt } })
  }

  function talkAboutInsight(id: string, insightId: string): Promise<unknown> {
    return request(servicePath`/projects/${id}/insights/${insightId}/talk`, { method: 'POST' })
  }

  function activeBase(): ActiveBase {
    const profile = useServiceProfileRegistry().activeProfile.value
    const context = useServiceAuth().profileContexts.activeContext.value
    return {
      profileId: profile?.id ?? null,
      endpoint: (profile?.endpoint || serviceApiBase()).replace(/\/+$/, ''),
      token: context?.token ?? null,
    }
  }

  /** Downloads a backup archive of the project and hands it to the save dialog. */
  async function downloadProjectBackup(
    id: string, format: BackupFormat, includeWorkspaceFiles = false, preset: BackupPreset = 'project',
  ): Promise<SaveFileResult> {
    const query = new URLSearchParams({ format, includeWorkspaceFiles: String(includeWorkspaceFiles), preset })
    const response = await activeBaseFetch(activeBase, `${servicePath`/projects/${id}/backup`}?${query}`)
    if (!response.ok) throw new Error(await answerErrorText(response, t('backup.errors.download')))
    const name = backupFileName(response.headers.get('content-disposition'), projects.value.find(project => project.id === id)?.name, format)
    return saveFile(await response.blob(), name)
  }

  /** Uploads an archive to a service, which restores it as a new project in the team or personal space. */
  async function restoreProjectBackup(archive: File, teamId: string | null, destinationProfileId: string): Promise<RestoreResult> {
    const form = new FormData()
    form.append('archive', archive, archive.name)
    if (teamId) form.append('teamId', teamId)
    const fallback = t('backup.errors.restore')
    if (destinationProfileId !== useServiceProfileRegistry().activeProfile.value?.id) {
      try {
        return await useServiceAuth().profileContexts.apiForProfile(destinationProfileId)<RestoreResult>('/projects/backup/restore', { method: 'POST', body: form })
      } catch (failure) {
        throw new Error(serviceSentence(failure, fallback))
      }
    }
    const response = await activeBaseFetch(activeBase, '/projects/backup/restore', { method: 'POST', body: form })
    if (!response.ok) throw new Error(await answerErrorText(response, fallback))
    const result = await response.json() as RestoreResult
    void fetchProjects().catch(() => {})
    return result
  }

  /** The report the service kept from the project's restore; null when it was not restored. */
  async function fetchProjectRestoreReport(id: string): Promise<RestoreReport | null> {
    try {
      return await request<RestoreReport>(servicePath`/projects/${id}/backup/restore-report`)
    } catch (failure) {
      if (statusOf(failure) === 404) return null
      throw failure
    }
  }

  async function deleteProject(id: string): Promise<void> {
    try {
      await request(servicePath`/projects/${id}`, { method: 'DELETE' })
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'project_delete', projectId: id })
      throw error
    }
  }

  /** Adds a project the list does not hold yet, or merges it field by field into the one it holds. */
  function recordProject(project: Project): void {
    const known = projects.value.find(candidate => candidate.id === project.id)
    if (known) Object.assign(known, project)
    else projects.value.push({ ...project })
  }

  function onProjectChanged(event: ServiceEvent): void {
    const project = eventProject(event.data)
    if (project) recordProject(project)
  }

  function onProjectDeleted(event: ServiceEvent): void {
    const id = deletedProjectId(event.data)
    if (id) projects.value = projects.value.filter(project => project.id !== id)
  }

  function setupSSE(): void {
    if (subscriptions.length > 0) return
    const channel = useServiceEventStream()
    if (!channel.isConnected.value) void channel.connect()
    subscriptions = [
      channel.onEvent('project:created', onProjectChanged),
      channel.onEvent('project:updated', onProjectChanged),
      channel.onEvent('project:deleted', onProjectDeleted),
    ]
  }

  function stopSSE(): void {
    subscriptions.splice(0).forEach(remove => remove())
  }

  async function getResearchSessions(projectId: string): Promise<ResearchSession[]> {
    return byLastUpdatedNewestFirst(listOf(await request(servicePath`/chat/sessions/project/${projectId}`), 'sessions'))
  }

  async function getDraftResearchSessions(): Promise<ResearchSession[]> {
    return byLastUpdatedNewestFirst(listOf(await request('/chat/sessions/drafts'), 'sessions'))
  }

  function getResearchSession(id: string): Promise<ResearchSession> {
    return request(servicePath`/chat/sessions/${id}`)
  }

  function createResearchSession(projectId: string, metadata: Record<string, unknown>): Promise<ResearchSession> {
    return request('/chat/sessions', { method: 'POST', body: { projectId, metadata } })
  }

  function createDraftResearchSession(metadata: Record<string, unknown>): Promise<ResearchSession> {
    return request('/chat/sessions/drafts', { method: 'POST', body: { metadata } })
  }

  async function updateResearchSessionActionMode(id: string, actionMode: string): Promise<void> {
    await request(servicePath`/chat/sessions/${id}/action-mode`, { method: 'PATCH', body: { actionMode } })
  }

  async function moveResearchSessionToProject(id: string, projectId: string): Promise<void> {
    await request(servicePath`/chat/sessions/${id}/project`, { method: 'POST', body: { projectId } })
  }

  async function deleteResearchSession(id: string): Promise<void> {
    await request(servicePath`/chat/sessions/${id}`, { method: 'DELETE' })
  }

  async function getResearchSessionMessages(id: string, offset = 0): Promise<StoredResearchMessage[]> {
    const answer = await request(servicePath`/chat/sessions/${id}/messages`, { query: { limit: researchMessagePageSize, offset } })
    return listOf(answer, 'messages')
  }

  async function getResearchSessionEvents(id: string, query: ResearchEventQuery): Promise<ResearchEventPage> {
    const answer = await request<Partial<ResearchEventPage>>(servicePath`/chat/sessions/${id}/research-events`, {
      query: { afterSequence: query.afterSequence, limit: query.limit },
    })
    return {
      data: Array.isArray(answer?.data) ? answer.data : [],
      hasMore: answer?.hasMore === true,
      nextCursor: typeof answer?.nextCursor === 'number' ? answer.nextCursor : null,
    }
  }

  function startResearchChat(projectId: string | null | undefined, body: ResearchChatBody): Promise<ResearchChatAnswer> {
    if (projectId) return request(servicePath`/projects/${projectId}/research/chat`, { method: 'POST', body })
    const teamId = typeof body.teamId === 'string' && body.teamId ? body.teamId : activeTeamId()
    return request('/projects/research-chat', { method: 'POST', body: teamId ? { ...body, teamId } : body })
  }

  async function researchChat(projectId: string | null | undefined, body: ResearchChatBody): Promise<ResearchChatAnswer> {
    try {
      return await startResearchChat(projectId, body)
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'research_chat_request', ...(projectId ? { projectId } : {}) })
      throw error
    }
  }

  function stopResearch(projectId: string | null | undefined, sessionId: string): Promise<{ stopped?: boolean }> {
    const path = projectId
      ? servicePath`/projects/${projectId}/research/sessions/${sessionId}/stop`
      : servicePath`/projects/research/sessions/${sessionId}/stop`
    return request(path, { method: 'POST' })
  }

  async function deleteResearchMessage(sessionId: string, messageId: string): Promise<void> {
    await request(servicePath`/chat/sessions/${sessionId}/messages/${messageId}/research-delete`, { method: 'DELETE' })
  }

  async function getResearchToolCalls(sessionId: string): Promise<unknown[]> {
    return listOf(await request(servicePath`/chat/sessions/${sessionId}/research-tool-calls`), 'data')
  }

  function resolveResearchToolCall(sessionId: string, toolCallId: string, value: unknown): Promise<{ value?: unknown }> {
    return request(servicePath`/chat/sessions/${sessionId}/research-tool-calls/${toolCallId}`, { method: 'POST', body: { value } })
  }

  function applyResearchChanges(
    projectId: string, changeSetId: string, selectedChangeIds: string[], edits?: Record<string, unknown> | unknown[],
  ): Promise<unknown> {
    const body: Record<string, unknown> = { selectedChangeIds, clientIntent: 'apply-selected' }
    if (edits && Object.keys(edits).length > 0) body.edits = edits
    return request(servicePath`/projects/${projectId}/research/change-sets/${changeSetId}/apply`, { method: 'POST', body })
  }

  async function cancelResearchSuggestion(projectId: string, messageId: string): Promise<void> {
    await request(servicePath`/projects/${projectId}/research/messages/${messageId}/cancel`, { method: 'POST' })
  }

  async function resolveResearchSpecification(projectId: string, messageId: string, specificationId: string): Promise<void> {
    await request(servicePath`/projects/${projectId}/research/messages/${messageId}/resolve-specification`, {
      method: 'POST', body: { specificationId },
    })
  }

  return {
    projects, loading, total, fetchProjects, createProject, updateProject, getGitRepositoryStatus, initializeGitRepository,
    cloneRepo, inspectDirectory, getSpecifications, createSpecification, createMilestone, getInsights, getInsight,
    updateInsight, talkAboutInsight, deleteProject, recordProject, downloadProjectBackup, restoreProjectBackup, fetchProjectRestoreReport, setupSSE, stopSSE,
    getResearchSessions, getDraftResearchSessions, getResearchSession, createResearchSession, createDraftResearchSession,
    updateResearchSessionActionMode, moveResearchSessionToProject, deleteResearchSession,
    getResearchSessionMessages, getResearchSessionEvents, startResearchChat, researchChat, stopResearch,
    deleteResearchMessage, getResearchToolCalls, resolveResearchToolCall, applyResearchChanges, cancelResearchSuggestion,
    resolveResearchSpecification,
  }
})
