import { describe, expect, it } from 'vitest'
import { byteChunks } from '../../shell/fs'

describe('the chunks of a file write', () => {
  it('covers every byte once, in order, the last chunk shorter', () => {
    const bytes = Uint8Array.from({ length: 10 }, (_value, index) => index)
    const chunks = byteChunks(bytes, 4)
    expect(chunks.map(chunk => [...chunk])).toEqual([[0, 1, 2, 3], [4, 5, 6, 7], [8, 9]])
  })

  it('sends an exact multiple without an empty tail', () => {
    expect(byteChunks(new Uint8Array(8), 4).map(chunk => chunk.length)).toEqual([4, 4])
  })

  it('still sends one chunk for an empty file, so it is written', () => {
    expect(byteChunks(new Uint8Array(0), 4).map(chunk => chunk.length)).toEqual([0])
  })
})
