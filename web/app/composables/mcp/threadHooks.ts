import { inject, type InjectionKey } from 'vue'
import type { Artifact } from '~/utils/mcp/artifacts'

/** What an artifact's content readers give the thread when it is used in a message. */
export interface ArtifactContent {
  blob: () => Promise<Blob>
  text: () => Promise<string>
}

// What a thread lends the MCP views and artifacts shown in it: its composer, its pace and its
// artifact viewer.
export interface ThreadArtifactHooks {
  /** Puts a text into the thread's composer; false when the thread has none. */
  compose: (text: string) => boolean
  mode: () => string
  /** Shows an artifact in the thread's own viewer. */
  open?: (artifactId: string) => void
  /** Attaches an artifact to the next message. */
  useInMessage?: (artifact: Artifact, content: ArtifactContent) => Promise<void>
}

export const threadArtifactHooksKey: InjectionKey<ThreadArtifactHooks> = Symbol('thread artifact hooks')

export function useThreadArtifactHooks(): ThreadArtifactHooks | undefined {
  return inject(threadArtifactHooksKey, undefined)
}
