import { toValue, watch, type MaybeRefOrGetter } from 'vue'
import type { BackgroundActivityContext } from '../../utils/activity/background-context'
import { ResearchContextChangedError, isResearchContextChangedError, researchFailures, researchStatusSentences } from '../../utils/research/errors'
import { isRecord, type ResearchImagePreview, type ResearchMessage } from '../../utils/research/types'
import { focusFromMetadata } from '../../utils/research/focus'
import { StaleServiceProfileResponseError, apiErrorText } from '../../utils/service-errors'
import { followBackgroundActivity } from '../../stores/background-activity'
import type { ResearchChatBody, ResearchSession, useProjectsStore } from '../../stores/projects'
import type { ResearchEffort, ResearchPanelState } from './useResearchPanelState'
import type { useResearchContext } from './useResearchContext'
import type { useResearchConversation } from './useResearchConversation'
import type { useResearchEventHistory } from './useResearchEventHistory'
import type { useResearchRunStatusCache } from './useResearchRunStatusCache'

// Opening a thread in the panel and sending to its agent.

export const defaultThreadTitle = 'Project Research Consultant'

/** An image ready to send: what the service receives, and the preview the conversation shows meanwhile. */
export interface PreparedResearchImage {
  payload: Record<string, unknown>
  preview: ResearchImagePreview
}

/** What the page hosting the panel shows, sent along with every message. */
export type ResearchHostContext = Partial<Record<
  'currentSpecifications' | 'currentSpecification' | 'currentMilestones' | 'currentMilestone' | 'currentTasks' | 'currentTask' | 'currentInsight',
  unknown
>>

export interface ResearchSessionOptions {
  state: ResearchPanelState
  projectId: MaybeRefOrGetter<string | null | undefined>
  project: MaybeRefOrGetter<Record<string, unknown> | null | undefined>
  requestedSessionId: MaybeRefOrGetter<string | null | undefined>
  open: MaybeRefOrGetter<boolean>
  fixedTarget?: MaybeRefOrGetter<unknown>
  hostContext?: MaybeRefOrGetter<ResearchHostContext | undefined>
  initialQuestion?: MaybeRefOrGetter<string | null | undefined>
  takeInitialImages?(): PreparedResearchImage[]
  conversation: ReturnType<typeof useResearchConversation>
  eventHistory: ReturnType<typeof useResearchEventHistory>
  context: ReturnType<typeof useResearchContext>
  cache: ReturnType<typeof useResearchRunStatusCache>
  restoreResearchRunStatus(): void
  store: Pick<ReturnType<typeof useProjectsStore>, 'getResearchSession' | 'researchChat' | 'createResearchSession' | 'createDraftResearchSession'>
  onToolCalls?(sessionId: string, calls: unknown[]): void
  scrollToEnd?(): void
  /** The thread's pace: restored from an opened thread, reset for a new one. */
  pace?: PaceControl
}

export interface PaceControl {
  restore(threadId: string, mode: unknown): void
  resetForNewThread(): void
}

const listFields = ['capabilities', 'technologies', 'domains', 'features'] as const
const textFields = ['id', 'name', 'description', 'purpose', 'directory', 'container', 'gitUrl', 'ownerId'] as const
const efforts: readonly ResearchEffort[] = ['low', 'medium', 'high']

function emptyProjectContext(): Record<string, unknown> {
  const now = new Date().toISOString()
  const context: Record<string, unknown> = { createdAt: now, updatedAt: now }
  for (const field of textFields) context[field] = ''
  for (const field of listFields) context[field] = []
  return context
}

function copyOfProject(project: Record<string, unknown>): Record<string, unknown> {
  const copy = { ...project }
  for (const field of listFields) if (Array.isArray(project[field])) copy[field] = [...(project[field] as unknown[])]
  return copy
}

function isSilentFailure(error: unknown): boolean {
  return isResearchContextChangedError(error) || error instanceof StaleServiceProfileResponseError
}

function sameBackgroundContext(a: BackgroundActivityContext, b: BackgroundActivityContext | null): boolean {
  return !!b && a.profileId === b.profileId && (a.teamId || null) === (b.teamId || null) && a.projectId === b.projectId
    && (a.sessionId || null) === (b.sessionId || null)
}

