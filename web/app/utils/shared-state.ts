import { defineStore, getActivePinia } from 'pinia'
import { ref, toRef, type Ref } from 'vue'

// Keyed values shared by everything in one window. They live in the running application's store
// container, so every application (and every test that creates one) starts from the initial values.
const useSharedStateStore = defineStore('shared-state', () => ({ entries: ref<Record<string, unknown>>({}) }))

/** True while a running application holds the shared values. */
export function hasSharedState(): boolean {
  return getActivePinia() !== undefined
}

/** The shared value under `key`, created with `initial()` by its first reader. */
export function sharedState<T>(key: string, initial: () => T): Ref<T> {
  const { entries } = useSharedStateStore()
  if (!(key in entries)) entries[key] = initial()
  return toRef(entries, key) as Ref<T>
}
