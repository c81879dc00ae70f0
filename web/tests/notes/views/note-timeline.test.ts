import { describe, expect, it } from 'vitest'
import { timelineRows } from '../../../app/utils/notes/note-timeline'
import type { Note } from '../../../app/utils/notes/types'

const note = (id: string, year: number | string | undefined, updatedAt: string): Note =>
  ({ id, projectId: 'p', title: id, content: '', kind: 'event', fields: year === undefined ? {} : { year }, updatedAt })

describe('the order of a timeline', () => {
  it.each([
    ['dated notes by year, ties newest first', [note('late', 1990, '2026-01-01'), note('b', 1812, '2026-01-01'), note('a', 1990, '2026-02-01')], ['b', 'a', 'late'], []],
    ['undated notes after, newest first; an empty text is undated', [note('old', undefined, '2026-01-01'), note('x', 2000, '2026-01-01'), note('blank', '', '2026-03-01')], ['x'], ['blank', 'old']],
    ['no dated note', [note('u', undefined, '2026-01-01')], [], ['u']],
  ])('%s', (_name, notes, dated, undated) => {
    const rows = timelineRows(notes, 'year')
    expect(rows.dated.map(each => each.id)).toEqual(dated)
    expect(rows.undated.map(each => each.id)).toEqual(undated)
  })
})
