import { describe, expect, it } from 'vitest'
import { observedRowSize } from '../app/utils/virtual-rows'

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
