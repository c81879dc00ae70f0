// Which rows of a long list of equal-height rows a scrolled viewport shows, with a few spare rows
// on each side so fast scrolling never reveals a gap.

export interface RowWindow {
  start: number
  end: number
  offset: number
  totalHeight: number
}

export function visibleRows(scrollTop: number, viewportHeight: number, rowCount: number, rowHeight: number, spare = 4): RowWindow {
  const totalHeight = rowCount * rowHeight
  const top = Math.max(0, Math.min(scrollTop, Math.max(0, totalHeight - viewportHeight)))
  const start = Math.max(0, Math.floor(top / rowHeight) - spare)
  const end = Math.min(rowCount, Math.ceil((top + viewportHeight) / rowHeight) + spare)
  return { start, end, offset: start * rowHeight, totalHeight }
}
