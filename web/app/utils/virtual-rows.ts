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

interface MeasuredList {
  indexFromElement(element: Element): number
  measurementsCache: ReadonlyArray<{ size: number } | undefined>
}

/**
 * A row's height for a list on virtual rows, read only from its resize observation: a row that was
 * just drawn keeps its known or estimated height until the observer reports it after layout, so
 * drawing rows never forces a layout of the page per row.
 */
export function observedRowSize(estimate: (index: number) => number) {
  return (element: Element, entry: ResizeObserverEntry | undefined, list: MeasuredList): number => {
    const box = entry?.borderBoxSize?.[0]
    if (box) return Math.round(box.blockSize)
    const index = list.indexFromElement(element)
    return list.measurementsCache[index]?.size ?? estimate(index)
  }
}

interface ObservedList {
  scrollElement: Element | null
}

/**
 * The viewport of a list on virtual rows, reported only by a resize observation after layout; until
 * then the list draws the rows `initialHeight` would show. Mounting such a list never forces a
 * layout of the page to learn its height.
 */
export function observedViewportRect(initialHeight: number) {
  return {
    initialRect: { width: 0, height: initialHeight },
    observeElementRect(list: ObservedList, report: (rect: { width: number, height: number }) => void): (() => void) | undefined {
      const element = list.scrollElement
      if (!element || typeof ResizeObserver === 'undefined') return undefined
      const observer = new ResizeObserver((entries) => {
        const box = entries[0]?.contentRect
        if (box) report({ width: Math.round(box.width), height: Math.round(box.height) })
      })
      observer.observe(element)
      return () => observer.disconnect()
    },
  }
}
