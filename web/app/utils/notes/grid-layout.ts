// Grid layouts: rows of columns (twelfths wide) holding sections of cells, each cell a part named
// by a catalog. Every operation works on a copy and answers the new layout; a refusal raises
// `GridLayoutError` and changes nothing.

export type GridSize = 'l' | 'm' | 's'
export type SizeSettings = { m?: number, s?: number }

export interface GridPart {
  id: string
  span: number
  o?: Record<string, string>
}

export interface GridSection {
  id: string
  title?: string
  cols: number
  at?: SizeSettings
  items: GridPart[]
}

export interface GridColumn {
  id: string
  w: number
  at?: SizeSettings
  sections: Array<GridSection | GridRow>
}

export interface GridRow {
  id: string
  cols: GridColumn[]
  min?: unknown
}

export interface GridLayout {
  v: 1
  rows: GridRow[]
  hidden: string[]
}

export interface GridOption {
  key: string
  label: string
  default: string
  choices: Array<{ value: string, label: string }>
}

export interface GridCatalogItem {
  id: string
  label: string
  hint?: string
  required?: boolean
  group?: string
  wide?: boolean
  options?: GridOption[]
}

export interface GridCatalog {
  items: GridCatalogItem[]
  groups?: Array<{ id: string, title?: string, cols: number }>
  unlisted?: 'hidden'
}

/** A refused edit; its message is shown to the user. */
export class GridLayoutError extends Error {
  override name = 'GridLayoutError'
}

export const gridSizes: GridSize[] = ['l', 'm', 's']
export const previewWidths: Record<GridSize, number> = { l: 1100, m: 720, s: 400 }
export const rowSplitPresets: number[][] = [[12], [6, 6], [8, 4], [4, 8], [9, 3], [3, 9], [2, 10], [4, 4, 4], [3, 3, 3, 3]]

export function isInnerRow(entry: GridSection | GridRow): entry is GridRow {
  return Array.isArray((entry as GridRow).cols)
}

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const isWhole = (value: unknown, low: number, high: number) => Number.isInteger(value) && (value as number) >= low && (value as number) <= high
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

// ---- Reading a layout ----

export function valueAt(base: number, at: SizeSettings | undefined, size: GridSize): number {
  if (size === 'l') return base
  if (size === 'm') return at?.m ?? base
  return at?.s ?? at?.m ?? base
}

export function hasOwnSetting(at: SizeSettings | undefined, size: GridSize): boolean {
  return size === 'l' || (at !== undefined && at[size] !== undefined)
}

export function largestCells(section: GridSection): number {
  return Math.max(section.cols, section.at?.m ?? 0, section.at?.s ?? 0)
}

export function spanAt(part: GridPart, section: GridSection, size: GridSize): number {
  return clamp(part.span, 1, valueAt(section.cols, section.at, size))
}

/** The sections of a layout in page order. */
export function sectionsInOrder(layout: GridLayout): GridSection[] {
  const found: GridSection[] = []
  for (const row of layout.rows) {
    for (const column of row.cols) for (const entry of column.sections) if (!isInnerRow(entry)) found.push(entry)
    for (const column of row.cols) {
      for (const entry of column.sections) {
        if (!isInnerRow(entry)) continue
        for (const inner of entry.cols) for (const section of inner.sections) if (!isInnerRow(section)) found.push(section)
      }
    }
  }
  return found
}

function allColumns(layout: GridLayout): Array<{ column: GridColumn, row: GridRow, inner: boolean }> {
  const found: Array<{ column: GridColumn, row: GridRow, inner: boolean }> = []
  for (const row of layout.rows) {
    for (const column of row.cols) {
      found.push({ column, row, inner: false })
      for (const entry of column.sections) if (isInnerRow(entry)) for (const inner of entry.cols) found.push({ column: inner, row: entry, inner: true })
    }
  }
  return found
}

function allRows(layout: GridLayout): Array<{ row: GridRow, parent: GridColumn | null }> {
  const found: Array<{ row: GridRow, parent: GridColumn | null }> = []
  for (const row of layout.rows) {
    found.push({ row, parent: null })
    for (const column of row.cols) for (const entry of column.sections) if (isInnerRow(entry)) found.push({ row: entry, parent: column })
  }
  return found
}

function findSection(layout: GridLayout, id: string): { section: GridSection, column: GridColumn } | undefined {
  for (const { column } of allColumns(layout)) {
    for (const entry of column.sections) if (!isInnerRow(entry) && entry.id === id) return { section: entry, column }
  }
  return undefined
}

