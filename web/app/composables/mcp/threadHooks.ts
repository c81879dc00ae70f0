import { inject, type InjectionKey } from 'vue'

// What a thread lends the MCP views and artifacts shown in it: its composer and its pace.
export interface ThreadArtifactHooks {
  /** Puts a text into the thread's composer; false when the thread has none. */
  compose: (text: string) => boolean
  mode: () => string
}

export const threadArtifactHooksKey: InjectionKey<ThreadArtifactHooks> = Symbol('thread artifact hooks')

export function useThreadArtifactHooks(): ThreadArtifactHooks | undefined {
  return inject(threadArtifactHooksKey, undefined)
}
