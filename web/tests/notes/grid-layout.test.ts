import { describe, expect, it } from 'vitest'
import {
  GridLayoutError, addRow, addSection, columnLines, deleteColumn, deleteRow, deleteSection, drawnWidths, isValidLayout, layoutPath,
  moveColumn, movePart, moveRow, moveSection, normalizeLayout, partOption, resizeColumns, sameLayout, setPartOption, setPartSpan,
  setRowSplit, setSectionCells, setSectionTitle, sizeForWidth, usualLayout, type GridCatalog, type GridLayout,
} from '../../app/utils/notes/grid-layout'

const shape = { key: 'shape', label: 'Shape', default: 'original', choices: [{ value: 'original', label: 'Own' }, { value: 'square', label: 'Square' }] }
const catalog: GridCatalog = {
  groups: [{ id: 'fields', cols: 2 }, { id: 'text', cols: 1 }, { id: 'about', title: 'About', cols: 2 }],
  items: [
    { id: 'field:a', label: 'A', group: 'fields' },
    { id: 'field:pic', label: 'Picture', group: 'fields', wide: true, options: [shape] },
    { id: 'text', label: 'Text', group: 'text', wide: true, required: true },
    { id: 'details', label: 'Details', group: 'about', wide: true },
    { id: 'stray', label: 'Stray', group: 'elsewhere' },
  ],
}

const usual = () => usualLayout(catalog)
const section = (id: string, items: string[], cols = 1) => ({ id, cols, items: items.map(part => ({ id: part, span: 1 })) })
const twoColumns = (): GridLayout => ({
  v: 1,
  hidden: [],
  rows: [
    { id: 'r1', cols: [{ id: 'c1', w: 8, sections: [section('s1', ['field:a', 'text'])] }, { id: 'c2', w: 4, sections: [section('s2', ['details'])] }] },
    { id: 'r2', cols: [{ id: 'c3', w: 12, sections: [section('s3', ['field:pic'], 2)] }] },
  ],
})

function refused(run: () => unknown, message: string): void {
  expect(run).toThrow(GridLayoutError)
  expect(run).toThrow(message)
}

describe('the usual layout', () => {
  it('puts each group in a section of its cells, wide items across, strays in the last group', () => {
    expect(usual()).toEqual({
      v: 1,
      hidden: [],
      rows: [{ id: 'page', cols: [{ id: 'main', w: 12, sections: [
        { id: 'fields', cols: 2, items: [{ id: 'field:a', span: 1 }, { id: 'field:pic', span: 2 }] },
        { id: 'text', cols: 1, items: [{ id: 'text', span: 1 }] },
        { id: 'about', title: 'About', cols: 2, items: [{ id: 'details', span: 2 }, { id: 'stray', span: 1 }] },
      ] }] }],
    })
  })
})

