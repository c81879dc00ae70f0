import { isInnerRow, movePart, type GridCatalog, type GridLayout, type GridSection } from './grid-layout'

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