export function useResearchSession(options: ResearchSessionOptions) {
  const { state, conversation, eventHistory, context, cache } = options
  let sessionLoadRunning = false
  let loadWanted = false
  let stopFollowing: (() => void) | undefined

  const projectId = () => toValue(options.projectId) || null
  const scrollToEnd = () => options.scrollToEnd?.()

  function projectContext(): Record<string, unknown> {
    if (state.projectContext.value) return state.projectContext.value
    const project = toValue(options.project)
    state.projectContext.value = project ? copyOfProject(project) : emptyProjectContext()
    return state.projectContext.value
  }

  function sendBody(text: string, lastMessageId: string | null, regenerate: boolean, editMessageId: string | undefined,
    images: PreparedResearchImage[], plainNewMessage: boolean): ResearchChatBody {
    const { id: _id, ...currentProject } = projectContext()
    const body: ResearchChatBody = {
      mode: 'consultant',
      actionMode: state.actionMode.value,
      effort: state.effort.value,
      userMessage: text,
      directory: currentProject.directory ?? '',
      gitUrl: currentProject.gitUrl ?? '',
      currentProject,
      ...toValue(options.hostContext),
    }
    if (state.target.value) body.target = state.target.value
    if (plainNewMessage && state.aboutDecision.value) body.aboutDecision = state.aboutDecision.value
    if (state.sessionId.value) body.sessionId = state.sessionId.value
    if (images.length > 0) body.images = images.map(image => image.payload)
    if (lastMessageId) body.lastMessageId = lastMessageId
    if (regenerate) body.regenerate = true
    if (editMessageId) body.editMessageId = editMessageId
    return body
  }

  function localMessage(text: string, images: PreparedResearchImage[]): ResearchMessage {
    const message: ResearchMessage = { role: 'user', content: text, timestamp: new Date().toISOString() }
    if (images.length > 0) message.images = images.map(image => image.preview)
    return message
  }

  async function generateResponse(
    text: string, addUserMessage = true, regenerate = false, editMessageId?: string, images: PreparedResearchImage[] = [],
  ): Promise<void> {
    const trimmed = text.trim()
    if (!trimmed && images.length === 0) return
    const runWasActive = state.researchRunActive.value
    const sentFrom = context.placeKey()
    const sentCache = cache.ofCurrentThread()
    let accepted = false
    try {
      let lastMessageId: string | null = null
      if (!runWasActive) {
        conversation.streamedAssistant.value = null
        state.activeResearchRunId.value = null
        state.researchRunActive.value = true
        state.loading.value = true
        state.followUpAwaitingPickup.value = false
        state.cachedRunRestored.value = false
        state.stopRequested.value = false
        state.agentStatusMessage.value = researchStatusSentences.starting
        state.retryAction.value = () => retryResearchResponse(trimmed)
        cache.save(state.agentStatusMessage.value)
        lastMessageId = await conversation.ensureLastAssistantMessageId()
      }
      const local = addUserMessage ? localMessage(trimmed, images) : undefined
      if (local) {
        conversation.addLocalMessage(local)
        scrollToEnd()
      }
      state.pendingSend.value = !state.sessionId.value
      const plainNewMessage = addUserMessage && !regenerate && !editMessageId
      const body = sendBody(trimmed, lastMessageId, regenerate, editMessageId, images, plainNewMessage)
      if (body.aboutDecision) state.aboutDecision.value = null
      const answer = await options.store.researchChat(projectId(), body)
      if (answer?.accepted !== true) throw new Error(researchFailures.notAccepted)
      accepted = true
      if (context.placeKey() !== sentFrom) return
      if (state.stopRequested.value) return
      if (answer.activeRunInputAccepted) state.followUpAwaitingPickup.value = true
      const answeredId = typeof answer.sessionId === 'string' && answer.sessionId ? answer.sessionId : null
      if (answeredId && answeredId !== state.sessionId.value) {
        const wasNew = !state.sessionId.value
        state.sessionId.value = answeredId
        if (wasNew && local) conversation.addLocalMessage(local)
        await Promise.allSettled([conversation.loadSnapshot(answeredId), eventHistory.loadSnapshot(answeredId)])
      }
    } catch (error) {
      if (!accepted && !runWasActive) {
        conversation.streamedAssistant.value = null
        state.activeResearchRunId.value = null
        state.cachedRunRestored.value = false
        sentCache.clear()
        state.researchRunActive.value = false
        state.loading.value = false
        state.stopRequested.value = false
      }
      throw error
    } finally {
      state.pendingSend.value = false
    }
  }

  function retryResearchResponse(text: string): Promise<void> {
    return generateResponse(text, false)
  }

  function applySession(sessionId: string, session: ResearchSession): void {
    state.title.value = typeof session.title === 'string' ? session.title : ''
    const metadata = isRecord(session.metadata) ? session.metadata : {}
    options.pace?.restore(sessionId, metadata.actionMode)
    state.effort.value = efforts.includes(metadata.effort as ResearchEffort) ? metadata.effort as ResearchEffort : 'medium'
    const focus = focusFromMetadata(metadata)
    if (focus?.kind === 'task' && typeof focus.id === 'string') state.restoredTaskId.value = focus.id
    if (focus && !toValue(options.fixedTarget)) state.target.value = focus
    const gathered = metadata.researchContext
    const panelProject = projectId()
    if (isRecord(gathered) && (!panelProject || !gathered.id || gathered.id === panelProject)) {
      state.projectContext.value = { ...projectContext(), ...gathered }
    }
  }

  function hasStoredUserText(text: string): boolean {
    return conversation.messages.value.some(message => message.role === 'user' && message.content === text)
  }

  async function loadResearchSession(): Promise<void> {
    if (sessionLoadRunning) {
      loadWanted = true
      return
    }
    const sessionId = toValue(options.requestedSessionId) || state.sessionId.value
    if (sessionId && sessionId !== state.sessionId.value) state.sessionId.value = sessionId
    if (sessionId && context.activeResearchSessionContext.value?.sessionId !== sessionId) {
      loadWanted = true
      return
    }
    sessionLoadRunning = true
    let sent = false
    state.sessionLoading.value = true
    state.error.value = null
    try {
      state.sessionId.value = sessionId || null
      conversation.resetMessages()
      if (sessionId) {
        options.restoreResearchRunStatus()
        const session = await options.store.getResearchSession(sessionId)
        if (state.sessionId.value !== sessionId) return
        applySession(sessionId, session)
        await Promise.all([conversation.loadSnapshot(sessionId), eventHistory.loadSnapshot(sessionId)])
        if (state.sessionId.value !== sessionId) return
        scrollToEnd()
      } else {
        options.pace?.resetForNewThread()
      }
      scrollToEnd()
      const question = (toValue(options.initialQuestion) ?? '').trim()
      const images = options.takeInitialImages?.() ?? []
      if (images.length > 0 || (question && !hasStoredUserText(question))) {
        sent = true
        await generateResponse(question, true, false, undefined, images)
      }
    } catch (error) {
      if (!isSilentFailure(error)) {
        state.showError(apiErrorText(error, researchFailures.open))
        state.retryAction.value = () => loadResearchSession()
      }
    } finally {
      if (!sent && !state.researchRunActive.value) state.loading.value = false
      state.sessionLoading.value = false
      sessionLoadRunning = false
      if (loadWanted) {
        loadWanted = false
        void loadResearchSession()
      }
    }
  }

  async function refreshInBackground(followed: BackgroundActivityContext): Promise<boolean> {
    const sessionId = state.sessionId.value
    if (!sessionId || !sameBackgroundContext(followed, context.activeResearchContext.value)) return false
    try {
      const [, , calls] = await Promise.all([
        conversation.loadSnapshot(sessionId),
        eventHistory.loadSnapshot(sessionId),
        context.getResearchToolCalls(sessionId),
      ])
      if (!sameBackgroundContext(followed, context.activeResearchContext.value)) return false
      options.onToolCalls?.(sessionId, calls)
      return true
    } catch {
      return false
    }
  }

  watch(context.activeResearchSessionContext, () => {
    stopFollowing?.()
    stopFollowing = undefined
    if (sessionLoadRunning) loadWanted = true
    const followed = context.activeResearchContext.value
    if (followed) stopFollowing = followBackgroundActivity(followed, refreshInBackground)
    if (loadWanted && toValue(options.open) && !sessionLoadRunning) {
      loadWanted = false
      void loadResearchSession()
    }
  }, { flush: 'sync', immediate: true })

  async function ensureResearchSessionForVoice(): Promise<string> {
    if (state.sessionId.value) return state.sessionId.value
    const requestedFrom = context.placeKey()
    const metadata = { target: state.target.value, researchContext: projectContext(), actionMode: state.actionMode.value }
    const project = projectId()
    const session = project
      ? await options.store.createResearchSession(project, metadata)
      : await options.store.createDraftResearchSession(metadata)
    // The user opened another thread meanwhile: the new one stays on the service, unshown.
    if (context.placeKey() !== requestedFrom) {
      throw new ResearchContextChangedError('Research context changed while the thread was being created')
    }
    state.sessionId.value = session.id
    state.title.value = (typeof session.title === 'string' && session.title) || defaultThreadTitle
    await loadResearchSession()
    return session.id
  }

  function stopFollowingBackground(): void {
    stopFollowing?.()
    stopFollowing = undefined
  }

  return { loadResearchSession, generateResponse, retryResearchResponse, ensureResearchSessionForVoice, stopFollowingBackground }
}
