import { fieldDisplay, isEmptyFieldValue, noteFieldsOf } from './fields'
import type { Note, NoteKind, Translate } from './types'

// Lists of notes: how many rows of a group are drawn while a long list is shown progressively,
// and the one-line summary of a note's values.

/** Notes listed under one heading: a kind, a theme (with the theme's note) or any other grouping. */
export interface NoteGroup {
  kind: string
  label: string
  notes: Note[]
  themeId?: string
}

/** Lists up to this many notes in all are drawn whole. */
export const wholeListLimit = 60

const start = { single: 40, grouped: 8 }
const step = { single: 40, grouped: 25 }

/** How many notes of a group of `size` are drawn, with `total` notes in all groups and the group's show-more button pressed `presses` times. */
export function rowsShown(total: number, size: number, single: boolean, presses: number): number {
  if (total <= wholeListLimit) return size
  const mode = single ? 'single' : 'grouped'
  return Math.min(size, start[mode] + presses * step[mode])
}

/** What the group's show-more button offers: how many more one press draws, and how many are not drawn yet; null when all are drawn. */
export function moreOffered(size: number, shown: number, single: boolean): { more: number, rest: number } | null {
  const rest = size - shown
  if (rest <= 0) return null
  return { more: Math.min(rest, step[single ? 'single' : 'grouped']), rest }
}

/** The first three fields of the kind that have a value, each as "label value", joined by " · ". */
export function noteFieldSummary(kind: NoteKind, note: Note, titles: Record<string, string>, t: Translate): string {
  const values = noteFieldsOf(note)
  return kind.fields
    .filter(field => !isEmptyFieldValue(values[field.key]))
    .slice(0, 3)
    .map(field => `${field.label} ${fieldDisplay(field, values[field.key], titles, t)}`)
    .join(' · ')
}
