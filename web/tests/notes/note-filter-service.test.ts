// @vitest-environment-options {"url": "http://localhost:3999/"}
import { describe, expect, it } from 'vitest'
import { noteFilterQuery, noteMatchesFilter, type NoteFieldFilter } from '../../app/utils/notes/note-filter'
import { useReferenceService } from '../support/devservice'

// The interface and the reference service must agree on which notes pass a field filter.
const service = useReferenceService()
const project = 'project-demo-personal'

const notes = [
  { id: 'f-old', title: 'Old', fields: { year: 1985, city: 'Harbour', population: 5000 } },
  { id: 'f-list', title: 'List', fields: { year: ['1985', '1995'], city: 'market (old)' } },
  { id: 'f-new', title: 'New', fields: { year: 2001, city: 'harbour', population: 900 } },
  { id: 'f-empty', title: 'Empty', fields: { year: '', city: '' } },
  { id: 'f-text', title: 'Text year', fields: { year: 'unknown' } },
]
const filter = (field: string, op: NoteFieldFilter['op'], value: string): NoteFieldFilter => ({ kind: 'story', field, op, value })

describe('a field filter in the interface and in the service', () => {
  it.each([
    ['year at least 1990', filter('year', 'gte', '1990')],
    ['year under 1990, one element of a list is enough', filter('year', 'lt', '1990')],
    ['year equal to 1985', filter('year', 'eq', '1985')],
    ['population under "1 000", which is no number', filter('population', 'lt', '1 000')],
    ['city equal to harbour in any case', filter('city', 'eq', 'HARBOUR')],
    ['a bracket is plain text', filter('city', 'eq', 'market (old)')],
    ['a pattern is plain text', filter('city', 'gt', '.*')],
  ])('%s gives the same notes', async (_name, given) => {
    const token = await service.issueToken()
    await service.fixture('seed', {
      kinds: [{
        projectId: project, name: 'story', label: 'Story', fields: [
          { key: 'year', label: 'Year', type: 'year' }, { key: 'city', label: 'City', type: 'text' }, { key: 'population', label: 'Population', type: 'number' },
        ],
      }],
      notes: notes.map(note => ({ projectId: project, kind: 'story', content: '', ...note })),
    })
    const headers = { Authorization: `Bearer ${token}` }
    const all = await (await fetch(`${service.endpoint}/knowledge?projectId=${project}&pageSize=100`, { headers })).json()
    const local = all.entries.filter((note: Parameters<typeof noteMatchesFilter>[0]) => noteMatchesFilter(note, given)).map((note: { id: string }) => note.id).sort()
    const answer = await fetch(`${service.endpoint}/knowledge?${new URLSearchParams({ projectId: project, pageSize: '100', ...noteFilterQuery(given) })}`, { headers })
    expect(answer.status).toBe(200)
    const served = (await answer.json()).entries.map((note: { id: string }) => note.id).sort()
    expect(served).toEqual(local)
  })

  it('agrees on the cases that decide: numbers as numbers, each element of a list, an empty value never', () => {
    const seen = (given: NoteFieldFilter) => notes.filter(note => noteMatchesFilter({ kind: 'story', fields: note.fields }, given)).map(note => note.id)
    expect(seen(filter('year', 'lt', '1990'))).toEqual(['f-old', 'f-list'])
    expect(seen(filter('year', 'gte', '1990'))).toEqual(['f-list', 'f-new', 'f-text'])
    expect(seen(filter('population', 'lt', '1 000'))).toEqual([])
  })
})
