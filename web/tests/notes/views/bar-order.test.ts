import { describe, expect, it } from 'vitest'
import { draftChanges, draftKinds, keptOtherViews, reorderBarEntries, type ViewsDraft } from '../../../app/utils/notes/views-draft'
import { kindViewEntries, viewsOfKind } from '../../../app/utils/notes/views'
import type { KindView, NoteKind } from '../../../app/utils/notes/types'
import { t } from '../translate'

const view = (id: string, mode: KindView['mode'], more: Partial<KindView> = {}): KindView => ({ id, name: id, mode, ...more })
const story: NoteKind = {
  name: 'story', label: 'Story', fields: [{ key: 'status', label: 'Status', type: 'choice', options: ['a'] }],
  views: [view('board', 'board', { groupField: 'status', bar: { order: 1 } }), view('list', 'list', { bar: { order: 2 } })],
}
const place: NoteKind = { name: 'place', label: 'Place', fields: [], place: 'bar' }
const person: NoteKind = { name: 'person', label: 'Person', fields: [], views: [view('people', 'list', { bar: { order: 3, icon: 'user' } })] }
const kinds = [story, place, person]
const draftOf = (kind: NoteKind): ViewsDraft => ({ views: viewsOfKind(kind, kinds, t), defaultView: null, picked: '', others: {} })

describe('reordering the left bar', () => {
  const start = draftOf(story)
  it.each([
    ['the bar kind to the front: its built-in views become declared ones, and the person kind moves to 4',
      ['kind:place|list', 'kind:story|board', 'kind:story|list', 'kind:person|people'],
      ['kind:place|list', 'kind:story|board', 'kind:story|list', 'kind:person|people'], ['place', 'person']],
    ['two entries of the edited kind swap: the person kind keeps its order 3 and stays out',
      ['kind:story|list', 'kind:story|board', 'kind:person|people', 'kind:place|list'],
      ['kind:story|list', 'kind:story|board', 'kind:person|people', 'kind:place|list'], ['place']],
  ])('%s', (_name, ids, order, others) => {
    const moved = reorderBarEntries(start, kinds, 'story', ids, t)
    expect(kindViewEntries(draftKinds(kinds, 'story', moved), t).map(entry => entry.id)).toEqual(order)
    expect(Object.keys(moved.others)).toEqual(others)
  })

  it('numbers every entry by its place, from 1, and sends each changed kind after the edited one', () => {
    const moved = reorderBarEntries(start, kinds, 'story', ['kind:person|people', 'kind:story|board', 'kind:story|list', 'kind:place|list'], t)
    const changes = draftChanges(moved)
    expect(changes.views.map(each => each.bar?.order)).toEqual([2, 3])
    expect(changes.others.map(other => [other.kind, other.views.map(each => [each.id, each.bar])])).toEqual([
      ['person', [['people', { order: 1, icon: 'user' }]]],
      ['place', [['list', { order: 4 }], ['master', undefined]]],
    ])
  })
})

describe('other kinds\' orders after the stored kinds change', () => {
  const others = { place: [view('list', 'list', { bar: { order: 1 } })], person: [view('people', 'list', { bar: { order: 2 } })] }
  it.each([
    ['nothing changed: all kept', kinds, ['place', 'person']],
    ['the person kind was saved: only the place kind is kept', [story, place, { ...person, views: others.person }], ['place']],
    ['the place kind is gone', [story, person], ['person']],
    ['only the edited kind was saved: both kept', [{ ...story, views: [] }, place, person], ['place', 'person']],
  ])('%s', (_name, after, kept) => {
    expect(Object.keys(keptOtherViews(others, kinds, after))).toEqual(kept)
  })
})
