import { isInnerRow, layoutPath, moveColumn, movePart, moveRow, moveSection, type GridCatalog, type GridColumn, type GridElementKind, type GridLayout, type GridRow, type GridSection } from './grid-layout'

// Where a dragged part lands in the designer: over the hidden zone it is hidden, over a section it
// goes to its end, over another part before or after it, over a column into its last plain section.

export type PartDropTarget =
  | { kind: 'hidden' }
  | { kind: 'section', id: string }
  | { kind: 'part', id: string, after: boolean }
  | { kind: 'column', id: string }

function sectionHolding(layout: GridLayout, partId: string): GridSection | undefined {
  for (const row of layout.rows) {
    for (const column of row.cols) {
      for (const entry of column.sections) {
        const sections = isInnerRow(entry) ? entry.cols.flatMap(inner => inner.sections) : [entry]
        for (const section of sections) if (!isInnerRow(section) && section.items.some(part => part.id === partId)) return section
      }
    }
  }
  return undefined
}

function lastPlainSection(layout: GridLayout, columnId: string): GridSection | undefined {
  for (const row of layout.rows) {
    for (const column of row.cols) {
      const columns = [column, ...column.sections.filter(isInnerRow).flatMap(inner => inner.cols)]
      const found = columns.find(candidate => candidate.id === columnId)
      if (found) return found.sections.filter((entry): entry is GridSection => !isInnerRow(entry)).at(-1)
    }
  }
  return undefined
}

/** The layout after dropping `partId` on the target, or null when the drop does nothing. */
export function dropPart(layout: GridLayout, catalog: GridCatalog, partId: string, target: PartDropTarget): GridLayout | null {
  if (target.kind === 'hidden') return movePart(layout, catalog, partId, 'hidden')
  if (target.kind === 'section') return movePart(layout, catalog, partId, target.id)
  if (target.kind === 'column') {
    const section = lastPlainSection(layout, target.id)
    return section ? movePart(layout, catalog, partId, section.id) : null
  }
  if (target.id === partId) return null
  const section = sectionHolding(layout, target.id)
  if (!section) return null
  if (!target.after) return movePart(layout, catalog, partId, section.id, target.id)
  const others = section.items.filter(part => part.id !== partId)
  const next = others[others.findIndex(part => part.id === target.id) + 1]
  return movePart(layout, catalog, partId, section.id, next?.id)
}

/** Whether a drop at `x`, `y` on a part's box falls past its middle: across in a section of several cells, down otherwise. */
export function dropsAfter(box: { left: number, top: number, width: number, height: number }, x: number, y: number, across: boolean): boolean {
  return across ? x > box.left + box.width / 2 : y > box.top + box.height / 2
}

// ---- Dragging any element of the designer ----

// Every element of the designer is named by a drag key: "part:", "section:", "row:" or "col:"
// followed by its id; the hidden zone is "hidden:". Under the pointer lies a stack of such keys,
// the innermost first.

export type GridDrop =
  | { action: 'hide', part: string }
  | { action: 'part-into', part: string, section: string }
  | { action: 'part-at', part: string, target: string, after: boolean }
  | { action: 'section-into', section: string, column: string }
  | { action: 'section-at', section: string, target: string, targetKind: 'section' | 'row', column: string, after: boolean }
  | { action: 'row-into', row: string, column: string }
  | { action: 'row-at', row: string, target: string, targetKind: 'section' | 'row', column: string, after: boolean }
  | { action: 'row-top', row: string, target: string, after: boolean }
  | { action: 'col-at', col: string, target: string, after: boolean }

/** Whether the pointer is past the middle of the element named by a key, along the axis it is laid out on. */
export type PastMiddle = (key: string) => boolean

interface ParsedKey { kind: GridElementKind | 'hidden', id: string }

function parseKey(key: string): ParsedKey | null {
  const colon = key.indexOf(':')
  const kind = key.slice(0, colon)
  if (kind !== 'part' && kind !== 'section' && kind !== 'row' && kind !== 'col' && kind !== 'hidden') return null
  return { kind, id: key.slice(colon + 1) }
}

const pathText = (path: Array<{ kind: string, id: string }>) => path.map(step => `${step.kind}:${step.id}`).join('/')

function liesInside(layout: GridLayout, dragged: ParsedKey, under: ParsedKey): boolean {
  if (dragged.kind === 'hidden' || under.kind === 'hidden') return false
  const own = layoutPath(layout, dragged.kind, dragged.id)
  const other = layoutPath(layout, under.kind, under.id)
  if (!own || !other) return false
  const prefix = pathText(own)
  const text = pathText(other)
  return text === prefix || text.startsWith(`${prefix}/`)
}

interface Placement { column: GridColumn, row: GridRow, topLevel: boolean }

function columnPlacement(layout: GridLayout, columnId: string): Placement | null {
  for (const row of layout.rows) {
    for (const column of row.cols) {
      if (column.id === columnId) return { column, row, topLevel: true }
      for (const entry of column.sections) {
        if (!isInnerRow(entry)) continue
        const inner = entry.cols.find(candidate => candidate.id === columnId)
        if (inner) return { column: inner, row: entry, topLevel: false }
      }
    }
  }
  return null
}

// The column that holds a section or an inner row directly.
function holderOf(layout: GridLayout, entryId: string): Placement | null {
  for (const row of layout.rows) {
    for (const column of row.cols) {
      if (column.sections.some(entry => entry.id === entryId)) return { column, row, topLevel: true }
      for (const entry of column.sections) {
        if (!isInnerRow(entry)) continue
        for (const inner of entry.cols) if (inner.sections.some(candidate => candidate.id === entryId)) return { column: inner, row: entry, topLevel: false }
      }
    }
  }
  return null
}

