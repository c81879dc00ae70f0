import { computed, getCurrentScope, onScopeDispose, ref, shallowRef, watch, type Ref } from 'vue'
import { useKnowledgeStore } from '../stores/knowledge'
import { noteTitles } from '../utils/notes/links'
import type { Note } from '../utils/notes/types'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { useServiceEventStream } from './useServiceEventStream'

export const projectNotesReloadDelayMs = 400

/** Every note of one project, kept current: reloaded once, 400 ms after the last note event. */
export function useProjectNotes(projectId: Ref<string | null | undefined>, archived: Ref<boolean> = ref(false)) {
  const knowledge = useKnowledgeStore()
  // Replaced whole on every read: thousands of notes are not made deeply reactive.
  const notes = shallowRef<Note[]>([])
  const status = ref<'loading' | 'ready' | 'failed'>('loading')
  const loadError = ref<unknown>(null)
  const titles = computed(() => noteTitles(notes.value))
  let generation = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  // The running read: a newer one, or the end of the scope, stops it instead of letting its
  // remaining pages compete with the reads that count.
  let reading: AbortController | undefined

  function stopReading(): void {
    generation += 1
    reading?.abort()
    reading = undefined
  }

  async function load(): Promise<void> {
    stopReading()
    const id = projectId.value
    if (!id) return
    const current = generation
    const controller = new AbortController()
    reading = controller
    if (status.value !== 'ready') status.value = 'loading'
    try {
      const answer = await knowledge.fetchAllEntries(id, !archived.value, {}, controller.signal)
      if (current !== generation) return
      reading = undefined
      notes.value = answer
      status.value = 'ready'
    } catch (error) {
      if (current !== generation) return
      reading = undefined
      loadError.value = error
      status.value = 'failed'
      reportUiDiagnostic('browser', error, { operation: 'project_notes_load' })
    }
  }

  watch([() => projectId.value, () => archived.value], () => {
    status.value = 'loading'
    notes.value = []
    void load()
  }, { immediate: true })

  function onNoteEvent(event: { data?: unknown }): void {
    const eventProject = (event.data as { projectId?: unknown } | null)?.projectId
    if (eventProject && eventProject !== projectId.value) return
    clearTimeout(timer)
    timer = setTimeout(() => void load(), projectNotesReloadDelayMs)
  }

  const channel = useServiceEventStream()
  const removers = (['knowledge:created', 'knowledge:updated', 'knowledge:deleted'] as const).map(type => channel.onEvent(type, onNoteEvent))
  if (getCurrentScope()) {
    onScopeDispose(() => {
      clearTimeout(timer)
      stopReading()
      // Whatever still holds this composable after its scope (a computed linked to a shared
      // store, say) no longer holds the notes with it.
      notes.value = []
      removers.forEach(remove => remove())
    })
  }

  return { notes, status, loadError, titles, load }
}
