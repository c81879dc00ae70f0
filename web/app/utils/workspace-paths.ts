// Addresses of the project workspace, run helpers, tab keys and the three places.

export type WorkspacePlace = 'ideas' | 'plan' | 'progress'

export interface WorkspacePlaceEntry {
  key: WorkspacePlace
  /** Catalogue key of the place's name. */
  labelKey: string
  icon: string
  /** The workspace view keys this place covers. */
  viewKeys: string[]
}

export const workspacePlaces: WorkspacePlaceEntry[] = [
  { key: 'ideas', labelKey: 'workspace.places.ideas', icon: 'i-lucide-lightbulb', viewKeys: ['ideas', 'knowledge', 'overview'] },
  { key: 'plan', labelKey: 'workspace.places.plan', icon: 'i-lucide-target', viewKeys: ['plan'] },
  { key: 'progress', labelKey: 'workspace.places.progress', icon: 'i-lucide-activity', viewKeys: ['runs'] },
]

export interface StepPathOptions {
  tab?: string
  check?: string
}

const segment = encodeURIComponent

function projectBase(projectId: string): string {
  return `/v2/projects/${segment(projectId)}`
}

function withQuery(path: string, query: Record<string, string | undefined>): string {
  const pairs = Object.entries(query).filter((entry): entry is [string, string] => !!entry[1])
  if (pairs.length === 0) return path
  return `${path}?${pairs.map(([name, value]) => `${name}=${encodeURIComponent(value)}`).join('&')}`
}

function placePath(projectId: string, place: WorkspacePlace | 'settings'): string {
  if (place === 'settings') return `/projects/${segment(projectId)}/config`
  return `${projectBase(projectId)}/${place}`
}

function workPath(projectId: string, jobId?: string): string {
  return withQuery(`${projectBase(projectId)}/work`, { job: jobId })
}

function notePath(projectId: string, noteId: string): string {
  return `${projectBase(projectId)}/notes/${segment(noteId)}`
}

function notePreviewPath(projectId: string, noteId: string, pane?: 'edit' | string): string {
  const path = `${notePath(projectId, noteId)}?preview=1`
  return pane === 'edit' ? `${path}&pane=edit` : path
}

function kindsPath(projectId: string): string {
  return `${projectBase(projectId)}/kinds`
}

function newKindPath(projectId: string): string {
  return `${kindsPath(projectId)}/new`
}

function kindEditorPath(projectId: string, name: string): string {
  return `${kindsPath(projectId)}/${segment(name)}`
}

function kindPath(projectId: string, name: string): string {
  return `${projectBase(projectId)}/kind/${segment(name)}`
}

function stepPath(projectId: string, stepId: string, runId?: string, options: StepPathOptions = {}): string {
  return withQuery(`${projectBase(projectId)}/steps/${segment(stepId)}`, { run: runId, tab: options.tab, check: options.check })
}

function reviewPath(projectId: string, sessionId: string, messageId: string): string {
  return `${projectBase(projectId)}/review/${segment(sessionId)}/${segment(messageId)}`
}

export const workspacePaths = {
  placePath, workPath, notePath, notePreviewPath, kindsPath, newKindPath, kindEditorPath, kindPath, stepPath, reviewPath,
}

/** The thread page of a project's conversation. */
export function threadPath(projectId: string, sessionId: string): string {
  return `/projects/${segment(projectId)}/threads/${segment(sessionId)}`
}

const activeRunStatuses = new Set(['queued', 'running', 'paused', 'blocked'])

export function isActiveRun(run: { status?: unknown } | null | undefined): boolean {
  return typeof run?.status === 'string' && activeRunStatuses.has(run.status)
}

/** Where a run's target is shown: its list, specification, milestone or step. */
export function runTargetPath(projectId: string, targetType: string | null | undefined, targetId: string): string {
  if (targetType === 'list') return placePath(projectId, 'progress')
  if (targetType === 'specification') return withQuery(placePath(projectId, 'plan'), { target: targetId })
  if (targetType === 'milestone') return withQuery(placePath(projectId, 'plan'), { item: `milestone:${targetId}` })
  return stepPath(projectId, targetId)
}

export const settingsTabKey = 'settings'

export function kindTabKey(name: string): string {
  return `kind:${name}`
}

/** The diagnostics page of one TODO of a task's run, optionally at one piece of its evidence. */
export function todoEvidencePath(projectId: string, taskId: string, todoId: string, evidenceId?: string): string {
  return withQuery(`/projects/${segment(projectId)}/tasks/${segment(taskId)}/todo/${segment(todoId)}`, { evidenceId })
}
