import { getCurrentScope, onScopeDispose, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useProjectRoadmapsStore } from '../../stores/project-roadmaps'

/** The roadmap runs of a project, held while the caller lives and following its project. */
export function useProjectRoadmaps(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const store = useProjectRoadmapsStore()
  let release: (() => void) | null = null
  watch(() => toValue(projectId) || null, (id) => {
    if (!id) return
    if (release) store.follow(id)
    else release = store.acquire(id)
  }, { immediate: true })
  if (getCurrentScope()) onScopeDispose(() => release?.())
  return store
}