function findPart(layout: GridLayout, id: string): { part: GridPart, section: GridSection } | undefined {
  for (const section of sectionsInOrder(layout)) {
    const part = section.items.find(item => item.id === id)
    if (part) return { part, section }
  }
  return undefined
}

export function placedPart(layout: GridLayout, id: string): GridPart | undefined {
  return findPart(layout, id)?.part
}

function usedIds(layout: GridLayout): Set<string> {
  const ids = new Set<string>()
  for (const { row } of allRows(layout)) ids.add(row.id)
  for (const { column } of allColumns(layout)) ids.add(column.id)
  for (const section of sectionsInOrder(layout)) ids.add(section.id)
  return ids
}

function newIdFor(layout: GridLayout, prefix: 'row' | 'col' | 'section', taken = usedIds(layout)): string {
  for (let n = 1; ; n += 1) {
    const id = `${prefix}${n}`
    if (!taken.has(id)) {
      taken.add(id)
      return id
    }
  }
}

// ---- Checking and completing a stored layout ----

function validSizes(at: unknown, high: number): boolean {
  if (at === undefined) return true
  if (!isObject(at)) return false
  return (at.m === undefined || isWhole(at.m, 1, high)) && (at.s === undefined || isWhole(at.s, 1, high))
}

// Ids are unique among the rows, among the columns and among the sections of a layout.
interface SeenIds {
  row: Set<string>
  col: Set<string>
  section: Set<string>
}

function freshId(value: Record<string, unknown>, seen: Set<string>): boolean {
  if (typeof value.id !== 'string' || seen.has(value.id)) return false
  seen.add(value.id)
  return true
}

function validSection(value: unknown, ids: SeenIds): boolean {
  if (!isObject(value) || !freshId(value, ids.section)) return false
  if (!isWhole(value.cols, 1, 6) || !validSizes(value.at, 6) || !Array.isArray(value.items)) return false
  return value.items.every(item => isObject(item) && typeof item.id === 'string' && Number.isInteger(item.span) && (item.span as number) >= 1)
}

function validRow(value: unknown, ids: SeenIds, inner: boolean): boolean {
  if (!isObject(value) || !freshId(value, ids.row)) return false
  if (!Array.isArray(value.cols) || value.cols.length === 0) return false
  let width = 0
  for (const column of value.cols) {
    if (!isObject(column) || !freshId(column, ids.col)) return false
    if (!isWhole(column.w, 1, 12) || !validSizes(column.at, 12) || !Array.isArray(column.sections)) return false
    width += column.w as number
    for (const entry of column.sections) {
      const rowLike = isObject(entry) && Array.isArray(entry.cols)
      if (rowLike ? inner || !validRow(entry, ids, true) : !validSection(entry, ids)) return false
    }
  }
  return width === 12
}

/**
 * Whether a stored value is a whole layout: version 1, rows whose column widths are whole numbers
 * from 1 to 12 adding up to 12 (each width at the other sizes 1 to 12 too), sections of 1 to 6
 * cells, string ids unique among rows, columns and sections, and inner rows holding sections only.
 */
export function isValidLayout(value: unknown): value is GridLayout {
  if (!isObject(value) || value.v !== 1 || !Array.isArray(value.rows) || value.rows.length === 0) return false
  if (value.hidden !== undefined && !(Array.isArray(value.hidden) && value.hidden.every(id => typeof id === 'string'))) return false
  const ids: SeenIds = { row: new Set(), col: new Set(), section: new Set() }
  return value.rows.every(row => validRow(row, ids, false))
}

function itemSpan(item: GridCatalogItem, cells: number): number {
  return item.wide ? cells : 1
}

export function usualLayout(catalog: GridCatalog): GridLayout {
  const groups = catalog.groups && catalog.groups.length > 0 ? catalog.groups : [{ id: '', cols: 1 }]
  const known = new Set(groups.map(group => group.id))
  const last = groups[groups.length - 1]!.id
  const sections: GridSection[] = []
  for (const group of groups) {
    const items = catalog.items.filter(item => (known.has(item.group ?? '') ? (item.group ?? '') : last) === group.id)
    if (items.length === 0) continue
    sections.push({
      id: group.id || 'main',
      ...('title' in group && group.title ? { title: group.title } : {}),
      cols: group.cols,
      items: items.map(item => ({ id: item.id, span: itemSpan(item, group.cols) })),
    })
  }
  return { v: 1, rows: [{ id: 'page', cols: [{ id: 'main', w: 12, sections }] }], hidden: [] }
}

