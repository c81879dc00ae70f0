import { computed, markRaw, toValue, type MaybeRefOrGetter } from 'vue'
import { useNavigationStore } from '../stores/navigation'
import { useProjectsStore, type Project } from '../stores/projects'
import type { FocusTarget } from '../utils/research/focus'
import { readResearchDialog, writeResearchDialog } from '../utils/research-dialog-storage'
import { sharedState } from '../utils/shared-state'
import { workspacePaths } from '../utils/workspace-paths'

// The conversation dialog every project page can open: one state per project, or one global
// state outside projects, kept while the window lives and remembered across reloads.

export type ResearchUpdatedHandler = (value: unknown) => void

export interface ResearchDialogOptions {
  project?: Project | null
  sessionId?: string | null
  initialQuestion?: string
  initialActionMode?: string
  mode?: string
  /** What the conversation is fixed on, e.g. the project while its settings are edited. */
  target?: FocusTarget
  onUpdated?: ResearchUpdatedHandler
  [option: string]: unknown
}

interface ResearchDialogState {
  projectId: string | null
  open: boolean
  options: ResearchDialogOptions
  updatedHandler: ResearchUpdatedHandler | null
  dialogInstance: number
  persistedSessionId: string | null
}

function stateKey(projectId: string | null): string {
  return projectId ? `project:${projectId}` : 'global'
}

function dialogStates() {
  return sharedState<Record<string, ResearchDialogState>>('research-dialogs', () => ({}))
}

function stateOf(projectId: string | null): ResearchDialogState {
  const states = dialogStates().value
  const key = stateKey(projectId)
  states[key] ??= { projectId, open: false, options: {}, updatedHandler: null, dialogInstance: 0, persistedSessionId: null }
  return states[key]!
}

function sessionOf(options: ResearchDialogOptions): string | null {
  return typeof options.sessionId === 'string' && options.sessionId ? options.sessionId : null
}

export function useResearchDialogController(projectIdSource?: MaybeRefOrGetter<string | null | undefined>) {
  const navigation = useNavigationStore()
  const projects = useProjectsStore()
  const projectId = computed(() => (projectIdSource === undefined ? navigation.currentProject : toValue(projectIdSource)) || null)
  const state = computed(() => stateOf(projectId.value))

  function store(target: ResearchDialogState): void {
    writeResearchDialog(target.projectId, target.open, target.persistedSessionId)
  }

  function openOn(target: ResearchDialogState, options: ResearchDialogOptions): void {
    const { onUpdated, ...rest } = options
    target.options = rest
    target.updatedHandler = onUpdated ? markRaw(onUpdated) : null
    target.persistedSessionId = sessionOf(rest)
    target.dialogInstance += 1
    target.open = true
    store(target)
  }

  function openResearch(options: ResearchDialogOptions = {}): void {
    const target = state.value
    if (target.open) {
      target.open = false
      store(target)
    }
    openOn(target, options)
  }

  function anyOpen(): boolean {
    return Object.values(dialogStates().value).some(candidate => candidate.open)
  }

  function restoreResearch(project?: Project | null): void {
    const id = project?.id ?? projectId.value
    const target = stateOf(id)
    if (target.open) {
      if (project) target.options = { ...target.options, project }
      return
    }
    if (anyOpen()) return
    const stored = readResearchDialog(id)
    if (stored?.open) openOn(target, { project: project ?? null, sessionId: stored.sessionId ?? null, mode: 'consultant' })
  }

  function handleSessionChange(sessionId: string | null): void {
    const target = state.value
    target.persistedSessionId = sessionId || null
    if (target.open) store(target)
  }

  function closeResearch(): void {
    const target = state.value
    target.open = false
    store(target)
  }

  function handleUpdated(value: unknown): void {
    state.value.updatedHandler?.(value)
  }

  function handleProjectCreated(project: Project, sessionId: string | null): void {
    closeResearch()
    openOn(stateOf(project.id), { project, sessionId, mode: 'consultant' })
    navigation.setProjectContext(project.id)
    projects.recordProject(project)
    void navigateTo(workspacePaths.placePath(project.id, 'ideas'))
  }

  const open = computed({
    get: () => state.value.open,
    set: (value: boolean) => {
      if (value) openResearch(state.value.options)
      else closeResearch()
    },
  })

  const dialogProps = computed(() => ({ ...state.value.options, projectId: projectId.value }))
  const dialogInstance = computed(() => state.value.dialogInstance)
  const sessionId = computed(() => state.value.persistedSessionId)

  return {
    open, dialogProps, dialogInstance, sessionId,
    openResearch, restoreResearch, handleSessionChange, closeResearch, handleUpdated, handleProjectCreated,
  }
}

/** Opens and closes a project's conversation dialog from anywhere on its pages. */
export function useResearchDialogOpener(projectIdSource?: MaybeRefOrGetter<string | null | undefined>) {
  const controller = useResearchDialogController(projectIdSource)
  const projects = useProjectsStore()
  const navigation = useNavigationStore()

  /** Opens the dialog on a thread (a new one without `sessionId`), fixed on `target` when one is given. */
  function open(sessionId?: string | null, question?: string, actionMode?: string, target?: FocusTarget): void {
    const id = (projectIdSource === undefined ? navigation.currentProject : toValue(projectIdSource)) || null
    const project = id ? projects.projects.find(candidate => candidate.id === id) ?? null : null
    controller.openResearch({
      project, sessionId: sessionId ?? null, mode: 'consultant',
      ...(question ? { initialQuestion: question } : {}),
      ...(actionMode ? { initialActionMode: actionMode } : {}),
      ...(target ? { target } : {}),
    })
  }

  const openSessionId = computed(() => (controller.open.value ? controller.sessionId.value : null))
  return { open, close: controller.closeResearch, openSessionId }
}
