import { workspacePaths } from '../workspace-paths'
import { kindPlaceOf, noteKindOf } from './fields'
import type { Note, NoteKind, Translate } from './types'

// What the kinds page lists and says about each kind.

export function kindsMatching(kinds: NoteKind[], search: string): NoteKind[] {
  const text = search.trim().toLowerCase()
  if (!text) return kinds
  return kinds.filter(kind => [kind.label, kind.name, kind.description ?? ''].join(' ').toLowerCase().includes(text))
}

export function noteCountsByKind(notes: Note[]): Record<string, number> {
  const counts: Record<string, number> = {}
  for (const note of notes) {
    if (note.isActive === false) continue
    const kind = noteKindOf(note)
    counts[kind] = (counts[kind] ?? 0) + 1
  }
  return counts
}

export function kindPlaceLabel(place: string, t: Translate): string {
  return t(`notes.kinds.places.${place}`)
}

export function kindRowSummary(kind: NoteKind, notes: number, t: Translate): string {
  const place = kindPlaceOf(kind)
  return [
    kind.description ?? '',
    t('notes.kinds.fieldCount', kind.fields.length),
    t('notes.kinds.noteCount', notes),
    place === 'ideas' ? '' : kindPlaceLabel(place, t).toLowerCase(),
  ].filter(Boolean).join(' · ')
}

/** Where "Open its notes" goes: Ideas filtered to the kind, or the kind's own page. */
export function kindNotesPath(projectId: string, kind: NoteKind): string {
  if (kindPlaceOf(kind) === 'ideas') return `${workspacePaths.placePath(projectId, 'ideas')}?kind=${encodeURIComponent(kind.name)}`
  return workspacePaths.kindPath(projectId, kind.name)
}