export function normalizeLayout(stored: unknown, catalog: GridCatalog): GridLayout {
  if (!isValidLayout(stored)) return usualLayout(catalog)
  const layout = copy(stored)
  layout.hidden ??= []
  const items = new Map(catalog.items.map(item => [item.id, item]))
  const kept = new Set<string>()
  for (const section of sectionsInOrder(layout)) {
    const largest = largestCells(section)
    section.items = section.items.filter(part => items.has(part.id) && !kept.has(part.id) && kept.add(part.id)).map(part => ({
      id: part.id,
      span: clamp(part.span, 1, largest),
      ...(isObject(part.o) && Object.keys(part.o).length > 0 ? { o: part.o } : {}),
    }))
  }
  layout.hidden = layout.hidden.filter(id => items.has(id) && !kept.has(id) && kept.add(id))
  for (const { row } of allRows(layout)) delete row.min
  const missing = catalog.items.filter(item => !kept.has(item.id))
  if (missing.length === 0) return layout
  if (catalog.unlisted === 'hidden') {
    layout.hidden.push(...missing.map(item => item.id))
    return layout
  }
  let first = sectionsInOrder(layout)[0]
  if (!first) {
    first = { id: 'main', cols: 1, items: [] }
    layout.rows[0]!.cols[0]!.sections.push(first)
  }
  for (const item of missing) first.items.push({ id: item.id, span: first.cols })
  return layout
}

export function sameLayout(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b)
}

// ---- Parts ----

export function movePart(layout: GridLayout, catalog: GridCatalog, partId: string, target: string, beforeId?: string): GridLayout {
  const next = copy(layout)
  const placed = findPart(next, partId)
  const hiddenAt = next.hidden.indexOf(partId)
  if (!placed && hiddenAt < 0) throw new GridLayoutError('That part is not on the page.')
  const item = catalog.items.find(entry => entry.id === partId)
  if (target === 'hidden') {
    if (item?.required) throw new GridLayoutError(`${item.label} is required, so it stays visible.`)
    if (placed) placed.section.items = placed.section.items.filter(part => part.id !== partId)
    if (hiddenAt < 0) next.hidden.push(partId)
    return next
  }
  const receiver = findSection(next, target)?.section
  if (!receiver) throw new GridLayoutError('That section is not on the page.')
  let part: GridPart
  if (placed) {
    placed.section.items = placed.section.items.filter(entry => entry.id !== partId)
    part = { ...placed.part, span: Math.min(placed.part.span, largestCells(receiver)) }
  } else {
    next.hidden.splice(hiddenAt, 1)
    part = { id: partId, span: item?.wide ? receiver.cols : 1 }
  }
  const at = beforeId ? receiver.items.findIndex(entry => entry.id === beforeId) : -1
  if (at < 0) receiver.items.push(part)
  else receiver.items.splice(at, 0, part)
  return next
}

export function setPartSpan(layout: GridLayout, partId: string, cells: number): GridLayout {
  const next = copy(layout)
  const placed = findPart(next, partId)
  if (placed) placed.part.span = clamp(Math.round(cells), 1, largestCells(placed.section))
  return next
}

export function setPartOption(layout: GridLayout, catalog: GridCatalog, partId: string, key: string, value: string): GridLayout {
  const next = copy(layout)
  const placed = findPart(next, partId)
  if (!placed) throw new GridLayoutError('That part is not on the page.')
  const option = catalog.items.find(item => item.id === partId)?.options?.find(entry => entry.key === key)
  const options = { ...placed.part.o }
  if (option && value === option.default) delete options[key]
  else options[key] = value
  if (Object.keys(options).length === 0) delete placed.part.o
  else placed.part.o = options
  return next
}

export function partOption(part: GridPart, option: GridOption): string {
  return part.o?.[option.key] ?? option.default
}

// ---- Sections ----

function clampSpans(section: GridSection): void {
  const largest = largestCells(section)
  for (const part of section.items) part.span = clamp(part.span, 1, largest)
}

function setSizeValue(target: { at?: SizeSettings }, size: 'm' | 's', value: number | undefined): void {
  const at = { ...target.at }
  if (value === undefined) delete at[size]
  else at[size] = value
  if (at.m === undefined && at.s === undefined) delete target.at
  else target.at = at
}

