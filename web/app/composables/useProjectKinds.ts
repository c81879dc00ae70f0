import { computed, ref, watch, type Ref } from 'vue'
import { useNoteKindsStore } from '../stores/note-kinds'
import type { NoteKind } from '../utils/notes/types'

/** The kinds of a project, listened to and loaded on entry and whenever the project changes. */
export function useProjectKinds(projectId: Ref<string>) {
  const store = useNoteKindsStore()
  const status = ref<'loading' | 'ready' | 'failed'>('loading')
  const error = ref<unknown>(null)
  const kinds = computed<NoteKind[]>(() => store.kindsFor(projectId.value))

  async function load(): Promise<void> {
    status.value = 'loading'
    try {
      await store.load(projectId.value)
      status.value = 'ready'
    } catch (failure) {
      error.value = failure
      status.value = 'failed'
    }
  }

  watch(projectId, () => {
    store.listen()
    void load()
  }, { immediate: true })

  return { kinds, status, error, load, store }
}
