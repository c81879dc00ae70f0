import { describe, expect, it } from 'vitest'
import { outlineGroups } from '../../../app/utils/notes/note-outline'
import type { Note } from '../../../app/utils/notes/types'

const note = (id: string, title: string, act?: string | string[]): Note => ({ id, projectId: 'p', title, content: '', kind: 'scene', fields: act === undefined ? {} : { act } })
const acts = [note('a10', 'Act 10'), note('a2', 'act 2'), note('a1', 'Act 1')]
const shape = (notes: Note[]) => outlineGroups(notes, acts, 'act').map(group => [group.parent?.id ?? null, group.notes.map(each => each.id)])

describe('the groups of a grouped view', () => {
  it.each([
    ['parents in natural title order, each with the notes naming it, empty ones kept', [note('s1', 'Storm', 'a2'), note('s2', 'Calm', 'a2')], [['a1', []], ['a2', ['s1', 's2']], ['a10', []]]],
    ['notes naming no known parent or none at all go last', [note('s1', 'Storm', 'gone'), note('s2', 'Calm')], [['a1', []], ['a2', []], ['a10', []], [null, ['s1', 's2']]]],
    ['the first value of a list names the parent', [note('s1', 'Storm', ['a10', 'a1'])], [['a1', []], ['a2', []], ['a10', ['s1']]]],
  ])('%s', (_name, notes, expected) => {
    expect(shape(notes)).toEqual(expected)
  })
})
