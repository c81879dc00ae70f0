import { noteFieldsOf } from './fields'
import type { Note, NoteKindField } from './types'

// The columns of a board: one per option of its choice field, then the notes that hold none of them.

export interface BoardColumn {
  /** The option, or null for the column of notes without one of the options. */
  option: string | null
  notes: Note[]
}

export const boardWidths = { narrow: '12rem', normal: '16rem', wide: '22rem' } as const

function optionOf(note: Note, key: string): string {
  const value = noteFieldsOf(note)[key]
  return value === null || value === undefined ? '' : String(Array.isArray(value) ? value[0] ?? '' : value)
}

/** The board's columns and how many empty columns `hideEmpty` left out. */
export function boardColumns(notes: Note[], field: NoteKindField, hideEmpty: boolean): { columns: BoardColumn[], leftOut: number } {
  const options = field.options ?? []
  const byOption = new Map<string, Note[]>(options.map(option => [option, []]))
  const others: Note[] = []
  for (const note of notes) (byOption.get(optionOf(note, field.key)) ?? others).push(note)
  const all: BoardColumn[] = options.map(option => ({ option, notes: byOption.get(option)! }))
  if (others.length) all.push({ option: null, notes: others })
  const columns = hideEmpty ? all.filter(column => column.notes.length) : all
  return { columns, leftOut: all.length - columns.length }
}