describe('checking a stored layout', () => {
  const withWidths = (...widths: number[]) => ({ v: 1, hidden: [], rows: [{ id: 'r', cols: widths.map((w, index) => ({ id: `c${index}`, w, sections: [] })) }] })
  it.each([
    ['widths 6 · 6', withWidths(6, 6), true],
    ['widths 6 · 5', withWidths(6, 5), false],
    ['widths 13 · −1', withWidths(13, -1), false],
    ['widths 6.5 · 5.5', withWidths(6.5, 5.5), false],
    ['version 2', { ...withWidths(12), v: 2 }, false],
    ['no rows', { v: 1, rows: [], hidden: [] }, false],
    ['a medium width of 0', { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'c', w: 12, at: { m: 0 }, sections: [] }] }] }, false],
    ['a section of 7 cells', { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'c', w: 12, sections: [{ id: 's', cols: 7, items: [] }] }] }] }, false],
    ['a narrow section of 0 cells', { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'c', w: 12, sections: [{ id: 's', cols: 1, at: { s: 0 }, items: [] }] }] }] }, false],
    ['a repeated column id', { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'x', w: 6, sections: [] }, { id: 'x', w: 6, sections: [] }] }] }, false],
    ['a row and its column of one id', { v: 1, hidden: [], rows: [{ id: 'x', cols: [{ id: 'x', w: 12, sections: [] }] }] }, true],
    ['a numeric id', { v: 1, hidden: [], rows: [{ id: 1, cols: [{ id: 'c', w: 12, sections: [] }] }] }, false],
    ['an inner row in an inner row', { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'c', w: 12, sections: [
      { id: 'i', cols: [{ id: 'ic', w: 12, sections: [{ id: 'ii', cols: [{ id: 'iic', w: 12, sections: [] }] }] }] },
    ] }] }] }, false],
    ['an inner row of sections', { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'c', w: 12, sections: [
      { id: 'i', cols: [{ id: 'ic', w: 6, sections: [section('s', [])] }, { id: 'ic2', w: 6, sections: [] }] },
    ] }] }] }, true],
  ])('%s: %s', (_name, value, valid) => {
    expect(isValidLayout(value)).toBe(valid)
    if (!valid) expect(normalizeLayout(value, catalog)).toEqual(usual())
  })

  it('drops unknown parts and repeats, clamps spans, and places a new catalog item at the end of the first section', () => {
    const stored = twoColumns()
    stored.rows[0]!.cols[0]!.sections[0] = { id: 's1', cols: 1, items: [{ id: 'gone', span: 1 }, { id: 'text', span: 5, o: {} }] }
    ;(stored.rows[0] as { min?: number }).min = 3
    stored.hidden = ['text', 'details', 'nothing']
    const layout = normalizeLayout(stored, catalog)
    expect(layout.rows[0]!.cols[0]!.sections[0]).toEqual({ id: 's1', cols: 1, items: [{ id: 'text', span: 1 }, { id: 'field:a', span: 1 }, { id: 'stray', span: 1 }] })
    expect(layout.hidden).toEqual([])
    expect('min' in layout.rows[0]!).toBe(false)
    expect(normalizeLayout(stored, { ...catalog, unlisted: 'hidden' }).hidden).toEqual(['field:a', 'stray'])
    expect(normalizeLayout(null, catalog)).toEqual(usual())
  })
})

describe('editing parts', () => {
  it('moves a part into a section before another, hides it, and shows it again at its cells', () => {
    const layout = twoColumns()
    const moved = movePart(layout, catalog, 'details', 's1', 'text')
    expect(moved.rows[0]!.cols[0]!.sections[0]).toMatchObject({ items: [{ id: 'field:a' }, { id: 'details' }, { id: 'text' }] })
    const hidden = movePart(moved, catalog, 'field:pic', 'hidden')
    expect(hidden.hidden).toEqual(['field:pic'])
    expect(movePart(hidden, catalog, 'field:pic', 's3').rows[1]!.cols[0]!.sections[0]).toMatchObject({ items: [{ id: 'field:pic', span: 2 }] })
    expect(layout).toEqual(twoColumns())
  })

  it.each([
    [() => movePart(twoColumns(), catalog, 'nothing', 's1'), 'That part is not on the page.'],
    [() => movePart(twoColumns(), catalog, 'text', 'hidden'), 'Text is required, so it stays visible.'],
    [() => movePart(twoColumns(), catalog, 'details', 'nowhere'), 'That section is not on the page.'],
    [() => setPartOption(twoColumns(), catalog, 'stray', 'shape', 'square'), 'That part is not on the page.'],
    [() => addSection(twoColumns(), 'nowhere'), 'That column is not on the page.'],
    [() => deleteColumn(twoColumns(), 'c3'), 'A row keeps at least one column. Delete the row instead.'],
    [() => resizeColumns(twoColumns(), 'nowhere', 0, 6, 'l'), 'That row is not on the page.'],
    [() => setRowSplit(twoColumns(), 'r1', [4, 4, 4], 'm'), 'On a smaller panel a row keeps its columns; change how many on the wide one.'],
    [() => setRowSplit(twoColumns(), 'r1', [6, 5], 'l'), 'The columns of a row add up to 12 units.'],
    [() => addRow(twoColumns(), 'nowhere'), 'That column is not on the page.'],
    [() => addRow(addRow(twoColumns(), 'c3'), 'col1'), 'A row inside a column holds sections only.'],
    [() => deleteRow(deleteRow(twoColumns(), 'r2').layout, 'r1'), 'The page keeps at least one row.'],
    [() => moveRow(addRow(twoColumns(), 'c3'), 'r2', undefined, 'c1'), 'A row that holds rows stays on the page.'],
  ])('refuses %#', (run, message) => {
    refused(run, message)
  })

  it('keeps options only while they differ from the default and clamps spans to the largest cells', () => {
    const set = setPartOption(twoColumns(), catalog, 'field:pic', 'shape', 'square')
    expect(set.rows[1]!.cols[0]!.sections[0]!).toMatchObject({ items: [{ id: 'field:pic', o: { shape: 'square' } }] })
    expect(partOption({ id: 'x', span: 1 }, shape)).toBe('original')
    const cleared = setPartOption(set, catalog, 'field:pic', 'shape', 'original')
    expect('o' in (cleared.rows[1]!.cols[0]!.sections[0] as { items: object[] }).items[0]!).toBe(false)
    expect(setPartSpan(twoColumns(), 'field:pic', 9).rows[1]!.cols[0]!.sections[0]).toMatchObject({ items: [{ span: 2 }] })
    expect(setPartSpan(twoColumns(), 'nothing', 9)).toEqual(twoColumns())
  })
})