export function setSectionCells(layout: GridLayout, sectionId: string, cells: number | undefined, size: GridSize): GridLayout {
  const next = copy(layout)
  const section = findSection(next, sectionId)?.section
  if (!section) return next
  const value = cells === undefined ? undefined : clamp(Math.round(cells), 1, 6)
  if (size === 'l') {
    if (value !== undefined) section.cols = value
  } else {
    setSizeValue(section, size, value)
  }
  clampSpans(section)
  return next
}

export function setSectionTitle(layout: GridLayout, sectionId: string, text: string): GridLayout {
  const next = copy(layout)
  const section = findSection(next, sectionId)?.section
  if (!section) return next
  if (text.trim()) section.title = text
  else delete section.title
  return next
}

export function addSection(layout: GridLayout, columnId: string): GridLayout {
  const next = copy(layout)
  const column = allColumns(next).find(entry => entry.column.id === columnId)?.column
  if (!column) throw new GridLayoutError('That column is not on the page.')
  column.sections.push({ id: newIdFor(next, 'section'), title: 'New section', cols: 1, items: [] })
  return next
}

export interface DeletedSection {
  layout: GridLayout
  moved: number
  receiver?: string
}

export function deleteSection(layout: GridLayout, sectionId: string): DeletedSection {
  const next = copy(layout)
  const found = findSection(next, sectionId)
  if (!found) return { layout: next, moved: 0 }
  const { section, column } = found
  const siblings = column.sections.filter((entry): entry is GridSection => !isInnerRow(entry))
  const at = siblings.indexOf(section)
  const receiver = siblings[at - 1] ?? siblings[at + 1] ?? sectionsInOrder(next).find(entry => entry !== section)
  if (!receiver && section.items.length > 0) {
    throw new GridLayoutError('The page keeps one section while it has parts. Add another section first.')
  }
  column.sections = column.sections.filter(entry => entry !== section)
  if (receiver) {
    for (const part of section.items) receiver.items.push({ ...part, span: Math.min(part.span, receiver.cols) })
  }
  return { layout: next, moved: section.items.length, receiver: receiver?.title }
}

export function moveSection(layout: GridLayout, sectionId: string, columnId: string, beforeId?: string): GridLayout {
  const next = copy(layout)
  const found = findSection(next, sectionId)
  const target = allColumns(next).find(entry => entry.column.id === columnId)?.column
  if (!found || !target || beforeId === sectionId) return next
  found.column.sections = found.column.sections.filter(entry => entry !== found.section)
  const at = beforeId ? target.sections.findIndex(entry => entry.id === beforeId) : -1
  if (at < 0) target.sections.push(found.section)
  else target.sections.splice(at, 0, found.section)
  return next
}

// ---- Columns ----

export function moveColumn(layout: GridLayout, columnId: string, targetId: string, after: boolean): GridLayout {
  const next = copy(layout)
  const row = allRows(next).map(entry => entry.row).find(candidate => candidate.cols.some(column => column.id === columnId))
  if (!row || columnId === targetId || !row.cols.some(column => column.id === targetId)) return next
  const column = row.cols.find(entry => entry.id === columnId)!
  row.cols = row.cols.filter(entry => entry !== column)
  const at = row.cols.findIndex(entry => entry.id === targetId)
  row.cols.splice(after ? at + 1 : at, 0, column)
  return next
}

export interface DeletedColumn {
  layout: GridLayout
  sections: number
  parts: number
}

function countParts(entries: Array<GridSection | GridRow>): { sections: number, parts: number } {
  let sections = 0
  let parts = 0
  for (const entry of entries) {
    if (isInnerRow(entry)) {
      for (const column of entry.cols) {
        const inner = countParts(column.sections)
        sections += inner.sections
        parts += inner.parts
      }
    } else {
      sections += 1
      parts += entry.items.length
    }
  }
  return { sections, parts }
}

export function deleteColumn(layout: GridLayout, columnId: string): DeletedColumn {
  const next = copy(layout)
  const row = allRows(next).map(entry => entry.row).find(candidate => candidate.cols.some(column => column.id === columnId))
  if (!row) return { layout: next, sections: 0, parts: 0 }
  if (row.cols.length === 1) throw new GridLayoutError('A row keeps at least one column. Delete the row instead.')
  const at = row.cols.findIndex(column => column.id === columnId)
  const column = row.cols[at]!
  const receiver = row.cols[at - 1] ?? row.cols[at + 1]!
  receiver.sections.push(...column.sections)
  receiver.w += column.w
  row.cols.splice(at, 1)
  return { layout: next, ...countParts(column.sections) }
}

