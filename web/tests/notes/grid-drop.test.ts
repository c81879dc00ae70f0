import { describe, expect, it } from 'vitest'
import { dropPart, dropsAfter, type PartDropTarget } from '../../app/utils/notes/grid-drop'
import { GridLayoutError, type GridCatalog, type GridLayout } from '../../app/utils/notes/grid-layout'

const catalog: GridCatalog = { items: ['a', 'b', 'c', 'd', 'x'].map(id => ({ id, label: id.toUpperCase(), required: id === 'x' })) }
const layout: GridLayout = {
  v: 1,
  hidden: ['d'],
  rows: [{ id: 'r', cols: [
    { id: 'c1', w: 6, sections: [{ id: 's1', cols: 1, items: [{ id: 'a', span: 1 }, { id: 'b', span: 1 }, { id: 'c', span: 1 }] }] },
    { id: 'c2', w: 6, sections: [{ id: 's2', cols: 2, items: [{ id: 'x', span: 1 }] }, { id: 'i', cols: [{ id: 'ic', w: 12, sections: [{ id: 's3', cols: 1, items: [] }] }] }] },
  ] }],
}
const order = (result: GridLayout | null) => result && result.rows[0]!.cols.map(column => column.sections.map(entry => ('items' in entry ? entry.items.map(part => part.id).join('') : entry.cols[0]!.sections.map(inner => ('items' in inner ? inner.items.map(part => part.id).join('') : '')).join(''))))

describe('dropping a part in the designer', () => {
  it.each([
    ['before a part', 'c', { kind: 'part', id: 'a', after: false }, [['cab'], ['x', '']]],
    ['after a part', 'a', { kind: 'part', id: 'b', after: true }, [['bac'], ['x', '']]],
    ['after the last part', 'a', { kind: 'part', id: 'c', after: true }, [['bca'], ['x', '']]],
    ['into a section', 'a', { kind: 'section', id: 's2' }, [['bc'], ['xa', '']]],
    ['into a column: its last plain section', 'b', { kind: 'column', id: 'c2' }, [['ac'], ['xb', '']]],
    ['into an inner column', 'b', { kind: 'column', id: 'ic' }, [['ac'], ['x', 'b']]],
    ['a hidden part into a section', 'd', { kind: 'section', id: 's1' }, [['abcd'], ['x', '']]],
    ['into the hidden zone', 'a', { kind: 'hidden' }, [['bc'], ['x', '']]],
  ] as Array<[string, string, PartDropTarget, string[][]]>)('%s', (_name, part, target, expected) => {
    expect(order(dropPart(layout, catalog, part, target))).toEqual(expected)
  })

  it('does nothing on the part itself, and refuses to hide a required part', () => {
    expect(dropPart(layout, catalog, 'a', { kind: 'part', id: 'a', after: true })).toBeNull()
    expect(() => dropPart(layout, catalog, 'x', { kind: 'hidden' })).toThrow(GridLayoutError)
    expect(dropPart(layout, catalog, 'a', { kind: 'hidden' })!.hidden).toEqual(['d', 'a'])
  })

  it.each([
    [{ left: 0, top: 0, width: 100, height: 20 }, 60, 5, true, true],
    [{ left: 0, top: 0, width: 100, height: 20 }, 40, 15, true, false],
    [{ left: 0, top: 0, width: 100, height: 20 }, 90, 5, false, false],
    [{ left: 0, top: 0, width: 100, height: 20 }, 10, 15, false, true],
  ])('a drop at the box %j, %i, %i (across: %s) falls after: %s', (box, x, y, across, after) => {
    expect(dropsAfter(box, x, y, across)).toBe(after)
  })
})