describe('editing sections, columns and rows', () => {
  it('sets cells per size, clamping every span to the largest of the three', () => {
    const wide = setPartSpan(setSectionCells(twoColumns(), 's3', 4, 'l'), 'field:pic', 4)
    const medium = setSectionCells(wide, 's3', 1, 'm')
    expect(medium.rows[1]!.cols[0]!.sections[0]).toMatchObject({ cols: 4, at: { m: 1 }, items: [{ span: 4 }] })
    const back = setSectionCells(medium, 's3', undefined, 'm')
    expect('at' in back.rows[1]!.cols[0]!.sections[0]!).toBe(false)
    expect(setSectionCells(twoColumns(), 's3', 9, 'l').rows[1]!.cols[0]!.sections[0]).toMatchObject({ cols: 6 })
    expect(setSectionTitle(twoColumns(), 's1', '  ').rows[0]!.cols[0]!.sections[0]).not.toHaveProperty('title')
    expect(setSectionTitle(twoColumns(), 's1', 'Facts').rows[0]!.cols[0]!.sections[0]).toMatchObject({ title: 'Facts' })
  })

  it('refuses to delete the only section with parts, and deletes it when empty', () => {
    const single: GridLayout = { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'c', w: 12, sections: [section('s', ['text'])] }] }] }
    refused(() => deleteSection(single, 's'), 'The page keeps one section while it has parts. Add another section first.')
    const empty: GridLayout = { v: 1, hidden: [], rows: [{ id: 'r', cols: [{ id: 'c', w: 12, sections: [section('s', [])] }] }] }
    expect(deleteSection(empty, 's').layout.rows[0]!.cols[0]!.sections).toEqual([])
    const moved = deleteSection(twoColumns(), 's2')
    expect([moved.moved, moved.layout.rows[0]!.cols.map(column => column.sections.length)]).toEqual([1, [1, 0]])
  })

  it('adds sections with the smallest free id and moves them between columns', () => {
    const added = addSection(twoColumns(), 'c2')
    expect(added.rows[0]!.cols[1]!.sections[1]).toEqual({ id: 'section1', title: 'New section', cols: 1, items: [] })
    const moved = moveSection(added, 'section1', 'c1', 's1')
    expect(moved.rows[0]!.cols[0]!.sections.map(entry => entry.id)).toEqual(['section1', 's1'])
    expect(moveSection(added, 's1', 'c1', 's1')).toEqual(added)
  })

  it('moves, deletes and resizes columns', () => {
    expect(moveColumn(twoColumns(), 'c1', 'c2', true).rows[0]!.cols.map(column => column.id)).toEqual(['c2', 'c1'])
    expect(moveColumn(twoColumns(), 'c1', 'c3', true)).toEqual(twoColumns())
    const deleted = deleteColumn(twoColumns(), 'c2')
    expect([deleted.sections, deleted.parts, deleted.layout.rows[0]!.cols[0]!.w]).toEqual([1, 1, 12])
    expect(resizeColumns(twoColumns(), 'r1', 0, 11.6, 'l').rows[0]!.cols.map(column => column.w)).toEqual([11, 1])
    expect(resizeColumns(twoColumns(), 'r1', 0, 6, 'm').rows[0]!.cols.map(column => [column.w, column.at])).toEqual([[8, { m: 6 }], [4, { m: 6 }]])
  })

  it('splits a row 6 · 6 into 4 · 4 · 4 with new column ids and no smaller sizes left', () => {
    const start: GridLayout = { v: 1, hidden: [], rows: [{ id: 'r', cols: [
      { id: 'col1', w: 6, at: { m: 12 }, sections: [section('s1', [])] },
      { id: 'c2', w: 6, at: { s: 12 }, sections: [] },
    ] }] }
    const split = setRowSplit(start, 'r', [4, 4, 4], 'l')
    expect(split.rows[0]!.cols).toEqual([
      { id: 'col1', w: 4, sections: [section('s1', [])] },
      { id: 'c2', w: 4, sections: [] },
      { id: 'col2', w: 4, sections: [] },
    ])
    const joined = setRowSplit(split, 'r', [12], 'l')
    expect(joined.rows[0]!.cols).toEqual([{ id: 'col1', w: 12, sections: [section('s1', [])] }])
    expect(setRowSplit(twoColumns(), 'r1', [12, 12], 's').rows[0]!.cols.map(column => column.at)).toEqual([{ s: 12 }, { s: 12 }])
  })

  it('adds rows and inner rows, and deletes them putting their sections in place', () => {
    const inner = addRow(twoColumns(), 'c3')
    expect(inner.rows[1]!.cols[0]!.sections[1]).toEqual({ id: 'row1', cols: [
      { id: 'col1', w: 6, sections: [{ id: 'section1', cols: 1, items: [] }] },
      { id: 'col2', w: 6, sections: [{ id: 'section2', cols: 1, items: [] }] },
    ] })
    const flattened = deleteRow(inner, 'row1')
    expect([flattened.sections, flattened.layout.rows[1]!.cols[0]!.sections.map(entry => entry.id)]).toEqual([2, ['s3', 'section1', 'section2']])
    const first = deleteRow(twoColumns(), 'r1')
    expect(first.layout.rows[0]!.cols[0]!.sections.map(entry => entry.id)).toEqual(['s1', 's2', 's3'])
    const last = deleteRow(twoColumns(), 'r2')
    expect(last.layout.rows[0]!.cols[1]!.sections.map(entry => entry.id)).toEqual(['s2', 's3'])
    expect(addRow(twoColumns()).rows[2]).toEqual({ id: 'row1', cols: [{ id: 'col1', w: 12, sections: [{ id: 'section1', cols: 1, items: [] }] }] })
  })

  it('moves a row into a column and back among the top-level rows', () => {
    const into = moveRow(twoColumns(), 'r2', undefined, 'c1')
    expect(into.rows.map(row => row.id)).toEqual(['r1'])
    expect(into.rows[0]!.cols[0]!.sections.map(entry => entry.id)).toEqual(['s1', 'r2'])
    expect(moveRow(into, 'r2', 'r1').rows.map(row => row.id)).toEqual(['r2', 'r1'])
  })
})

