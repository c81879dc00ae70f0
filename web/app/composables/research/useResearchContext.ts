import { computed, toValue, type MaybeRefOrGetter } from 'vue'
import type { BackgroundActivityContext } from '../../utils/activity/background-context'
import { ResearchContextChangedError } from '../../utils/research/errors'
import type { ResearchEventPage, ResearchEventQuery, useProjectsStore } from '../../stores/projects'

// What an open thread belongs to (profile, team, project, thread), and loaders whose answers are
// refused when that changed while they ran.

export interface ResearchContextProfile {
  profileId: string
  activeTeamId?: string | null
}

export interface ResearchContext {
  profileId: string
  teamId?: string
  projectId?: string
  kind: 'research'
  sessionId: string
}

type ProjectsStore = ReturnType<typeof useProjectsStore>

export interface ResearchContextOptions {
  profile: MaybeRefOrGetter<ResearchContextProfile | null | undefined>
  sessionId: MaybeRefOrGetter<string | null | undefined>
  projectId: MaybeRefOrGetter<string | null | undefined>
  store: Pick<ProjectsStore, 'getResearchSessionMessages' | 'getResearchSessionEvents' | 'getResearchToolCalls'>
}

function sameContext(a: ResearchContext | null, b: ResearchContext | null): boolean {
  if (!a || !b) return false
  return a.profileId === b.profileId && a.teamId === b.teamId && a.projectId === b.projectId && a.sessionId === b.sessionId
}

export function useResearchContext(options: ResearchContextOptions) {
  const activeResearchSessionContext = computed<ResearchContext | null>(() => {
    const profile = toValue(options.profile)
    const sessionId = toValue(options.sessionId)
    if (!profile?.profileId || !sessionId) return null
    const context: ResearchContext = { profileId: profile.profileId, kind: 'research', sessionId }
    if (profile.activeTeamId) context.teamId = profile.activeTeamId
    const projectId = toValue(options.projectId)
    if (projectId) context.projectId = projectId
    return context
  })

  const activeResearchContext = computed<BackgroundActivityContext | null>(() => {
    const context = activeResearchSessionContext.value
    if (!context?.projectId) return null
    return { profileId: context.profileId, teamId: context.teamId ?? null, projectId: context.projectId, kind: 'research', sessionId: context.sessionId }
  })

  function isCurrentResearchContext(context: ResearchContext | null | undefined): boolean {
    return sameContext(context ?? null, activeResearchSessionContext.value)
  }

  /** Profile, team, project and thread the panel shows now, also before the thread has an id; an answer for another place is dropped. */
  function placeKey(): string {
    const profile = toValue(options.profile)
    return JSON.stringify([profile?.profileId ?? null, profile?.activeTeamId ?? null, toValue(options.projectId) || null, toValue(options.sessionId) || null])
  }

  async function guarded<T>(sessionId: string, load: () => Promise<T>, before: () => Error, after: () => Error): Promise<T> {
    const context = activeResearchSessionContext.value
    if (!context || context.sessionId !== sessionId) throw before()
    const result = await load()
    if (!sameContext(context, activeResearchSessionContext.value)) throw after()
    return result
  }

  function getResearchMessages(sessionId: string, offset = 0) {
    return guarded(
      sessionId,
      () => options.store.getResearchSessionMessages(sessionId, offset),
      () => new ResearchContextChangedError('Research context changed before messages could be loaded'),
      () => new ResearchContextChangedError('Research context changed while messages were loading'),
    )
  }

  function getResearchEvents(sessionId: string, query: ResearchEventQuery): Promise<ResearchEventPage> {
    return guarded(
      sessionId,
      () => options.store.getResearchSessionEvents(sessionId, query),
      () => new ResearchContextChangedError('Research context changed before events could be loaded'),
      () => new ResearchContextChangedError('Research context changed while events were loading'),
    )
  }

  function getResearchToolCalls(sessionId: string) {
    return guarded(
      sessionId,
      () => options.store.getResearchToolCalls(sessionId),
      () => new Error('Research context changed before pending calls could be loaded'),
      () => new Error('Research context changed while pending calls were loading'),
    )
  }

  return {
    activeResearchSessionContext, activeResearchContext, isCurrentResearchContext, placeKey,
    getResearchMessages, getResearchEvents, getResearchToolCalls,
  }
}
