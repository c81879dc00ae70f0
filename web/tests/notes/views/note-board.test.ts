import { describe, expect, it } from 'vitest'
import { boardColumns } from '../../../app/utils/notes/note-board'
import type { Note, NoteKindField } from '../../../app/utils/notes/types'

const status: NoteKindField = { key: 'status', label: 'Status', type: 'choice', options: ['A', 'B'] }
const note = (id: string, value?: string): Note => ({ id, projectId: 'p', title: id, content: '', kind: 'task', fields: value === undefined ? {} : { status: value } })

describe('the columns of a board', () => {
  it.each([
    ['notes A, C and one without value: A, B and the column without status', [note('a', 'A'), note('c', 'C'), note('e')], false, [['A', ['a']], ['B', []], [null, ['c', 'e']]], 0],
    ['with hideEmpty B is left out and counted', [note('a', 'A'), note('c', 'C'), note('e')], true, [['A', ['a']], [null, ['c', 'e']]], 1],
    ['the column without status appears only when a note needs it', [note('a', 'A'), note('b', 'B')], false, [['A', ['a']], ['B', ['b']]], 0],
    ['an empty text value is a note without status', [note('x', '')], true, [[null, ['x']]], 2],
    ['no note with hideEmpty leaves every column out', [], true, [], 2],
  ] as const)('%s', (_name, notes, hideEmpty, expected, leftOut) => {
    const board = boardColumns([...notes], status, hideEmpty)
    expect(board.columns.map(column => [column.option, column.notes.map(each => each.id)])).toEqual(expected)
    expect(board.leftOut).toBe(leftOut)
  })
})
