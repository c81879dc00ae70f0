import { describe, expect, it } from 'vitest'
import { addTableColumn, cleanView, deleteDraftView, nextBarOrder, removeTableColumn, toggleTableColumn, viewProblem } from '../../../app/utils/notes/views-draft'
import type { KindView } from '../../../app/utils/notes/types'
import { t } from '../translate'

const view = (id: string, mode: KindView['mode'], more: Partial<KindView> = {}): KindView => ({ id, name: id, mode, ...more })

describe('what keeps a view from being saved', () => {
  it.each([
    ['a timeline without its field', view('t', 'timeline'), 'noteViews.problems.timeline'],
    ['a board without its field', view('b', 'board'), 'noteViews.problems.board'],
    ['a grouped view without its field', view('o', 'outline'), 'noteViews.problems.outline'],
    ['a name of spaces', view('l', 'list', { name: '   ' }), 'noteViews.problems.name'],
    ['a board with its field', view('b', 'board', { groupField: 'status' }), null],
  ])('%s', (_name, subject, key) => {
    const problem = viewProblem(subject, t)
    if (key === null) expect(problem).toBeNull()
    else expect(problem).toBe(t(key))
  })
})

describe('a view as it is stored', () => {
  it.each([
    ['defaults and empty members are left out, the name trimmed',
      { id: 'b', name: ' Board ', mode: 'board', groupField: 's', boardWidth: 'normal', hideEmpty: false, inSwitch: true, columns: [], cover: undefined },
      { id: 'b', name: 'Board', mode: 'board', groupField: 's' }],
    ['members away from their defaults stay',
      { id: 'b', name: 'Board', mode: 'board', groupField: 's', boardWidth: 'wide', hideEmpty: true, inSwitch: false },
      { id: 'b', name: 'Board', mode: 'board', groupField: 's', boardWidth: 'wide', hideEmpty: true, inSwitch: false }],
    ['a table keeps its columns and a page size of 0', { id: 't', name: 'T', mode: 'table', columns: ['a'], pageSize: 0 }, { id: 't', name: 'T', mode: 'table', columns: ['a'], pageSize: 0 }],
  ] as const)('%s', (_name, subject, stored) => {
    expect(cleanView(subject as unknown as KindView)).toEqual(stored)
  })
})

describe('deleting a view of the draft', () => {
  const views = [view('list', 'list'), view('table', 'table'), view('board', 'board')]
  it.each([
    ['the default moves to the first view when it was the default', { views, defaultView: 'table', picked: 'table' }, 'table', ['list', 'board'], 'list'],
    ['another view keeps the default, which is then picked', { views, defaultView: 'board', picked: 'list' }, 'list', ['table', 'board'], 'board'],
    ['the last view is kept', { views: [views[0]!], defaultView: 'list', picked: 'list' }, 'list', ['list'], 'list'],
  ])('%s', (_name, draft, id, left, picked) => {
    const after = deleteDraftView(draft, id)
    expect(after.views.map(each => each.id)).toEqual(left)
    expect(after.defaultView).toBe(picked)
    expect(after.picked).toBe(picked)
  })
})

describe('the order of a new left-bar entry', () => {
  it.each([
    ['none yet', [], 1],
    ['entries at 1000 do not count', [1000, 1000], 1],
    ['one more than the largest below 1000', [2, 5, 1000], 6],
  ])('%s', (_name, orders, next) => {
    expect(nextBarOrder(orders)).toBe(next)
  })
})

describe('the columns of a table view', () => {
  it.each([
    ['adding appends to columns and to a set sortable', view('t', 'table', { columns: ['a'], sortable: ['title'] }), { columns: ['a', 'b'], sortable: ['title', 'b'] }],
    ['adding leaves an absent sortable absent', view('t', 'table', { columns: ['a'] }), { columns: ['a', 'b'] }],
    ['a seventh column is refused', view('t', 'table', { columns: ['1', '2', '3', '4', '5', '6'] }), {}],
  ])('%s', (_name, subject, patch) => {
    expect(addTableColumn(subject, 'b')).toEqual(patch)
  })

  it('removing a column takes it out of sorting, filtering and the start sort', () => {
    const subject = view('t', 'table', { columns: ['a', 'b'], sortable: ['a', 'b'], filterable: ['b'], sortBy: { column: 'b', direction: -1 } })
    expect(removeTableColumn(subject, 'b')).toEqual({ columns: ['a'], sortable: ['a'], filterable: [], sortBy: undefined })
  })

  it.each([
    ['turning sorting off starts from every shown column', view('t', 'table'), 'sortable', 'a', { sortable: ['title', 'b'] }],
    ['turning sorting on adds the column', view('t', 'table', { sortable: ['title'] }), 'sortable', 'a', { sortable: ['title', 'a'] }],
    ['turning a filter on starts from none', view('t', 'table'), 'filterable', 'a', { filterable: ['a'] }],
    ['turning a filter off takes it out', view('t', 'table', { filterable: ['a', 'b'] }), 'filterable', 'a', { filterable: ['b'] }],
  ] as const)('%s', (_name, subject, member, key, patch) => {
    expect(toggleTableColumn(subject, member, key, ['a', 'b'])).toEqual(patch)
  })
})
