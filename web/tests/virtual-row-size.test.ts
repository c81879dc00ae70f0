import { afterEach, describe, expect, it, vi } from 'vitest'
import { observedRowSize, observedViewportRect } from '../app/utils/virtual-rows'

const row = {} as Element
const list = (cached: Array<{ size: number } | undefined>) => ({ indexFromElement: () => 1, measurementsCache: cached })
const observed = (blockSize: number) => ({ borderBoxSize: [{ blockSize, inlineSize: 300 }] }) as unknown as ResizeObserverEntry

describe('the height of a virtual row', () => {
  const size = observedRowSize(index => 40 + index)
  it.each<[string, ResizeObserverEntry | undefined, Array<{ size: number } | undefined>, number]>([
    ['is what the resize observer reports, rounded', observed(57.6), [undefined, { size: 40 }], 58],
    ['keeps a known height while the row is drawn again', undefined, [undefined, { size: 72 }], 72],
    ['is the estimate for a row never measured', undefined, [], 41],
  ])('%s', (_case, entry, cached, expected) => {
    expect(size(row, entry, list(cached))).toBe(expected)
  })

  it('never reads the layout of a row that was just drawn', () => {
    const drawn = { getBoundingClientRect: () => { throw new Error('forced a layout') } } as unknown as Element
    expect(size(drawn, undefined, list([]))).toBe(41)
  })
})

describe('the viewport of a virtual list', () => {
  afterEach(() => { vi.unstubAllGlobals() })

  // A resize observer the test drives by hand.
  function fakeObserver() {
    const made: Array<{ report: ResizeObserverCallback, observed: Element[], disconnected: boolean }> = []
    vi.stubGlobal('ResizeObserver', class {
      entry: { report: ResizeObserverCallback, observed: Element[], disconnected: boolean }
      constructor(report: ResizeObserverCallback) {
        this.entry = { report, observed: [], disconnected: false }
        made.push(this.entry)
      }

      observe(element: Element) { this.entry.observed.push(element) }
      disconnect() { this.entry.disconnected = true }
    })
    return made
  }

  it('starts from the height it is given and takes the observed size, rounded, without reading the layout', () => {
    const made = fakeObserver()
    const element = { get clientHeight(): number { throw new Error('forced a layout') } } as unknown as Element
    const viewport = observedViewportRect(640)
    expect(viewport.initialRect).toEqual({ width: 0, height: 640 })
    const reports: Array<{ width: number, height: number }> = []
    const stop = viewport.observeElementRect({ scrollElement: element }, rect => reports.push(rect))
    expect(reports).toEqual([])
    expect(made[0]!.observed).toEqual([element])
    made[0]!.report([{ contentRect: { width: 480.4, height: 511.6 } } as ResizeObserverEntry], {} as ResizeObserver)
    expect(reports).toEqual([{ width: 480, height: 512 }])
    stop?.()
    expect(made[0]!.disconnected).toBe(true)
  })

  it('observes nothing before the list has its element', () => {
    const made = fakeObserver()
    expect(observedViewportRect(100).observeElementRect({ scrollElement: null }, () => {})).toBeUndefined()
    expect(made).toEqual([])
  })
})
