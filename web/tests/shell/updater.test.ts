import { describe, expect, it } from 'vitest'
import { downloadEventOf } from '../../shell/updater'

describe('the progress messages of a download', () => {
  it.each([
    ['a start with its size', { event: 'Started', data: { contentLength: 4096 } }, { event: 'Started', data: { contentLength: 4096 } }],
    ['a start of unknown size', { event: 'Started', data: { contentLength: null } }, { event: 'Started', data: {} }],
    ['a start without data', { event: 'Started' }, { event: 'Started', data: {} }],
    ['a chunk', { event: 'Progress', data: { chunkLength: 512 } }, { event: 'Progress', data: { chunkLength: 512 } }],
    ['the end', { event: 'Finished' }, { event: 'Finished' }],
  ])('map %s to its event', (_name, payload, expected) => {
    expect(downloadEventOf(payload)).toEqual(expected)
  })

  it.each([
    ['a chunk without a length', { event: 'Progress', data: {} }],
    ['a chunk of a negative length', { event: 'Progress', data: { chunkLength: -1 } }],
    ['a chunk length as text', { event: 'Progress', data: { chunkLength: '512' } }],
    ['an unknown event', { event: 'Paused' }],
    ['no object', 'Finished'],
    ['null', null],
  ])('drop %s', (_name, payload) => {
    expect(downloadEventOf(payload)).toBeNull()
  })

  it('keeps a start of unknown size apart from an empty one', () => {
    expect(downloadEventOf({ event: 'Started', data: { contentLength: 0 } })).toEqual({ event: 'Started', data: { contentLength: 0 } })
  })
})
