import { compareFieldValues, isEmptyFieldValue, noteFieldsOf } from './fields'
import type { Note } from './types'

// The order of a timeline: the notes with a date or year by it, ties newest first, then the notes without one.

const newestFirst = (a: Note, b: Note) => (b.updatedAt ?? '').localeCompare(a.updatedAt ?? '')

export function timelineRows(notes: Note[], key: string): { dated: Note[], undated: Note[] } {
  const valueOf = (note: Note) => noteFieldsOf(note)[key]
  const dated = notes.filter(note => !isEmptyFieldValue(valueOf(note)))
  const undated = notes.filter(note => isEmptyFieldValue(valueOf(note)))
  return {
    dated: dated.sort((a, b) => compareFieldValues(valueOf(a), valueOf(b), 1) || newestFirst(a, b)),
    undated: undated.sort(newestFirst),
  }
}
