import { compareFieldValues, fieldDisplay, noteFieldsOf } from './fields'
import type { Note, NoteKindField, Translate } from './types'

// The rows of a kind's table: which notes pass the column filters, in which order, and which of
// them the current page holds.

export type TableSort = { column: string, direction: 1 | -1 }
/** The text or the picked value of each column's filter box, by column key ('title' for the title). */
export type TableFilters = Record<string, string>

export const tablePageSizes: number[] = [25, 50, 100, 0]

const titleOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })

function newestFirst(a: Note, b: Note): number {
  return (b.updatedAt ?? '').localeCompare(a.updatedAt ?? '')
}

function matchesFilter(note: Note, column: string, wanted: string, fields: NoteKindField[], titles: Record<string, string>, t: Translate): boolean {
  if (!wanted) return true
  if (column === 'title') return note.title.toLowerCase().includes(wanted.toLowerCase())
  const field = fields.find(each => each.key === column)
  if (!field) return true
  const value = noteFieldsOf(note)[column]
  // A choice column's filter is a pick of one value; every other column's a plain piece of text.
  if (field.type === 'choice') return (Array.isArray(value) ? value.map(String) : [String(value ?? '')]).includes(wanted)
  const needle = wanted.toLowerCase()
  return note.title.toLowerCase().includes(needle) || fieldDisplay(field, value, titles, t).toLowerCase().includes(needle)
}

/** The notes that match every non-empty filter. */
export function filterTableRows(notes: Note[], filters: TableFilters, fields: NoteKindField[], titles: Record<string, string>, t: Translate): Note[] {
  const active = Object.entries(filters).filter(([, wanted]) => wanted !== '')
  if (!active.length) return notes
  return notes.filter(note => active.every(([column, wanted]) => matchesFilter(note, column, wanted, fields, titles, t)))
}

/** The notes ordered by the sorted column and its direction; ties newest first. */
export function sortTableRows(notes: Note[], sort: TableSort): Note[] {
  const byColumn = sort.column === 'title'
    ? (a: Note, b: Note) => titleOrder.compare(a.title, b.title) * sort.direction
    : (a: Note, b: Note) => compareFieldValues(noteFieldsOf(a)[sort.column], noteFieldsOf(b)[sort.column], sort.direction)
  return [...notes].sort((a, b) => byColumn(a, b) || newestFirst(a, b))
}

/** The sort a header click gives: the sorted column turns round, another column sorts ascending. */
export function nextTableSort(current: TableSort, column: string): TableSort {
  return current.column === column ? { column, direction: current.direction === 1 ? -1 : 1 } : { column, direction: 1 }
}

export interface TablePage {
  page: number
  pages: number
  from: number
  to: number
  total: number
}

/** The page of `total` rows at `size` rows a page (0: everything on one page), the asked page clamped to the pages there are. */
export function tablePage(total: number, size: number, asked: number): TablePage {
  if (size <= 0) return { page: 1, pages: 1, from: total ? 1 : 0, to: total, total }
  const pages = Math.max(1, Math.ceil(total / size))
  const page = Math.min(Math.max(1, asked), pages)
  return { page, pages, from: total ? (page - 1) * size + 1 : 0, to: Math.min(total, page * size), total }
}
