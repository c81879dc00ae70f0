import { describe, expect, it } from 'vitest'
import { applyDrop, dropDecision, dropMark, dropPart, dropsAfter, type PartDropTarget } from '../../app/utils/notes/grid-drop'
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

// Two rows: r1 holds c1 (s1 with a and b, then the inner row ir of ic1 with s3 and ic2 with s4
// holding c) and c2 (s2 with x); r2 holds c3 with the empty s5.
const page: GridLayout = {
  v: 1,
  hidden: ['d'],
  rows: [
    { id: 'r1', cols: [
      { id: 'c1', w: 6, sections: [
        { id: 's1', cols: 1, items: [{ id: 'a', span: 1 }, { id: 'b', span: 1 }] },
        { id: 'ir', cols: [{ id: 'ic1', w: 6, sections: [{ id: 's3', cols: 1, items: [] }] }, { id: 'ic2', w: 6, sections: [{ id: 's4', cols: 1, items: [{ id: 'c', span: 1 }] }] }] },
      ] },
      { id: 'c2', w: 6, sections: [{ id: 's2', cols: 1, items: [{ id: 'x', span: 1 }] }] },
    ] },
    { id: 'r2', cols: [{ id: 'c3', w: 12, sections: [{ id: 's5', cols: 1, items: [] }] }] },
  ],
}

// The page written as rows of columns of entries: a section by its id and parts, an inner row in brackets.
function shape(layout: GridLayout): string {
  const column = (entry: GridLayout['rows'][number]['cols'][number]): string => `${entry.id}(${entry.sections.map(item => ('items' in item ? `${item.id}:${item.items.map(part => part.id).join('')}` : `[${item.cols.map(column).join(' ')}]`)).join(' ')})`
  return layout.rows.map(row => `${row.id}{${row.cols.map(column).join(' ')}}`).join(' ') + ` hidden:${layout.hidden.join('')}`
}

const overA = ['part:a', 'section:s1', 'col:c1', 'row:r1']
const overS4 = ['part:c', 'section:s4', 'col:ic2', 'row:ir', 'col:c1', 'row:r1']

