import { describe, expect, it } from 'vitest'
import { moreOffered, noteFieldSummary, rowsShown } from '../../app/utils/notes/note-rows'
import type { Note, NoteKind } from '../../app/utils/notes/types'
import { t } from './translate'

describe('long lists of notes drawn progressively', () => {
  it.each([
    ['60 notes in one list are drawn whole', 60, 60, true, 0, 60, null],
    ['61 notes in one list draw 40 and offer the other 21', 61, 61, true, 0, 40, { more: 21, rest: 21 }],
    ['one press on a list of 200 draws 80 and offers 40 of 120', 200, 200, true, 1, 80, { more: 40, rest: 120 }],
    ['a group of 30 among 61 draws 8 and offers 22', 61, 30, false, 0, 8, { more: 22, rest: 22 }],
    ['a group of 31 among 61 draws 8 and offers 23', 61, 31, false, 0, 8, { more: 23, rest: 23 }],
    ['one press on the group of 31 draws all of it', 61, 31, false, 1, 31, null],
    ['a group of 100 among 120 offers 25 at a time', 120, 100, false, 1, 33, { more: 25, rest: 67 }],
    ['groups of 20 and 40 are drawn whole', 60, 40, false, 0, 40, null],
  ] as const)('%s', (_name, total, size, single, presses, shown, offer) => {
    expect(rowsShown(total, size, single, presses)).toBe(shown)
    expect(moreOffered(size, shown, single)).toEqual(offer)
  })
})

describe('the summary of a note\'s values', () => {
  const kind = {
    name: 'scene',
    label: 'Scene',
    fields: [
      { key: 'year', label: 'Year', type: 'year' },
      { key: 'mood', label: 'Mood', type: 'choice', options: ['Calm', 'Storm'] },
      { key: 'place', label: 'Place', type: 'link' },
      { key: 'notes', label: 'Notes', type: 'text' },
    ],
  } as unknown as NoteKind
  const note = (fields: Record<string, unknown>) => ({ id: 'n', projectId: 'p', title: 'A scene', content: '', fields }) as unknown as Note

  it.each([
    ['the first three fields with a value, in the kind\'s order', { notes: 'x', place: ['n2'], year: 1900, mood: 'Calm' }, 'Year 1900 · Mood Calm · Place Harbour'],
    ['empty values are skipped', { year: '', mood: null, place: [], notes: 'Rain' }, 'Notes Rain'],
    ['values of fields the kind does not have are left out', { colour: 'red' }, ''],
  ])('%s', (_name, fields, summary) => {
    expect(noteFieldSummary(kind, note(fields), { n2: 'Harbour' }, t)).toBe(summary)
  })
})
