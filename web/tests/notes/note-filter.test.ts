import { describe, expect, it } from 'vitest'
import {
  describeNoteFilter, namesMatch, noteFilterQuery, noteFilterRouteQuery, noteMatchesFilter, parseNoteFilter, readNoteFilter, type FilterableKind,
} from '../../app/utils/notes/note-filter'

const kinds: FilterableKind[] = [
  { name: 'bug', label: 'Bug', fields: [{ key: 'severity', label: 'Severity' }, { key: 'found_in', label: 'Found in' }] },
  { name: 'user_story', label: 'Story', fields: [{ key: 'points', label: 'Story points' }, { key: 'tags', label: 'Tags' }] },
  { name: 'process', label: 'Process', fields: [{ key: 'owner', label: 'Owner' }] },
]

describe('reading a note filter from the search text', () => {
  it.each([
    ['bugs severity >= 3', { kind: 'bug', field: 'severity', op: 'gte', value: '3' }],
    ['bug severity<2', { kind: 'bug', field: 'severity', op: 'lt', value: '2' }],
    ['Bugs Severity > 1', { kind: 'bug', field: 'severity', op: 'gt', value: '1' }],
    ['bug severity <= 4', { kind: 'bug', field: 'severity', op: 'lte', value: '4' }],
    ['bug severity = high', { kind: 'bug', field: 'severity', op: 'eq', value: 'high' }],
    ['bug severity: high', { kind: 'bug', field: 'severity', op: 'eq', value: 'high' }],
    ['stories points >= 5', { kind: 'user_story', field: 'points', op: 'gte', value: '5' }],
    ['user-story story__points > 2', { kind: 'user_story', field: 'points', op: 'gt', value: '2' }],
    ['user stories tags : ui', { kind: 'user_story', field: 'tags', op: 'eq', value: 'ui' }],
    ['bugs found in = 1.2', { kind: 'bug', field: 'found_in', op: 'eq', value: '1.2' }],
    ['bugs found-in = 1.2', { kind: 'bug', field: 'found_in', op: 'eq', value: '1.2' }],
    ['processes owner: ann', { kind: 'process', field: 'owner', op: 'eq', value: 'ann' }],
    ['severity >= 3', null],
    ['bugs severity >=', null],
    ['bugs priority >= 3', null],
    ['tasks severity >= 3', null],
    ['bugs severity 3', null],
  ])('%s', (query, filter) => {
    expect(parseNoteFilter(query, kinds)).toEqual(filter)
  })

  it.each([
    ['bugs', 'bug', true], ['boxes', 'box', true], ['stories', 'story', true], ['storys', 'story', true],
    ['user  story', 'user_story', true], ['bug', 'bugs', false], ['', 'bug', false],
  ])('%s names %s: %s', (typed, name, named) => {
    expect(namesMatch(typed, name)).toBe(named)
  })
})

describe('describing and carrying a note filter', () => {
  it.each([
    [{ kind: 'bug', field: 'severity', op: 'gte', value: '3' }, 'Bugs with severity at least 3'],
    [{ kind: 'bug', field: 'found_in', op: 'lt', value: '2' }, 'Bugs with found in under 2'],
    [{ kind: 'process', field: 'owner', op: 'eq', value: 'ann' }, 'Process with owner equal to ann'],
    [{ kind: 'user_story', field: 'points', op: 'lte', value: '8' }, 'Storys with story points at most 8'],
    [{ kind: 'bug', field: 'severity', op: 'gt', value: '1' }, 'Bugs with severity over 1'],
  ] as const)('%o reads "%s"', (filter, text) => {
    expect(describeNoteFilter(filter, kinds)).toBe(text)
  })

  it('round-trips through the route query, and asks the service with one field member', () => {
    const filter = { kind: 'bug', field: 'found_in', op: 'gte', value: '3' } as const
    expect(noteFilterQuery(filter)).toEqual({ kind: 'bug', 'field.found_in.gte': '3' })
    const query = noteFilterRouteQuery(filter)
    expect(query).toEqual({ kind: 'bug', field: 'found_in', op: 'gte', value: '3' })
    expect(readNoteFilter(query)).toEqual(filter)
  })

  it.each([
    [{ field: 'severity', op: 'gte', value: '3' }],
    [{ kind: 'bug' }],
    [{ kind: 'bug', field: 'severity', op: 'near', value: '3' }],
    [{ kind: 'bug', field: 'severity', op: 'gte', value: '' }],
    [{ kind: 'bug', field: 'severity', op: 'gte', value: ['3'] }],
    [{ kind: 'bug', 'field.severity.gte': '3' }],
  ])('reads no filter from %o', (query) => {
    expect(readNoteFilter(query)).toBeNull()
  })
})

describe('notes passing a filter', () => {
  const severity = (op: 'lt' | 'lte' | 'gt' | 'gte' | 'eq', value: string) => ({ kind: 'bug', field: 'severity', op, value })
  it.each([
    ['a number at least the value', { kind: 'bug', fields: { severity: 3 } }, severity('gte', '3'), true],
    ['numbers compare as numbers, not texts', { kind: 'bug', fields: { severity: 10 } }, severity('gt', '9'), true],
    ['a numeric text compares as a number', { kind: 'bug', fields: { severity: '10' } }, severity('gt', '9'), true],
    ['a smaller number fails', { kind: 'bug', fields: { severity: 2 } }, severity('gte', '3'), false],
    ['another kind fails', { kind: 'idea', fields: { severity: 5 } }, severity('gte', '3'), false],
    ['an older record\'s category counts as its kind', { category: 'bug', fields: { severity: 5 } }, severity('gte', '3'), true],
    ['a list passes when one element passes', { kind: 'bug', fields: { severity: [1, 4] } }, severity('gte', '3'), true],
    ['a list fails when none passes', { kind: 'bug', fields: { severity: [1, 2] } }, severity('gte', '3'), false],
    ['an empty text never passes', { kind: 'bug', fields: { severity: '' } }, severity('lt', '3'), false],
    ['an empty list never passes', { kind: 'bug', fields: { severity: [] } }, severity('lt', '3'), false],
    ['a missing value never passes', { kind: 'bug', fields: {} }, severity('lt', '3'), false],
    ['a text value against a number fails', { kind: 'bug', fields: { severity: 'high' } }, severity('lt', '3'), false],
    ['texts compare as texts', { kind: 'bug', fields: { severity: 'High' } }, severity('eq', 'high'), true],
    ['texts order as texts', { kind: 'bug', fields: { severity: 'beta' } }, severity('gt', 'alpha'), true],
    ['brackets are plain text', { kind: 'bug', fields: { severity: '(a)' } }, severity('eq', '(a)'), true],
  ])('%s', (_case, note, filter, passes) => {
    expect(noteMatchesFilter(note, filter as Parameters<typeof noteMatchesFilter>[1])).toBe(passes)
  })
})
