import { getCurrentScope, onScopeDispose, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useDecisionsStore } from '../../stores/decisions'

/** Holds the decisions store while `condition` holds (always by default); answers the store. */
export function followDecisions(condition: MaybeRefOrGetter<boolean> = true) {
  const store = useDecisionsStore()
  let release: (() => void) | null = null
  watch(() => toValue(condition), (holds) => {
    if (holds && !release) release = store.acquire()
    if (!holds && release) {
      release()
      release = null
    }
  }, { immediate: true })
  if (getCurrentScope()) {
    onScopeDispose(() => {
      release?.()
      release = null
    })
  }
  return store
}
