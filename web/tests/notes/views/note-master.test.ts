import { describe, expect, it } from 'vitest'
import { masterMatches, movedPick, noteTree } from '../../../app/utils/notes/note-master'
import type { Note, NoteKind } from '../../../app/utils/notes/types'
import { t } from '../translate'

const note = (id: string, title: string, parent?: string | string[]): Note => ({ id, projectId: 'p', title, content: '', kind: 'place', fields: parent === undefined ? {} : { parent } })
const rows = (notes: Note[], field: string | null) => noteTree(notes, field).map(row => `${'-'.repeat(row.depth)}${row.note.id}`)

describe('the rows of a master list', () => {
  it.each([
    ['without a tree field the notes are flat in natural title order', [note('b', 'Room 10'), note('a', 'room 2')], null, ['a', 'b']],
    ['children follow their parent, depth first', [note('c', 'Cellar', 'h'), note('h', 'House'), note('w', 'Wine rack', 'c'), note('a', 'Attic', 'h')], 'parent', ['h', '-a', '-c', '--w']],
    ['a note naming itself as parent is a root', [note('s', 'Self', 's'), note('o', 'Other')], 'parent', ['o', 's']],
    ['two notes naming each other both appear once, as roots afterwards', [note('x', 'X', 'y'), note('y', 'Y', 'x'), note('r', 'Root')], 'parent', ['r', 'x', '-y']],
    ['a parent outside the list makes a root', [note('k', 'Kitchen', 'gone')], 'parent', ['k']],
    ['the first value of a list names the parent', [note('p', 'Porch', ['h', 'k']), note('h', 'House'), note('k', 'Kitchen')], 'parent', ['h', '-p', 'k']],
  ])('%s', (_name, notes, field, expected) => {
    expect(rows(notes, field)).toEqual(expected)
  })

  it('a pair naming each other lists each note exactly once', () => {
    const listed = noteTree([note('x', 'X', 'y'), note('y', 'Y', 'x')], 'parent').map(row => row.note.id)
    expect(listed.sort()).toEqual(['x', 'y'])
  })
})

describe('the search of a master list', () => {
  const kind: NoteKind = { name: 'place', label: 'Place', fields: [{ key: 'floor', label: 'Floor', type: 'text' }] }
  const notes = [{ ...note('a', 'Attic'), fields: { floor: 'Top' } }, { ...note('c', 'Cellar'), fields: { floor: 'Below ground' } }]
  it.each([
    ['every term must be found', 'cellar below', ['c']],
    ['values count, ignoring case', 'TOP', ['a']],
    ['a term found nowhere matches nothing', 'attic below', []],
    ['no term keeps every note', '  ', ['a', 'c']],
  ])('%s', (_name, search, ids) => {
    expect(masterMatches(notes, kind, search, {}, t).map(each => each.id)).toEqual(ids)
  })
})

describe('moving the pick with the arrow keys', () => {
  it.each([
    ['down from the first row', 0, 1, 3, 1],
    ['down from the last row stays', 2, 1, 3, 2],
    ['up from the first row stays', 0, -1, 3, 0],
    ['no row, no pick', 0, 1, 0, -1],
  ])('%s', (_name, index, step, count, expected) => {
    expect(movedPick(index, step, count)).toBe(expected)
  })
})
