import { computed, ref } from 'vue'
import { withoutEmptyFields } from '../utils/notes/fields'
import type { FieldValue, Note } from '../utils/notes/types'

export interface NoteFormState {
  title: string
  kind: string
  fields: Record<string, FieldValue>
  content: string
}

export function formOfNote(note: Note | null, kind: string): NoteFormState {
  return {
    title: note?.title ?? '',
    kind: note ? (note.kind || note.category || 'note') : kind,
    fields: { ...(note?.fields ?? {}) },
    content: note?.content ?? '',
  }
}

/** Whether a form differs from its stored note; a new note is changed once it has a title. */
export function formChanged(form: NoteFormState, stored: Note | null): boolean {
  if (!stored) return form.title.trim() !== ''
  const before = formOfNote(stored, '')
  return form.title !== before.title || form.kind !== before.kind || form.content !== before.content
    || JSON.stringify(withoutEmptyFields(form.fields)) !== JSON.stringify(withoutEmptyFields(before.fields))
}

/** The body a save sends. */
export function saveBody(form: NoteFormState) {
  return { title: form.title.trim(), kind: form.kind, fields: withoutEmptyFields(form.fields), content: form.content }
}

/** The editable form of one note, against the stored note it came from. */
export function useNoteForm() {
  const stored = ref<Note | null>(null)
  const form = ref<NoteFormState>(formOfNote(null, 'note'))
  const changed = computed(() => formChanged(form.value, stored.value))

  function reset(note: Note | null, kind = 'note') {
    stored.value = note
    form.value = formOfNote(note, kind)
  }

  return { stored, form, changed, reset }
}
