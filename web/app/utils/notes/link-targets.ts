import { kindLabelOf, noteKindOf } from './fields'
import type { Note, NoteKind, Translate } from './types'

// What the "[[" menu offers: the project's other active notes, and its plan's targets and phases.

export interface NoteLinkTarget {
  type: 'note' | 'specification' | 'milestone' | 'task'
  id: string
  label: string
  description: string
}

export interface PlanRecord {
  id: string
  title?: string
  name?: string
}

export function noteLinkTargets(notes: Note[], noteId: string | null, kinds: NoteKind[], targets: PlanRecord[], phases: PlanRecord[], t: Translate): NoteLinkTarget[] {
  return [
    ...notes.filter(note => note.id !== noteId && note.isActive !== false).map(note => ({
      type: 'note' as const, id: note.id, label: note.title, description: kindLabelOf(kinds, noteKindOf(note)),
    })),
    ...targets.map(record => ({ type: 'specification' as const, id: record.id, label: record.title ?? record.name ?? record.id, description: t('notes.page.target') })),
    ...phases.map(record => ({ type: 'milestone' as const, id: record.id, label: record.title ?? record.name ?? record.id, description: t('notes.page.phase') })),
  ]
}
