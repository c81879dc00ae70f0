import { noteFieldsOf } from './fields'
import type { Note } from './types'

// The groups of a grouped view: one per parent note in title order, then the notes that name no known parent.

export interface OutlineGroup {
  /** The parent note, or null for the notes that name none of them. */
  parent: Note | null
  notes: Note[]
}

const titleOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })

function namedParent(note: Note, key: string): string | null {
  const value = noteFieldsOf(note)[key]
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' && first ? first : null
}

export function outlineGroups(notes: Note[], parents: Note[], key: string): OutlineGroup[] {
  const groups = [...parents].sort((a, b) => titleOrder.compare(a.title, b.title)).map(parent => ({ parent, notes: [] as Note[] }))
  const byId = new Map(groups.map(group => [group.parent.id, group]))
  const orphans: Note[] = []
  for (const note of notes) {
    const parent = namedParent(note, key)
    const group = parent ? byId.get(parent) : undefined
    if (group) group.notes.push(note)
    else orphans.push(note)
  }
  return orphans.length ? [...groups, { parent: null, notes: orphans }] : groups
}
