import { describe, expect, it } from 'vitest'
import {
  builtInViews, cardFieldsFor, defaultKindView, kindBarViews, kindViewEntries, moveItem, newView, pickView, removeFieldFromViews,
  tableColumnsFor, viewModeBlocked, viewModesFor, viewsUsingField,
} from '../../app/utils/notes/views'
import type { KindView, NoteKind } from '../../app/utils/notes/types'
import { t } from './translate'

const story: NoteKind = {
  name: 'story',
  label: 'Story',
  fields: [
    { key: 'year', label: 'Year', type: 'year' },
    { key: 'status', label: 'Status', type: 'choice', options: ['a', 'b'] },
    { key: 'parent', label: 'Parent', type: 'link', to: 'story' },
  ],
}
const plain: NoteKind = { name: 'plain', label: 'Plain', fields: [] }

describe('views of a kind', () => {
  it('gives a kind with year, choice and self link every built-in view and opens the table', () => {
    expect(builtInViews(story, [story], t).map(view => view.name)).toEqual(['List', 'Table', 'Timeline', 'Board', 'Grouped', 'Master-detail', 'Relations'])
    expect(defaultKindView(story, [story], t)?.id).toBe('table')
    expect(builtInViews(story, [story], t).find(view => view.mode === 'timeline')?.timeField).toBe('year')
  })

  it('gives a kind without fields a list and master-detail, and relations when another kind links to it', () => {
    expect(viewModesFor(plain, [plain])).toEqual(['list', 'master'])
    expect(defaultKindView(plain, [plain], t)?.id).toBe('list')
    const linker: NoteKind = { name: 'linker', label: 'L', fields: [{ key: 'any', label: 'Any', type: 'link' }] }
    expect(viewModesFor(plain, [plain, linker])).toEqual(['list', 'master', 'chart'])
    expect(viewModeBlocked('board', plain, [plain], t)).toBe('Needs a choice field')
    expect(viewModeBlocked('list', plain, [plain], t)).toBeNull()
  })

  it.each([
    [[], { id: 'table', name: 'Table' }],
    [[{ id: 'table', name: 'Table', mode: 'table' }], { id: 'table-2', name: 'Table 2' }],
    [[{ id: 'table', name: 'Table', mode: 'table' }, { id: 'x', name: 'table 2', mode: 'table' }], { id: 'table-3', name: 'Table 3' }],
  ] as Array<[KindView[], Partial<KindView>]>)('names a new table view beside %j', (views, named) => {
    expect(newView('table', story, views, t)).toMatchObject({ ...named, mode: 'table', pageSize: 50 })
  })

  it('removes a board whose field goes, keeps the others and clears a removed default', () => {
    const kind: NoteKind = {
      ...story,
      views: [
        { id: 'board', name: 'By status', mode: 'board', groupField: 'status' },
        { id: 'table', name: 'All', mode: 'table', columns: ['status'], chartField: 'status' },
      ],
      defaultView: 'board',
    }
    expect(viewsUsingField(kind, 'status')).toEqual(['By status', 'All'])
    expect(removeFieldFromViews(kind, 'status')).toEqual({ views: [{ id: 'table', name: 'All', mode: 'table' }], removed: ['By status'], defaultView: null })
    expect(removeFieldFromViews(story, 'status')).toEqual({ views: [], removed: [], defaultView: null })
  })

  it('puts exactly the default view of a bar kind in the bar, ordered by order then name', () => {
    const bar: NoteKind = { ...plain, place: 'bar' }
    expect(kindBarViews(bar, [bar], t).map(entry => [entry.view.id, entry.order, entry.icon])).toEqual([['list', 1000, 'i-lucide-list']])
    const other: NoteKind = { name: 'other', label: 'Other', fields: [], views: [{ id: 'a', name: 'Alpha', mode: 'list', bar: { order: 1000 } }] }
    const entries = kindViewEntries([{ ...bar, label: 'Zulu' }, other], t)
    expect(entries.map(entry => entry.id)).toEqual(['kind:other|a', 'kind:plain|list'])
  })

  it('limits card fields and table columns to what the view names', () => {
    const view: KindView = { id: 'b', name: 'B', mode: 'board', groupField: 'status' }
    expect(cardFieldsFor(story, view).fields.map(field => field.key)).toEqual(['year', 'parent'])
    expect(tableColumnsFor(story, { id: 't', name: 'T', mode: 'table', columns: ['parent', 'gone', 'year'] }).map(field => field.key)).toEqual(['parent', 'year'])
    expect(pickView(story, [story], 'missing', t)?.id).toBe('table')
    expect(moveItem(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a'])
    expect(moveItem(['a', 'b'], 0, 5)).toEqual(['a', 'b'])
  })
})
