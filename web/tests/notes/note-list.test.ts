import { describe, expect, it } from 'vitest'
import { parseLastVisit, parseSavedViews, scopeOf } from '../../app/utils/notes/ideas-storage'
import { countByKind, filterNotes, groupByKind, groupByTheme, noteTitleFromText, sortNotes } from '../../app/utils/notes/note-list'
import type { Note, NoteKind } from '../../app/utils/notes/types'
import { t } from './translate'

const note = (id: string, kind: string, title: string, more: Partial<Note> = {}): Note => ({ id, projectId: 'p', title, content: '', kind, ...more })
const kinds: NoteKind[] = [
  { name: 'idea', label: 'Idea', fields: [] },
  { name: 'scene', label: 'Scene', fields: [{ key: 'place', label: 'Place', type: 'text' }] },
]

describe('the notes of the Ideas place', () => {
  const notes = [
    note('a', 'scene', 'Harbour 10', { fields: { place: 'Pier' }, updatedAt: '2026-01-02T00:00:00Z' }),
    note('b', 'idea', 'harbour 9', { status: 'to_check', content: 'See [[note:a|the pier scene]]', updatedAt: '2026-01-03T00:00:00Z' }),
    note('c', 'mystery', 'Clue', { updatedAt: '2026-01-01T00:00:00Z' }),
  ]

  it.each([
    ['every term of the query, in the title, the text\'s link labels or a field', { query: 'pier' }, ['a', 'b']],
    ['the picked kind', { query: '', kind: 'idea' }, ['b']],
    ['the notes that need checking', { query: 'harbour', needsChecking: true }, ['b']],
    ['a bracket is plain text', { query: '(' }, []],
  ])('keeps %s', (_name, options, ids) => {
    expect(filterNotes(notes, { kinds, titles: {}, ...options }, t).map(each => each.id)).toEqual(ids)
  })

  it('sorts by title in number order, or newest first, and groups by kind in the kinds\' order', () => {
    expect(sortNotes(notes, 'title').map(each => each.id)).toEqual(['c', 'b', 'a'])
    expect(sortNotes(notes, 'newest').map(each => each.id)).toEqual(['b', 'a', 'c'])
    expect(groupByKind(notes, kinds).map(group => [group.kind, group.label, group.notes.length])).toEqual([['idea', 'Idea', 1], ['scene', 'Scene', 1], ['mystery', 'mystery', 1]])
    expect(countByKind(notes)).toEqual({ scene: 1, idea: 1, mystery: 1 })
  })

  it('puts a note in two themes in both groups, and the others under "No theme"', () => {
    const themes = [note('t2', 'theme', 'Sea'), note('t1', 'theme', 'Land')]
    const groups = groupByTheme([...notes, ...themes], themes, { t1: ['a', 'b'], t2: ['a'] }, 'No theme')
    expect(groups.map(group => [group.label, group.notes.map(each => each.id)])).toEqual([['Land', ['a', 'b']], ['Sea', ['a']], ['No theme', ['c']]])
  })

  it.each([
    ['the first non-empty line', '\n  A storm  \nmore', 'A storm'],
    ['250 characters without a space after the 100th', `${'a'.repeat(50)} ${'b'.repeat(199)}`, `${'a'.repeat(50)} ${'b'.repeat(49)}…`],
    ['a long line cut at its last space', `${'word '.repeat(50)}`.trim(), `${'word '.repeat(38)}word…`],
  ])('titles an idea by %s', (_name, text, title) => {
    expect(noteTitleFromText(text)).toBe(title)
  })
})

describe('what the Ideas place keeps in the browser', () => {
  it.each([
    ['a good entry', '[{"id":"v","name":"Mine","scope":"check","groupBy":"theme","sort":"title"}]', ['v']],
    ['the grouping "date" is ignored, as is a blank name', '[{"id":"v","name":"Mine","scope":"all","groupBy":"date","sort":"title"},{"id":"w","name":" ","scope":"all","groupBy":"kind","sort":"title"}]', []],
    ['an unreadable value', '{not json', []],
    ['no value', null, []],
  ])('reads saved views from %s', (_name, text, ids) => {
    expect(parseSavedViews(text).map(view => view.id)).toEqual(ids)
  })

  it('reads the last visit only when it is a date, and an unknown scope as all notes', () => {
    expect(parseLastVisit('2026-01-01T00:00:00.000Z')).toBe('2026-01-01T00:00:00.000Z')
    expect(parseLastVisit('yesterday')).toBeNull()
    expect([scopeOf('k:scene'), scopeOf('t:n1'), scopeOf('check'), scopeOf('elsewhere'), scopeOf('k:')]).toEqual([
      { kind: 'kind', name: 'scene' }, { kind: 'theme', id: 'n1' }, { kind: 'check' }, { kind: 'all' }, { kind: 'all' },
    ])
  })
})
