import { shallowRef, toValue, type MaybeRefOrGetter } from 'vue'
import { isRecord } from '../../utils/research/types'

// What `thread:open` asks of the current thread: a note's page or one of its files in the viewer.

export interface NoteFileTarget {
  noteId: string
  fileName: string
  contentType: string | null
}

export interface NoteOpenerOptions {
  projectId: MaybeRefOrGetter<string | null | undefined>
  sessionId: MaybeRefOrGetter<string | null | undefined>
  onEvent(handler: (data: unknown) => void): void
  navigate?(path: string): unknown
}

const text = (value: unknown) => (typeof value === 'string' && value ? value : null)

export function useConversationNoteOpener(options: NoteOpenerOptions) {
  const target = shallowRef<NoteFileTarget | null>(null)

  options.onEvent((data) => {
    if (!isRecord(data) || !isRecord(data.target) || data.sessionId !== toValue(options.sessionId)) return
    const opened = data.target
    const noteId = text(opened.noteId)
    const project = toValue(options.projectId) || text(data.projectId)
    if (opened.type === 'note' && noteId && project) {
      void (options.navigate ?? navigateTo)(`/v2/projects/${encodeURIComponent(project)}/notes/${encodeURIComponent(noteId)}`)
    } else if (opened.type === 'note-file' && noteId && text(opened.fileName)) {
      target.value = { noteId, fileName: text(opened.fileName)!, contentType: text(opened.contentType) }
    }
  })

  return { target }
}
