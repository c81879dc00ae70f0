import type { ResearchSession } from '../stores/projects'
import { focusFromMetadata } from './research/focus'

/** The newest of the threads (listed newest first) that are about the given target, if any. */
export function threadAbout(sessions: ResearchSession[], kind: string, id: string): ResearchSession | null {
  return sessions.find((session) => {
    const focus = focusFromMetadata(session.metadata ?? {})
    return focus?.kind === kind && focus.id === id
  }) ?? null
}
