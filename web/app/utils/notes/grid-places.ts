import { isInnerRow, type GridLayout } from './grid-layout'
import type { Translate } from './types'

// Every section of a layout with where it stands: its row and column, and inside an inner row the
// inner column (all counted from 1).

export interface SectionPlace {
  id: string
  title?: string
  row: number
  col: number
  innerCol?: number
}

export function sectionPlaces(layout: GridLayout): SectionPlace[] {
  const found: SectionPlace[] = []
  layout.rows.forEach((row, r) => row.cols.forEach((column, c) => {
    for (const entry of column.sections) {
      if (!isInnerRow(entry)) {
        found.push({ id: entry.id, title: entry.title, row: r + 1, col: c + 1 })
        continue
      }
      entry.cols.forEach((inner, n) => inner.sections.forEach((section) => {
        if (!isInnerRow(section)) found.push({ id: section.id, title: section.title, row: r + 1, col: c + 1, innerCol: n + 1 })
      }))
    }
  }))
  return found
}

/** A section as menus name it: its title (else "Untitled"), then where it stands. */
export function sectionPlaceLabel(place: SectionPlace, t: Translate): string {
  const where = place.innerCol
    ? t('notes.grid.placeInner', { r: place.row, c: place.col, n: place.innerCol })
    : t('notes.grid.place', { r: place.row, c: place.col })
  return `${place.title || t('notes.grid.untitled')} · ${where}`
}