export function resizeColumns(layout: GridLayout, rowId: string, index: number, width: number, size: GridSize): GridLayout {
  const next = copy(layout)
  const row = allRows(next).map(entry => entry.row).find(candidate => candidate.id === rowId)
  if (!row) throw new GridLayoutError('That row is not on the page.')
  const first = row.cols[index]
  const second = row.cols[index + 1]
  if (!first || !second) return next
  const combined = valueAt(first.w, first.at, size) + valueAt(second.w, second.at, size)
  const firstWidth = clamp(Math.round(width), 1, combined - 1)
  if (size === 'l') {
    first.w = firstWidth
    second.w = combined - firstWidth
  } else {
    setSizeValue(first, size, firstWidth)
    setSizeValue(second, size, combined - firstWidth)
  }
  return next
}

export function setRowSplit(layout: GridLayout, rowId: string, widths: number[] | undefined, size: GridSize): GridLayout {
  const next = copy(layout)
  const row = allRows(next).map(entry => entry.row).find(candidate => candidate.id === rowId)
  if (!row) throw new GridLayoutError('That row is not on the page.')
  if (size !== 'l') {
    if (widths && widths.length !== row.cols.length) {
      throw new GridLayoutError('On a smaller panel a row keeps its columns; change how many on the wide one.')
    }
    row.cols.forEach((column, index) => setSizeValue(column, size, widths?.[index]))
    return next
  }
  if (!widths || widths.reduce((sum, width) => sum + width, 0) !== 12) throw new GridLayoutError('The columns of a row add up to 12 units.')
  const changedCount = widths.length !== row.cols.length
  const taken = usedIds(next)
  const kept = row.cols.slice(0, widths.length)
  const surplus = row.cols.slice(widths.length)
  while (kept.length < widths.length) kept.push({ id: newIdFor(next, 'col', taken), w: 1, sections: [] })
  kept.forEach((column, index) => { column.w = widths[index]! })
  for (const column of surplus) kept[kept.length - 1]!.sections.push(...column.sections)
  if (changedCount) for (const column of kept) delete column.at
  row.cols = kept
  return next
}

// ---- Rows ----

function emptyColumn(layout: GridLayout, width: number, taken: Set<string>): GridColumn {
  return { id: newIdFor(layout, 'col', taken), w: width, sections: [{ id: newIdFor(layout, 'section', taken), cols: 1, items: [] }] }
}

export function addRow(layout: GridLayout, columnId?: string): GridLayout {
  const next = copy(layout)
  const taken = usedIds(next)
  if (!columnId) {
    next.rows.push({ id: newIdFor(next, 'row', taken), cols: [emptyColumn(next, 12, taken)] })
    return next
  }
  const found = allColumns(next).find(entry => entry.column.id === columnId)
  if (!found) throw new GridLayoutError('That column is not on the page.')
  if (found.inner) throw new GridLayoutError('A row inside a column holds sections only.')
  found.column.sections.push({ id: newIdFor(next, 'row', taken), cols: [emptyColumn(next, 6, taken), emptyColumn(next, 6, taken)] })
  return next
}

export interface DeletedRow {
  layout: GridLayout
  sections: number
  parts: number
}

export function deleteRow(layout: GridLayout, rowId: string): DeletedRow {
  const next = copy(layout)
  const found = allRows(next).find(entry => entry.row.id === rowId)
  if (!found) return { layout: next, sections: 0, parts: 0 }
  const entries = found.row.cols.flatMap(column => column.sections)
  const counted = countParts(entries)
  if (found.parent) {
    const at = found.parent.sections.indexOf(found.row)
    found.parent.sections.splice(at, 1, ...entries)
    return { layout: next, ...counted }
  }
  if (next.rows.length === 1) throw new GridLayoutError('The page keeps at least one row.')
  const at = next.rows.indexOf(found.row)
  next.rows.splice(at, 1)
  if (at > 0) {
    const previous = next.rows[at - 1]!
    previous.cols[previous.cols.length - 1]!.sections.push(...entries)
  } else {
    next.rows[0]!.cols[0]!.sections.unshift(...entries)
  }
  return { layout: next, ...counted }
}

