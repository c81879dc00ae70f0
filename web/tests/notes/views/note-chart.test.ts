import { describe, expect, it } from 'vitest'
import { chartGraph, chartHighlight, edgePath } from '../../../app/utils/notes/note-chart'
import type { Note, NoteKind } from '../../../app/utils/notes/types'
import { t } from '../translate'

const place: NoteKind = {
  name: 'place', label: 'Place', fields: [
    { key: 'near', label: 'Near', type: 'link', to: 'place', many: true },
    { key: 'seen', label: 'Seen in', type: 'link' },
  ],
}
const person: NoteKind = { name: 'person', label: 'Person', fields: [{ key: 'home', label: 'Home', type: 'link', to: 'place' }] }
const other: NoteKind = { name: 'other', label: 'Other', fields: [{ key: 'home', label: 'Home', type: 'link', to: 'person' }] }
const kinds = [place, person, other]
const note = (id: string, kind: string, title: string, fields: Note['fields'] = {}): Note => ({ id, projectId: 'p', title, content: '', kind, fields })
const notes = [
  note('harbour', 'place', 'Harbour', { near: ['market', 'market', 'gone'], seen: 'ada' }),
  note('market', 'place', 'Market', { near: ['harbour'] }),
  note('ada', 'person', 'Ada', { home: 'harbour' }),
  note('bo', 'person', 'Bo', { home: 'harbour' }),
  note('x', 'other', 'X', { home: 'ada' }),
]
const places = notes.filter(each => each.kind === 'place')
const edges = (field?: string) => chartGraph(place, kinds, field, places, notes, t).edges.map(edge => `${edge.from}>${edge.to}:${edge.label}`)

describe('the relations chart', () => {
  it('counts an edge named twice once, leaves out links to missing notes, and draws the other kinds that link here', () => {
    expect(edges()).toEqual([
      'harbour>market:Near', 'harbour>ada:Seen in', 'market>harbour:Near', 'harbour>ada:In Person · Home', 'harbour>bo:In Person · Home',
    ])
  })

  it('draws only the chart field of the kind, and still the kinds that link to it', () => {
    expect(edges('seen')).toEqual(['harbour>ada:Seen in', 'harbour>ada:In Person · Home', 'harbour>bo:In Person · Home'])
  })

  it('orders the right column by kind label, then title', () => {
    expect(chartGraph(place, kinds, undefined, places, notes, t).right.map(each => each.id)).toEqual(['ada', 'bo', 'harbour', 'market'])
  })

  it('highlights a row, the rows it links to and their edges', () => {
    const graph = chartGraph(place, kinds, undefined, places, notes, t)
    const lit = chartHighlight(graph.edges, 'right', 'ada')
    expect([[...lit.left], [...lit.right], [...lit.edges]]).toEqual([['harbour'], ['ada'], [1, 3]])
  })

  it('curves from the centre of one row to the centre of the other, control points half way', () => {
    expect(edgePath(0, 2, 100)).toBe('M 0 16 C 50 16, 50 80, 100 80')
  })
})