describe('paths, lines and drawing', () => {
  it('finds the chain to a part and groups columns into lines', () => {
    const inner = addRow(twoColumns(), 'c3')
    expect(layoutPath(inner, 'section', 'section2')).toEqual([
      { kind: 'row', id: 'r2' }, { kind: 'col', id: 'c3' }, { kind: 'row', id: 'row1' }, { kind: 'col', id: 'col2' }, { kind: 'section', id: 'section2' },
    ])
    expect(layoutPath(inner, 'part', 'details')).toEqual([{ kind: 'row', id: 'r1' }, { kind: 'col', id: 'c2' }, { kind: 'section', id: 's2' }, { kind: 'part', id: 'details' }])
    expect(layoutPath(inner, 'part', 'nothing')).toBeNull()
    const row = setRowSplit(twoColumns(), 'r1', [12, 12], 's').rows[0]!
    expect([columnLines(row, 'l'), columnLines(row, 's')]).toEqual([[[0, 1]], [[0], [1]]])
    expect(sameLayout(twoColumns(), twoColumns())).toBe(true)
  })

  it.each([
    [[8, 4], [true, false], [12, 0]],
    [[8, 4], [false, true], [0, 12]],
    [[4, 4, 4], [true, false, true], [8, 0, 4]],
    [[4, 4, 4], [false, false, true], [0, 0, 12]],
    [[6, 6], [true, true], [6, 6]],
  ])('widths %j with drawn %j are drawn %j', (widths, drawn, result) => {
    expect(drawnWidths(widths, drawn)).toEqual(result)
  })

  it.each([[1100, 'l'], [900, 'l'], [899, 'm'], [560, 'm'], [559, 's']])('a panel of %i px is %s', (width, size) => {
    expect(sizeForWidth(width)).toBe(size)
  })
})