const isTopRow = (layout: GridLayout, id: string) => layout.rows.some(row => row.id === id)

/** What a drop of `draggedKey` over the stack of keys `under` (innermost first) does, or null for nothing. */
export function dropDecision(layout: GridLayout, draggedKey: string, under: readonly string[], pastMiddle: PastMiddle): GridDrop | null {
  const dragged = parseKey(draggedKey)
  const stack = under.map(parseKey).filter((key): key is ParsedKey => key !== null)
  const innermost = stack[0]
  if (!dragged || dragged.kind === 'hidden' || !innermost || liesInside(layout, dragged, innermost)) return null
  if (stack.some(key => key.kind === 'hidden')) return dragged.kind === 'part' ? { action: 'hide', part: dragged.id } : null
  const key = (parsed: ParsedKey) => `${parsed.kind}:${parsed.id}`
  if (dragged.kind === 'part') {
    if (innermost.kind === 'part') return { action: 'part-at', part: dragged.id, target: innermost.id, after: pastMiddle(key(innermost)) }
    if (innermost.kind === 'section') return { action: 'part-into', part: dragged.id, section: innermost.id }
    if (innermost.kind === 'col') {
      const section = lastPlainSection(layout, innermost.id)
      return section ? { action: 'part-into', part: dragged.id, section: section.id } : null
    }
    return null
  }
  if (dragged.kind === 'section') {
    if (innermost.kind === 'col') return { action: 'section-into', section: dragged.id, column: innermost.id }
    for (const entry of stack) {
      if (entry.kind !== 'section' && !(entry.kind === 'row' && !isTopRow(layout, entry.id))) continue
      const holder = holderOf(layout, entry.id)
      if (holder) return { action: 'section-at', section: dragged.id, target: entry.id, targetKind: entry.kind, column: holder.column.id, after: pastMiddle(key(entry)) }
    }
    return null
  }
  if (dragged.kind === 'row') {
    if (!isTopRow(layout, dragged.id)) {
      if (innermost.kind === 'col' && columnPlacement(layout, innermost.id)?.topLevel) return { action: 'row-into', row: dragged.id, column: innermost.id }
      for (const entry of stack) {
        if (entry.kind !== 'section' && entry.kind !== 'row') continue
        const holder = holderOf(layout, entry.id)
        if (holder?.topLevel) return { action: 'row-at', row: dragged.id, target: entry.id, targetKind: entry.kind, column: holder.column.id, after: pastMiddle(key(entry)) }
      }
    }
    const top = stack.findLast(entry => entry.kind === 'row' && isTopRow(layout, entry.id))
    return top ? { action: 'row-top', row: dragged.id, target: top.id, after: pastMiddle(key(top)) } : null
  }
  const own = columnPlacement(layout, dragged.id)
  const target = stack.find(entry => entry.kind === 'col' && entry.id !== dragged.id && columnPlacement(layout, entry.id)?.row === own?.row)
  return target ? { action: 'col-at', col: dragged.id, target: target.id, after: pastMiddle(key(target)) } : null
}

// The id to insert before so that an element lands before or after `target` in `ids`, leaving
// out the moved element itself; undefined appends.
function insertBefore(ids: readonly string[], moved: string, target: string, after: boolean): string | undefined {
  if (!after) return target
  const others = ids.filter(id => id !== moved)
  return others[others.indexOf(target) + 1]
}

/** The layout after a drop. */
export function applyDrop(layout: GridLayout, catalog: GridCatalog, drop: GridDrop): GridLayout {
  switch (drop.action) {
    case 'hide': return movePart(layout, catalog, drop.part, 'hidden')
    case 'part-into': return movePart(layout, catalog, drop.part, drop.section)
    case 'part-at': return dropPart(layout, catalog, drop.part, { kind: 'part', id: drop.target, after: drop.after }) ?? layout
    case 'section-into': return moveSection(layout, drop.section, drop.column)
    case 'section-at': {
      const ids = columnPlacement(layout, drop.column)?.column.sections.map(entry => entry.id) ?? []
      return moveSection(layout, drop.section, drop.column, insertBefore(ids, drop.section, drop.target, drop.after))
    }
    case 'row-into': return moveRow(layout, drop.row, undefined, drop.column)
    case 'row-at': {
      const ids = columnPlacement(layout, drop.column)?.column.sections.map(entry => entry.id) ?? []
      return moveRow(layout, drop.row, insertBefore(ids, drop.row, drop.target, drop.after), drop.column)
    }
    case 'row-top': return moveRow(layout, drop.row, insertBefore(layout.rows.map(row => row.id), drop.row, drop.target, drop.after))
    case 'col-at': return moveColumn(layout, drop.col, drop.target, drop.after)
  }
}

/** The element a drop is shown on: a mark at its edge, or the whole element for a drop into it. */
export function dropMark(drop: GridDrop): { key: string, side: 'before' | 'after' | 'into' } {
  switch (drop.action) {
    case 'hide': return { key: 'hidden:', side: 'into' }
    case 'part-into': return { key: `section:${drop.section}`, side: 'into' }
    case 'section-into':
    case 'row-into': return { key: `col:${drop.column}`, side: 'into' }
    case 'part-at': return { key: `part:${drop.target}`, side: drop.after ? 'after' : 'before' }
    case 'section-at':
    case 'row-at': return { key: `${drop.targetKind}:${drop.target}`, side: drop.after ? 'after' : 'before' }
    case 'row-top': return { key: `row:${drop.target}`, side: drop.after ? 'after' : 'before' }
    case 'col-at': return { key: `col:${drop.target}`, side: drop.after ? 'after' : 'before' }
  }
}