export function moveRow(layout: GridLayout, rowId: string, beforeId?: string, columnId?: string): GridLayout {
  const next = copy(layout)
  const found = allRows(next).find(entry => entry.row.id === rowId)
  if (!found || beforeId === rowId) return next
  const { row } = found
  const holdsRows = row.cols.some(column => column.sections.some(isInnerRow))
  if (columnId) {
    const target = allColumns(next).find(entry => entry.column.id === columnId)
    if (!target) return next
    if (target.inner) throw new GridLayoutError('A row inside a column holds sections only.')
    if (holdsRows) throw new GridLayoutError('A row that holds rows stays on the page.')
    if (!found.parent && next.rows.length === 1) throw new GridLayoutError('The page keeps at least one row.')
    detachRow(next, found)
    const at = beforeId ? target.column.sections.findIndex(entry => entry.id === beforeId) : -1
    if (at < 0) target.column.sections.push(row)
    else target.column.sections.splice(at, 0, row)
    return next
  }
  detachRow(next, found)
  const at = beforeId ? next.rows.findIndex(entry => entry.id === beforeId) : -1
  if (at < 0) next.rows.push(row)
  else next.rows.splice(at, 0, row)
  return next
}

function detachRow(layout: GridLayout, found: { row: GridRow, parent: GridColumn | null }): void {
  if (found.parent) found.parent.sections = found.parent.sections.filter(entry => entry !== found.row)
  else layout.rows = layout.rows.filter(entry => entry !== found.row)
}

// ---- Paths and lines ----

export type GridElementKind = 'row' | 'col' | 'section' | 'part'

export function layoutPath(layout: GridLayout, kind: GridElementKind, id: string): Array<{ kind: GridElementKind, id: string }> | null {
  const walkColumn = (column: GridColumn, trail: Array<{ kind: GridElementKind, id: string }>): Array<{ kind: GridElementKind, id: string }> | null => {
    const here = [...trail, { kind: 'col' as const, id: column.id }]
    if (kind === 'col' && column.id === id) return here
    for (const entry of column.sections) {
      if (isInnerRow(entry)) {
        const inner = [...here, { kind: 'row' as const, id: entry.id }]
        if (kind === 'row' && entry.id === id) return inner
        for (const innerColumn of entry.cols) {
          const found = walkColumn(innerColumn, inner)
          if (found) return found
        }
        continue
      }
      const section = [...here, { kind: 'section' as const, id: entry.id }]
      if (kind === 'section' && entry.id === id) return section
      if (kind === 'part' && entry.items.some(part => part.id === id)) return [...section, { kind: 'part', id }]
    }
    return null
  }
  for (const row of layout.rows) {
    const trail = [{ kind: 'row' as const, id: row.id }]
    if (kind === 'row' && row.id === id) return trail
    for (const column of row.cols) {
      const found = walkColumn(column, trail)
      if (found) return found
    }
  }
  return null
}

export function columnLines(row: GridRow, size: GridSize): number[][] {
  const lines: number[][] = []
  let running = 0
  row.cols.forEach((column, index) => {
    const width = valueAt(column.w, column.at, size)
    if (index === 0 || running + width > 12) {
      lines.push([index])
      running = width
    } else {
      lines[lines.length - 1]!.push(index)
      running += width
    }
  })
  return lines
}

/**
 * Widths of a row's columns as drawn: a column with nothing to draw gives its width to the nearest
 * drawn column before it, else to the first drawn one after it; no width exceeds 12. Undrawn
 * columns answer 0.
 */
export function drawnWidths(widths: number[], drawn: boolean[]): number[] {
  const result = widths.map((width, index) => (drawn[index] ? width : 0))
  widths.forEach((width, index) => {
    if (drawn[index]) return
    let receiver = -1
    for (let before = index - 1; before >= 0; before -= 1) {
      if (drawn[before]) {
        receiver = before
        break
      }
    }
    if (receiver < 0) receiver = drawn.findIndex((isDrawn, after) => isDrawn && after > index)
    if (receiver >= 0) result[receiver] = Math.min(12, result[receiver]! + width)
  })
  return result
}

export function sizeForWidth(width: number): GridSize {
  if (width >= 900) return 'l'
  if (width >= 560) return 'm'
  return 's'
}

export const gridLayoutOperations = {
  usualLayout, isValidLayout, normalizeLayout, movePart, setPartSpan, setPartOption, partOption, setSectionCells, setSectionTitle,
  addSection, deleteSection, moveSection, moveColumn, deleteColumn, resizeColumns, setRowSplit, addRow, deleteRow, moveRow,
  layoutPath, columnLines, sameLayout,
}
