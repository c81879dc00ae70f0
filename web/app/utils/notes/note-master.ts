import { noteFieldsOf } from './fields'
import { noteFieldSummary } from './note-rows'
import type { KindView, Note, NoteKind, NoteKindField, Translate } from './types'

// The rows of a master list: the notes that match the search, placed under the note their tree
// field names, and the pick moved by the arrow keys.

export interface MasterRow {
  note: Note
  depth: number
}

const titleOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })

/** The notes whose title and value summary hold every term of the search, ignoring case. */
export function masterMatches(notes: Note[], kind: NoteKind, search: string, titles: Record<string, string>, t: Translate): Note[] {
  const terms = search.toLowerCase().split(/\s+/).filter(Boolean)
  if (!terms.length) return notes
  return notes.filter((note) => {
    const text = `${note.title}\n${noteFieldSummary(kind, note, titles, t)}`.toLowerCase()
    return terms.every(term => text.includes(term))
  })
}

function parentOf(note: Note, treeField: string): string | null {
  const value = noteFieldsOf(note)[treeField]
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' && first !== note.id ? first : null
}

/** The notes in title order; with a tree field each under the note it names, depth first, and a cycle's notes as roots afterwards. */
export function noteTree(notes: Note[], treeField: string | null): MasterRow[] {
  const sorted = [...notes].sort((a, b) => titleOrder.compare(a.title, b.title))
  if (!treeField) return sorted.map(note => ({ note, depth: 0 }))
  const listed = new Set(sorted.map(note => note.id))
  const children = new Map<string, Note[]>()
  const roots: Note[] = []
  for (const note of sorted) {
    const parent = parentOf(note, treeField)
    if (parent && listed.has(parent)) children.set(parent, [...(children.get(parent) ?? []), note])
    else roots.push(note)
  }
  const rows: MasterRow[] = []
  const placed = new Set<string>()
  const place = (note: Note, depth: number) => {
    if (placed.has(note.id)) return
    placed.add(note.id)
    rows.push({ note, depth })
    for (const child of children.get(note.id) ?? []) place(child, depth + 1)
  }
  for (const root of roots) place(root, 0)
  for (const note of sorted) place(note, 0)
  return rows
}

/** The index the pick moves to, clamped to the ends; -1 when there is no row. */
export function movedPick(index: number, step: number, count: number): number {
  if (count === 0) return -1
  return Math.min(count - 1, Math.max(0, index + step))
}

/** The pick kept while its note is among the rows, else the first row's note (null without rows). */
export function keptPick(rows: MasterRow[], pickedId: string | null): string | null {
  if (pickedId && rows.some(row => row.note.id === pickedId)) return pickedId
  return rows[0]?.note.id ?? null
}

/** The first link field of a kind that links to the given kind. */
export function linkFieldTo(kind: NoteKind, target: string): NoteKindField | undefined {
  return kind.fields.find(field => field.type === 'link' && field.to === target)
}

/** The notes of the detail kind whose link field to the listed kind names the note (or holds it in a list). */
export function relatedNotes(detailKind: NoteKind, kindName: string, noteId: string, allNotes: Note[]): Note[] {
  const field = linkFieldTo(detailKind, kindName)
  if (!field) return []
  return allNotes.filter((note) => {
    if ((note.kind || note.category) !== detailKind.name) return false
    const value = noteFieldsOf(note)[field.key]
    return Array.isArray(value) ? value.includes(noteId) : value === noteId
  })
}

/** The table of related notes: the columns of the detail kind's default view (else all its fields), without the link field. */
export function relatedTableView(detailKind: NoteKind, kindName: string, defaultView: KindView | undefined): KindView {
  const link = linkFieldTo(detailKind, kindName)?.key
  const columns = (defaultView?.columns?.length ? defaultView.columns : detailKind.fields.map(field => field.key))
    .filter(key => key !== link)
  return { id: 'related', name: detailKind.label, mode: 'table', columns, pageSize: 0 }
}
