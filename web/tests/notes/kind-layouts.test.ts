import { describe, expect, it } from 'vitest'
import { sectionsInOrder } from '../../app/utils/notes/grid-layout'
import {
  cardCatalog, hasOwnLayout, kindCardLayout, kindPageLayout, shownPartLabels, kindPlaceLayout, layoutTarget, layoutUpdate, mediaLookOf, placeCatalog, usualCardLayout, usualPageLayout,
} from '../../app/utils/notes/kind-layouts'
import { mapEdges, mapLayout, noteFieldRelations } from '../../app/utils/notes/relations'
import type { KindView, Note, NoteKind } from '../../app/utils/notes/types'
import { t } from './translate'

const place: NoteKind = {
  name: 'place',
  label: 'Place',
  fields: [
    { key: 'year', label: 'Year', type: 'number' },
    { key: 'cover', label: 'Cover', type: 'media' },
    { key: 'place', label: 'Place', type: 'text' },
  ],
}
const plain: NoteKind = { name: 'plain', label: 'Plain', fields: [] }
const parts = (layout: ReturnType<typeof kindPageLayout>) => sectionsInOrder(layout).filter(section => section.items.length > 0).map(section => [section.id, section.items.map(item => item.id)])

describe('layouts of a kind', () => {
  it('shows a kind without fields its text first, then the blocks', () => {
    expect(parts(kindPageLayout(plain, t))).toEqual([
      ['text', ['text']], ['files', ['attachments']], ['relations', ['links']], ['about', ['sources', 'used', 'details']],
    ])
  })

  it('stores no page layout when it equals the usual page, and replaces a broken one by the usual page', () => {
    expect(layoutUpdate(place, [place], 'page', usualPageLayout(place, t), t)).toEqual({ form: null })
    expect(layoutUpdate(place, [place], 'page', null, t)).toEqual({ form: null })
    const broken = { ...place, form: { v: 1, rows: [{ id: 'r', cols: [{ id: 'a', w: 6, sections: [] }, { id: 'b', w: 5, sections: [] }] }], hidden: [] } }
    expect(kindPageLayout(broken, t)).toEqual(usualPageLayout(place, t))
    expect(hasOwnLayout(broken, [broken], 'page', t)).toBe(true)
  })

  it('lets a following quick edit show only fields and text, and the preview a map row', () => {
    expect(placeCatalog(place, 'edit', t).items.map(item => item.id)).toEqual(['field:year', 'field:cover', 'field:place', 'text'])
    expect(parts(kindPlaceLayout(place, 'edit', t))).toEqual([['fields', ['field:year', 'field:cover', 'field:place']], ['text', ['text']]])
    const preview = kindPlaceLayout(place, 'preview', t)
    expect(preview.rows.at(-1)!.id).toBe('map')
    expect(hasOwnLayout(place, [place], 'preview', t)).toBe(false)
    expect(layoutUpdate(place, [place], 'preview', preview, t)).toEqual({ layouts: { preview } })
  })

  it('gives the list card a 1-unit cover column and the facts Year, Place and Updated in 3 cells', () => {
    const view: KindView = { id: 'list', name: 'List', mode: 'list', cover: 'cover' }
    const card = usualCardLayout(place, view, t)
    expect(card.rows[0]!.cols.map(column => [column.id, column.w, column.at])).toEqual([['cover', 1, { s: 2 }], ['body', 11, { s: 10 }]])
    expect(parts(card)).toEqual([['cover', ['field:cover']], ['main', ['title']], ['facts', ['field:year', 'field:place', 'updated']]])
    expect(card.hidden).toEqual(['text'])
    expect(sectionsInOrder(card).find(section => section.id === 'facts')).toMatchObject({ cols: 3, at: { s: 1 } })
  })

  it('stacks a board card: cover, then the title and facts', () => {
    const card = usualCardLayout(place, { id: 'b', name: 'B', mode: 'board', cover: 'cover', groupField: 'place' }, t)
    expect(parts(card)).toEqual([['cover', ['field:cover']], ['main', ['title', 'field:year']]])
  })

  it('stores a card in the views and drops it when it equals the usual card', () => {
    const target = layoutTarget(place, [place], 'card:list', t)!
    expect(target.view?.mode).toBe('list')
    const changed = { ...target.layout, hidden: [...target.layout.hidden, 'updated'] }
    const update = layoutUpdate(place, [place], 'card:list', changed, t)
    expect(update.views!.find(view => view.id === 'list')?.card).toEqual(changed)
    expect(update.views!.map(view => view.id)).toEqual(['list', 'table', 'master'])
    const back = layoutUpdate({ ...place, views: update.views }, [place], 'card:list', usualCardLayout(place, update.views![0]!, t), t)
    expect(back.views![0]).not.toHaveProperty('card')
    expect(layoutTarget(place, [place], 'card:table', t)).toBeNull()
    expect(kindCardLayout(place, { id: 'x', name: 'X', mode: 'list', card: { broken: true } }, t)).toEqual(usualCardLayout(place, { id: 'x', name: 'X', mode: 'list' }, t))
  })

  it('falls back to the default look for stored options that are not choices', () => {
    const item = placeCatalog(place, 'page', t).items.find(entry => entry.id === 'field:cover')
    expect(mediaLookOf({ id: 'field:cover', span: 1, o: { shape: 'hexagon', fit: 'cover' } }, item)).toEqual({ shape: 'original', fit: 'cover' })
  })
})

