import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import { downloadPage, downloadPercent, downloadSummary, type ModelDownload } from '../../app/utils/activity/model-download'

function download(fields: Partial<ModelDownload>): ModelDownload {
  return { id: 'voice:m', kind: 'voice', modelId: 'm', name: 'Whisper small', state: 'downloading', receivedBytes: 0, totalBytes: null, percent: null, ...fields }
}

describe('download summary', () => {
  it.each<[string, ModelDownload[], string]>([
    ['nothing without downloads', [], ''],
    ['one download with its percent', [download({ percent: 35 })], 'Downloading Whisper small 35%'],
    ['one download of unknown size', [download({})], 'Downloading Whisper small'],
    ['one download being checked', [download({ state: 'verifying', percent: 100 })], 'Checking Whisper small 100%'],
    ['several, averaging the known percents', [
      download({ id: 'a', percent: 20 }), download({ id: 'b', percent: 60 }), download({ id: 'c', percent: null }),
    ], 'Downloading 3 models 40%'],
    ['several, none of known size', [download({ id: 'a' }), download({ id: 'b' })], 'Downloading 2 models'],
    ['several, rounding the average', [download({ id: 'a', percent: 1 }), download({ id: 'b', percent: 2 })], 'Downloading 2 models 2%'],
  ])('%s', (_case, downloads, expected) => {
    expect(downloadSummary(downloads, translateEnglish)).toBe(expected)
  })
})

describe('download percent', () => {
  it.each<[number, number | null, number | null]>([
    [50, 200, 25],
    [1, 3, 33],
    [300, 200, 100],
    [0, 0, null],
    [10, null, null],
    [10, -5, null],
  ])('%d of %s bytes is %s', (received, total, percent) => {
    expect(downloadPercent(received, total)).toBe(percent)
  })
})

describe('download page', () => {
  it.each<[string, ModelDownload[], string | null]>([
    ['none without downloads', [], null],
    ['voice settings for a voice model', [download({})], '/settings/voice'],
    ['knowledge settings for the embedding model', [download({ id: 'embedding', kind: 'embedding' }), download({})], '/settings/knowledge'],
    ['voice settings for the understanding model', [download({ id: 'systemOne', kind: 'systemOne' })], '/settings/voice'],
  ])('%s', (_case, downloads, page) => {
    expect(downloadPage(downloads)).toBe(page)
  })
})
