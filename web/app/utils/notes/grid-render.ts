import { drawnWidths, isInnerRow, spanAt, valueAt, type GridColumn, type GridLayout, type GridPart, type GridRow, type GridSection, type GridSize } from './grid-layout'

// What a layout draws at one size: parts with nothing to show are left out, then empty sections,
// columns and rows, and the widths of columns left out go to their neighbours.

export interface DrawnPart {
  part: GridPart
  span: number
}

export interface DrawnSection {
  kind: 'section'
  section: GridSection
  cells: number
  parts: DrawnPart[]
}

export interface DrawnColumn {
  column: GridColumn
  width: number
  entries: Array<DrawnSection | DrawnRow>
}

export interface DrawnRow {
  kind: 'row'
  row: GridRow
  columns: DrawnColumn[]
}

function drawSection(section: GridSection, size: GridSize, skip: (id: string) => boolean): DrawnSection | null {
  const parts = section.items.filter(part => !skip(part.id)).map(part => ({ part, span: spanAt(part, section, size) }))
  return parts.length > 0 ? { kind: 'section', section, cells: valueAt(section.cols, section.at, size), parts } : null
}

export function drawRow(row: GridRow, size: GridSize, skip: (id: string) => boolean): DrawnRow | null {
  const columns = row.cols.map((column) => {
    const entries = column.sections
      .map(entry => (isInnerRow(entry) ? drawRow(entry, size, skip) : drawSection(entry, size, skip)))
      .filter((entry): entry is DrawnSection | DrawnRow => entry !== null)
    return { column, width: valueAt(column.w, column.at, size), entries }
  })
  const widths = drawnWidths(columns.map(column => column.width), columns.map(column => column.entries.length > 0))
  const drawn = columns.map((column, index) => ({ ...column, width: widths[index]! })).filter(column => column.entries.length > 0)
  return drawn.length > 0 ? { kind: 'row', row, columns: drawn } : null
}

export function drawLayout(layout: GridLayout, size: GridSize, skip: (id: string) => boolean): DrawnRow[] {
  return layout.rows.map(row => drawRow(row, size, skip)).filter((row): row is DrawnRow => row !== null)
}
