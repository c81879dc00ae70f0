import { fieldDisplay, kindLabelOf, noteFieldsOf, noteKindOf } from './fields'
import { stripNoteLinks } from './note-links'
import type { NoteGroup } from './note-rows'
import type { Note, NoteKind, Translate } from './types'

// How the Ideas place searches, sorts and groups a project's notes.

const titleOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })

/** The title, the text with its note links as their labels, and every field value as shown, in lower case. */
export function noteSearchText(note: Note, kinds: NoteKind[], titles: Record<string, string>, t: Translate): string {
  const kind = kinds.find(each => each.name === noteKindOf(note))
  const values = Object.entries(noteFieldsOf(note)).map(([key, value]) => fieldDisplay(kind?.fields.find(field => field.key === key) ?? null, value, titles, t))
  return [note.title, stripNoteLinks(note.content ?? ''), ...values].join('\n').toLowerCase()
}

export interface NoteFilterOptions {
  query: string
  kind?: string | null
  kinds: NoteKind[]
  titles: Record<string, string>
  needsChecking?: boolean
}

/** The notes of the kind (when given), needing a check (when asked), whose search text holds every term of the query. */
export function filterNotes(notes: Note[], options: NoteFilterOptions, t: Translate): Note[] {
  const terms = options.query.toLowerCase().split(/\s+/).filter(Boolean)
  return notes.filter((note) => {
    if (options.kind && noteKindOf(note) !== options.kind) return false
    if (options.needsChecking && note.status !== 'to_check') return false
    if (!terms.length) return true
    const text = noteSearchText(note, options.kinds, options.titles, t)
    return terms.every(term => text.includes(term))
  })
}

export type NoteSort = 'title' | 'newest'

export function sortNotes(notes: Note[], sort: NoteSort): Note[] {
  if (sort === 'title') return [...notes].sort((a, b) => titleOrder.compare(a.title, b.title))
  return [...notes].sort((a, b) => String(b.updatedAt ?? '').localeCompare(String(a.updatedAt ?? '')))
}

/** Groups by kind, in the order of the project's kinds (unknown kinds after them, by name). */
export function groupByKind(notes: Note[], kinds: NoteKind[]): NoteGroup[] {
  const groups = new Map<string, Note[]>()
  for (const note of notes) groups.set(noteKindOf(note), [...(groups.get(noteKindOf(note)) ?? []), note])
  const position = (name: string) => {
    const index = kinds.findIndex(kind => kind.name === name)
    return index < 0 ? kinds.length : index
  }
  return [...groups.entries()]
    .sort(([a], [b]) => position(a) - position(b) || a.localeCompare(b))
    .map(([kind, members]) => ({ kind, label: kindLabelOf(kinds, kind), notes: members }))
}

/** The notes that are not themes, under each theme (by title), a note in two themes in both; then those in none. */
export function groupByTheme(notes: Note[], themes: Note[], members: Record<string, string[]>, noTheme: string): NoteGroup[] {
  const listed = notes.filter(note => noteKindOf(note) !== 'theme')
  const groups: NoteGroup[] = [...themes].sort((a, b) => titleOrder.compare(a.title, b.title)).map((theme) => {
    const inTheme = new Set(members[theme.id] ?? [])
    return { kind: `theme:${theme.id}`, label: theme.title, notes: listed.filter(note => inTheme.has(note.id)), themeId: theme.id }
  })
  const grouped = new Set(Object.values(members).flat())
  const loose = listed.filter(note => !grouped.has(note.id))
  return loose.length ? [...groups, { kind: 'theme:none', label: noTheme, notes: loose }] : groups
}

export function countByKind(notes: Note[]): Record<string, number> {
  const counts: Record<string, number> = {}
  for (const note of notes) counts[noteKindOf(note)] = (counts[noteKindOf(note)] ?? 0) + 1
  return counts
}

/** The first non-empty line, trimmed; past 200 characters cut at the last space within 199 (at 100 when that space comes earlier), and "…". */
export function noteTitleFromText(text: string): string {
  const line = text.split(/\r?\n/).map(each => each.trim()).find(Boolean) ?? text.trim()
  if (line.length <= 200) return line
  const head = line.slice(0, 199)
  const space = head.lastIndexOf(' ')
  return `${space < 100 ? line.slice(0, 100) : head.slice(0, space)}…`
}