describe('dragging any element of the designer', () => {
  it.each([
    ['a part before a part', 'part:b', overA, false, 'r1{c1(s1:ba [ic1(s3:) ic2(s4:c)]) c2(s2:x)} r2{c3(s5:)} hidden:d'],
    ['a part into an inner section', 'part:x', ['section:s3', 'col:ic1', 'row:ir', 'col:c1', 'row:r1'], false, 'r1{c1(s1:ab [ic1(s3:x) ic2(s4:c)]) c2(s2:)} r2{c3(s5:)} hidden:d'],
    ['a part over a column goes to its last plain section', 'part:a', ['col:c3', 'row:r2'], false, 'r1{c1(s1:b [ic1(s3:) ic2(s4:c)]) c2(s2:x)} r2{c3(s5:a)} hidden:d'],
    ['a hidden part onto a part', 'part:d', overA, true, 'r1{c1(s1:adb [ic1(s3:) ic2(s4:c)]) c2(s2:x)} r2{c3(s5:)} hidden:'],
    ['a part into the hidden zone', 'part:a', ['hidden:'], false, 'r1{c1(s1:b [ic1(s3:) ic2(s4:c)]) c2(s2:x)} r2{c3(s5:)} hidden:da'],
    ['a section into a column', 'section:s2', ['col:c1', 'row:r1'], false, 'r1{c1(s1:ab [ic1(s3:) ic2(s4:c)] s2:x) c2()} r2{c3(s5:)} hidden:d'],
    ['a section after the section under the pointer', 'section:s2', overA, true, 'r1{c1(s1:ab s2:x [ic1(s3:) ic2(s4:c)]) c2()} r2{c3(s5:)} hidden:d'],
    ['a section before an inner section', 'section:s5', overS4, false, 'r1{c1(s1:ab [ic1(s3:) ic2(s5: s4:c)]) c2(s2:x)} r2{c3()} hidden:d'],
    ['a section before an inner row, over its header', 'section:s2', ['row:ir', 'col:c1', 'row:r1'], false, 'r1{c1(s1:ab s2:x [ic1(s3:) ic2(s4:c)]) c2()} r2{c3(s5:)} hidden:d'],
    ['an inner row into a top-level column', 'row:ir', ['col:c2', 'row:r1'], false, 'r1{c1(s1:ab) c2(s2:x [ic1(s3:) ic2(s4:c)])} r2{c3(s5:)} hidden:d'],
    ['an inner row before an entry of a top-level column', 'row:ir', ['part:x', 'section:s2', 'col:c2', 'row:r1'], false, 'r1{c1(s1:ab) c2([ic1(s3:) ic2(s4:c)] s2:x)} r2{c3(s5:)} hidden:d'],
    ['an inner row over a top-level row header leaves the column', 'row:ir', ['row:r2'], false, 'r1{c1(s1:ab) c2(s2:x)} ir{ic1(s3:) ic2(s4:c)} r2{c3(s5:)} hidden:d'],
    ['a top-level row before the row under the pointer', 'row:r2', overA, false, 'r2{c3(s5:)} r1{c1(s1:ab [ic1(s3:) ic2(s4:c)]) c2(s2:x)} hidden:d'],
    ['a top-level row after the row under the pointer', 'row:r1', ['section:s5', 'col:c3', 'row:r2'], true, 'r2{c3(s5:)} r1{c1(s1:ab [ic1(s3:) ic2(s4:c)]) c2(s2:x)} hidden:d'],
    ['a column before a column of its row', 'col:c2', overA, false, 'r1{c2(s2:x) c1(s1:ab [ic1(s3:) ic2(s4:c)])} r2{c3(s5:)} hidden:d'],
    ['an inner column after its neighbour', 'col:ic1', overS4, true, 'r1{c1(s1:ab [ic2(s4:c) ic1(s3:)]) c2(s2:x)} r2{c3(s5:)} hidden:d'],
  ])('%s', (_name, dragged, under, after, expected) => {
    const drop = dropDecision(page, dragged, under, () => after)
    expect(drop).not.toBeNull()
    expect(shape(applyDrop(page, catalog, drop!))).toBe(expected)
  })

  it.each([
    ['the hidden zone itself', 'hidden:', overA],
    ['a section onto a part inside itself', 'section:s1', overA],
    ['an inner row onto its own section', 'row:ir', overS4],
    ['a section into the hidden zone', 'section:s1', ['hidden:']],
    ['a section over a top-level row header', 'section:s2', ['row:r2']],
    ['a part over a row header', 'part:a', ['row:r2']],
    ['a part over a column without sections', 'part:a', ['col:empty', 'row:r1']],
    ['a column over a column of another row', 'col:c2', ['section:s5', 'col:c3', 'row:r2']],
    ['nothing under the pointer', 'part:a', []],
  ])('does nothing for %s', (_name, dragged, under) => {
    expect(dropDecision(page, dragged, under, () => false)).toBeNull()
  })

  it.each([
    ['part:b', overA, true, { key: 'part:a', side: 'after' }],
    ['section:s2', ['col:c1', 'row:r1'], false, { key: 'col:c1', side: 'into' }],
    ['section:s2', ['row:ir', 'col:c1', 'row:r1'], true, { key: 'row:ir', side: 'after' }],
    ['part:b', ['hidden:'], false, { key: 'hidden:', side: 'into' }],
    ['col:c2', overA, false, { key: 'col:c1', side: 'before' }],
  ])('marks the drop of %s', (dragged, under, after, mark) => {
    const drop = dropDecision(page, dragged, under, () => after)
    expect(drop && dropMark(drop)).toEqual(mark)
  })
})
