import { describe, expect, it } from 'vitest'
import { webSearchFormOf, webSearchPayload, webSearchRefusal } from '../../app/utils/settings/web-search'
import { clearingState, progressOf } from '../../app/utils/settings/web-cache'

const form = (fields: Partial<ReturnType<typeof webSearchFormOf>['form']>) => ({ ...webSearchFormOf({}).form, ...fields })

describe('web search settings', () => {
  it.each([
    ['api, no key typed, none stored', form({ backend: 'api' }), false, 'settingsPages.webSearch.keyNeeded'],
    ['api, only spaces typed', form({ backend: 'api', apiKey: '  ' }), false, 'settingsPages.webSearch.keyNeeded'],
    ['api, a key stored', form({ backend: 'api' }), true, ''],
    ['api, a key typed', form({ backend: 'api', apiKey: 'k' }), false, ''],
    ['off', form({ backend: 'off' }), false, ''],
  ])('%s', (_, value, stored, refusal) => {
    expect(webSearchRefusal(value, stored)).toBe(refusal)
  })

  it.each([
    ['api with a typed key', form({ backend: 'api', api: 'tavily', apiKey: ' k ' }), { backend: 'api', api: 'tavily', apiKey: 'k' }],
    ['api keeping the stored key', form({ backend: 'api', api: 'brave' }), { backend: 'api', api: 'brave' }],
    ['a provider without a model', form({ backend: 'provider', providerId: 'p1' }), { backend: 'provider', providerId: 'p1' }],
    ['a provider not chosen yet', form({ backend: 'provider' }), { backend: 'provider' }],
    ['off, whatever else was typed', form({ backend: 'off', apiKey: 'k' }), { backend: 'off' }],
  ])('sends %s', (_, value, payload) => {
    expect(webSearchPayload(value)).toEqual(payload)
  })

  it('starts the key field empty and remembers that a key is stored', () => {
    expect(webSearchFormOf({ backend: 'api', api: 'jina', apiKeySet: true })).toEqual({
      form: { backend: 'api', api: 'jina', apiKey: '', providerId: '', model: '' }, apiKeySet: true,
    })
  })
})

describe('web cache clearing progress', () => {
  it.each([
    ['halfway', { totalBytes: 1000, freedBytes: 400, totalFiles: 4, removedFiles: 2, done: false }, { bytes: 600, clearing: true, percent: 50 }],
    ['done', { totalBytes: 1000, freedBytes: 1000, totalFiles: 3, removedFiles: 3, done: true }, { bytes: 0, clearing: false, percent: 100 }],
    ['no files counted, more freed than counted', { totalBytes: 10, freedBytes: 20, totalFiles: 0, removedFiles: 0, done: false }, { bytes: 0, clearing: true, percent: null }],
  ])('%s', (_, data, state) => {
    expect(clearingState(progressOf(data)!)).toEqual(state)
  })

  it('ignores a report with a field that is not a number', () => {
    expect(progressOf({ totalBytes: '5', freedBytes: 0, totalFiles: 1, removedFiles: 0 })).toBeNull()
  })
})
