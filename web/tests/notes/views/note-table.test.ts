import { describe, expect, it } from 'vitest'
import { filterTableRows, nextTableSort, sortTableRows, tablePage } from '../../../app/utils/notes/note-table'
import type { Note, NoteKindField } from '../../../app/utils/notes/types'
import { t } from '../translate'

const fields: NoteKindField[] = [
  { key: 'year', label: 'Year', type: 'year' },
  { key: 'status', label: 'Status', type: 'choice', options: ['Open', 'Done'] },
  { key: 'remark', label: 'Remark', type: 'text' },
]
const note = (id: string, title: string, values: Note['fields'], updatedAt = '2026-01-01T00:00:00Z'): Note =>
  ({ id, projectId: 'p', title, content: '', kind: 'scene', fields: values, updatedAt })

describe('the pages of a table', () => {
  it.each([
    ['26 rows at 25 a page start on rows 1 to 25 of page 1 of 2', 26, 25, 1, { page: 1, pages: 2, from: 1, to: 25, total: 26 }],
    ['the second page holds the 26th row alone', 26, 25, 2, { page: 2, pages: 2, from: 26, to: 26, total: 26 }],
    ['a filter down to 3 rows clamps page 2 back to page 1', 3, 25, 2, { page: 1, pages: 1, from: 1, to: 3, total: 3 }],
    ['no row is still one page', 0, 50, 1, { page: 1, pages: 1, from: 0, to: 0, total: 0 }],
    ['page size 0 puts every row on one page', 1000, 0, 3, { page: 1, pages: 1, from: 1, to: 1000, total: 1000 }],
  ])('%s', (_name, total, size, asked, expected) => {
    expect(tablePage(total, size, asked)).toEqual(expected)
  })
})

describe('the filters of a table', () => {
  const notes = [
    note('a', 'Harbour (night)', { year: 1999, status: 'Open', remark: 'rain' }),
    note('b', 'Market', { year: 2004, status: 'Done', remark: 'crowd (loud)' }),
    note('c', 'Bridge', { status: ['Open', 'Done'] }),
    note('d', 'Tower.*', { year: 1999 }),
  ]
  it.each([
    ['no filter keeps every note', {}, ['a', 'b', 'c', 'd']],
    ['an empty filter keeps every note', { remark: '' }, ['a', 'b', 'c', 'd']],
    ['a choice filter matches the value as text, each element of a list', { status: 'Open' }, ['a', 'c']],
    ['a text filter matches the title or the cell, ignoring case', { remark: 'CROWD' }, ['b']],
    ['a text filter on a number column matches its digits', { year: '199' }, ['a', 'd']],
    ['"(" is plain text, never a pattern', { remark: '(' }, ['a', 'b']],
    ['".*" is plain text, never a pattern', { title: '.*' }, ['d']],
    ['a note must match every filter', { status: 'Open', year: '1999' }, ['a']],
  ])('%s', (_name, filters, ids) => {
    expect(filterTableRows(notes, filters, fields, {}, t).map(each => each.id)).toEqual(ids)
  })
})

describe('the order of a table', () => {
  const notes = [
    note('old', 'Scene 10', { year: 2001 }, '2026-01-01T00:00:00Z'),
    note('new', 'scene 2', { year: 2001 }, '2026-03-01T00:00:00Z'),
    note('mid', 'Scène 2', { year: 1990 }, '2026-02-01T00:00:00Z'),
    note('none', 'Alpha', {}, '2026-04-01T00:00:00Z'),
  ]
  it.each([
    ['titles in natural order ignoring case and accents, ties newest first', { column: 'title', direction: 1 }, ['none', 'new', 'mid', 'old']],
    ['titles descending', { column: 'title', direction: -1 }, ['old', 'new', 'mid', 'none']],
    ['a number column ascending, ties newest first, empty values last', { column: 'year', direction: 1 }, ['mid', 'new', 'old', 'none']],
    ['a number column descending keeps empty values last', { column: 'year', direction: -1 }, ['new', 'old', 'mid', 'none']],
  ] as const)('%s', (_name, sort, ids) => {
    expect(sortTableRows(notes, sort).map(each => each.id)).toEqual(ids)
  })

  it.each([
    ['clicking the sorted column turns it round', { column: 'year', direction: 1 }, 'year', { column: 'year', direction: -1 }],
    ['clicking it again turns it back', { column: 'year', direction: -1 }, 'year', { column: 'year', direction: 1 }],
    ['another column sorts ascending', { column: 'year', direction: -1 }, 'title', { column: 'title', direction: 1 }],
  ] as const)('%s', (_name, current, column, expected) => {
    expect(nextTableSort(current, column)).toEqual(expected)
  })
})