const note = (id: string, fields: Note['fields'] = {}, kind = 'person'): Note => ({ id, projectId: 'p', title: id.toUpperCase(), content: '', kind, fields })
const person: NoteKind = { name: 'person', label: 'Person', fields: [{ key: 'friends', label: 'Friends', type: 'link', many: true }] }

describe('relations and the map', () => {
  it('groups outgoing link fields first, then incoming ones by kind and field', () => {
    const notes = [note('a', { friends: ['c', 'b', 'gone'] }), note('b'), note('c', { friends: ['a'] })]
    expect(noteFieldRelations(notes[0]!, [person], notes, t)).toEqual([
      { label: 'Friends', notes: [{ id: 'b', title: 'B' }, { id: 'c', title: 'C' }] },
      { label: 'In Person · Friends', notes: [{ id: 'c', title: 'C' }] },
    ])
  })

  it('draws a neighbour linked twice once, with the link field', () => {
    const notes = [note('a', { friends: ['b'] }), note('b')]
    const edges = mapEdges(notes, [person], { a: [{ id: 'l', linkType: 'supports', direction: 'out', other: { type: 'note', id: 'b' } }] }, t)
    expect(edges).toEqual([{ a: 'a', b: 'b', rel: 'Friends' }, { a: 'a', b: 'b', rel: 'Supports' }])
    expect(mapLayout('a', edges, 1).first).toEqual([{ id: 'b', rel: 'Friends', y: 0 }])
  })

  it('draws 12 of 15 neighbours and, with 2 hops, 12 of 20 second-ring notes, 11 extra in all', () => {
    const edges = [
      ...Array.from({ length: 15 }, (_, index) => ({ a: 'centre', b: `n${index}`, rel: 'r' })),
      ...Array.from({ length: 20 }, (_, index) => ({ a: `n${index % 3}`, b: `far${index}`, rel: 'r' })),
    ]
    const one = mapLayout('centre', edges, 1)
    expect([one.first.length, one.second.length, one.extra]).toEqual([12, 0, 3])
    expect(one.first.map(entry => entry.y)).toEqual(Array.from({ length: 12 }, (_, index) => index * 30))
    const two = mapLayout('centre', edges, 2)
    expect([two.first.length, two.second.length, two.extra]).toEqual([12, 12, 11])
    expect(two.second.map(entry => entry.y)).toEqual(Array.from({ length: 12 }, (_, index) => index * 30))
    // n0 reaches the second-ring rows 0 to 6, n1 the rows 7 to 11 drawn of its seven; n2 none drawn.
    expect(two.first.slice(0, 4).map(entry => entry.y)).toEqual([90, 270, 300, 330])
    expect(two.centre).toBe((90 + two.first[11]!.y) / 2)
    expect(two.height).toBe(Math.max(two.first[11]!.y + 30, 360))
    expect(mapLayout('lonely', edges, 2)).toEqual({ centre: 0, first: [], second: [], extra: 0, height: 30 })
  })
})

describe('what a view\'s card shows', () => {
  it.each([
    ['a board with a cover', { id: 'b', name: 'B', mode: 'board', cover: 'cover' } as KindView, ['Cover', 'Title', 'Year', 'Place']],
    ['a list without one also shows when it changed', { id: 'l', name: 'L', mode: 'list' } as KindView, ['Title', 'Year', 'Place', 'Updated']],
  ])('names the parts of %s in reading order', (_name, view, labels) => {
    expect(shownPartLabels(kindCardLayout(place, view, t), cardCatalog(place, view.mode, t))).toEqual(labels)
  })
})
