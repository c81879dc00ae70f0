import { describe, expect, it } from 'vitest'
import { keptPick, masterMatches, movedPick, noteTree, relatedNotes, relatedTableView } from '../../../app/utils/notes/note-master'
import type { KindView, Note, NoteKind } from '../../../app/utils/notes/types'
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

describe('the pick and the related records of master-detail', () => {
  const listed = noteTree([note('a', 'Attic'), note('b', 'Barn')], null)
  it.each([
    ['a listed pick is kept', 'b', 'b'],
    ['a pick that left the list moves to the first row', 'gone', 'a'],
    ['no pick yet: the first row', null, 'a'],
  ])('%s', (_name, pick, expected) => {
    expect(keptPick(listed, pick)).toBe(expected)
  })

  it('picks nothing without rows', () => {
    expect(keptPick([], 'a')).toBeNull()
  })

  const item: NoteKind = {
    name: 'item', label: 'Item', fields: [
      { key: 'weight', label: 'Weight', type: 'number' },
      { key: 'room', label: 'Room', type: 'link', to: 'place' },
      { key: 'also', label: 'Also in', type: 'link', to: 'place', many: true },
    ],
  }
  const things: Note[] = [
    { id: 'i1', projectId: 'p', title: 'Lamp', content: '', kind: 'item', fields: { room: 'a' } },
    { id: 'i2', projectId: 'p', title: 'Chair', content: '', kind: 'item', fields: { room: ['b', 'a'] } },
    { id: 'i3', projectId: 'p', title: 'Rug', content: '', kind: 'item', fields: { room: 'b', also: ['a'] } },
    { id: 'n1', projectId: 'p', title: 'Not an item', content: '', kind: 'note', fields: { room: 'a' } },
  ]
  it('lists the notes whose first link field to the kind names the note or holds it', () => {
    expect(relatedNotes(item, 'place', 'a', things).map(each => each.id)).toEqual(['i1', 'i2'])
    expect(relatedNotes(item, 'nowhere', 'a', things)).toEqual([])
  })

  it.each([
    ['the default view\'s columns without the link field', { id: 't', name: 'T', mode: 'table', columns: ['room', 'weight'] } as KindView, ['weight']],
    ['every field but the link field without columns', undefined, ['weight', 'also']],
  ])('shows %s', (_name, defaultView, columns) => {
    expect(relatedTableView(item, 'place', defaultView).columns).toEqual(columns)
  })
})
