import { ref, watch, type Ref } from 'vue'
import { fetchNoteAttachment } from '../utils/research/note-attachments'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

// Object URLs of note pictures, shared by the whole page: each file is fetched once. A failed load
// leaves the cache, so a later use tries again.
const cache = new Map<string, Promise<string>>()

function cacheKey(noteId: string, fileName: string): string {
  return `${noteId}\u0000${fileName}`
}

export function noteFileUrl(noteId: string, fileName: string, contentType = 'image/png'): Promise<string> {
  const key = cacheKey(noteId, fileName)
  let load = cache.get(key)
  if (!load) {
    load = fetchNoteAttachment(noteId, fileName, contentType).then(blob => URL.createObjectURL(blob))
    load.catch((error) => {
      cache.delete(key)
      reportUiDiagnostic('browser', error, { operation: 'note_cover_read' })
    })
    cache.set(key, load)
  }
  return load
}

/** The object URL of a note's picture, or null while loading and when it cannot be read. */
export function useNoteFileUrl(noteId: Ref<string | null | undefined>, fileName: Ref<string | null | undefined>, contentType?: Ref<string | undefined>) {
  const url = ref<string | null>(null)
  watch([() => noteId.value, () => fileName.value], ([id, name]) => {
    url.value = null
    if (!id || !name) return
    noteFileUrl(id, name, contentType?.value).then((loaded) => {
      if (noteId.value === id && fileName.value === name) url.value = loaded
    }, () => {})
  }, { immediate: true })
  return url
}
