import { describe, expect, it } from 'vitest'
import { bearerHeaders, requestAddress, sharesEndpointOrigin } from '../app/utils/service-address'
import { StaleServiceProfileResponseError, apiErrorText } from '../app/utils/service-errors'

function failure(data: unknown, message = '[GET] "http://x/api": 400 Bad Request') {
  return Object.assign(new Error(message), { data })
}

describe('apiErrorText', () => {
  it.each([
    ['the error and its details', failure({ error: 'Team not found', details: 'It was deleted.' }), 'Team not found: It was deleted.'],
    ['the error alone when the details are empty', failure({ error: 'Team not found', details: '' }), 'Team not found'],
    ['the message when the body has no error text', failure({ code: 'x', message: 'ignored' }), '[GET] "http://x/api": 400 Bad Request'],
    ['the message when the body is text', failure('plain text'), '[GET] "http://x/api": 400 Bad Request'],
    ['the fallback for an error without message', failure(null, ''), 'Something failed'],
    ['the fallback for a thrown text', 'boom', 'Something failed'],
    ['the fallback for nothing', undefined, 'Something failed'],
  ])('gives %s', (_name, error, text) => {
    expect(apiErrorText(error, 'Something failed')).toBe(text)
  })
})

describe('request addresses and session headers', () => {
  it.each([
    ['a path below the base', 'https://s.example.org/api/v1/', '/teams', 'https://s.example.org/api/v1/teams'],
    ['a path without its slash', 'https://s.example.org/api/v1', 'health', 'https://s.example.org/api/v1/health'],
    ['an absolute address as given', 'https://s.example.org/api/v1', 'https://cdn.example.org/a', 'https://cdn.example.org/a'],
  ])('builds %s', (_name, base, path, address) => {
    expect(requestAddress(base, path)).toBe(address)
  })

  it.each([
    ['the endpoint itself', 'https://s.example.org/files/1', true],
    ['another host', 'https://cdn.example.org/files/1', false],
    ['another port', 'https://s.example.org:8443/files/1', false],
    ['another scheme', 'http://s.example.org/files/1', false],
    ['a text that is no address', 'not an address', false],
  ])('shares the session with %s: %s', (_name, address, shared) => {
    expect(sharesEndpointOrigin(address, 'https://s.example.org/api/v1')).toBe(shared)
  })

  it('gives bearer headers only for a token', () => {
    expect(bearerHeaders('abc')).toEqual({ Authorization: 'Bearer abc' })
    expect(bearerHeaders(null)).toEqual({})
    expect(bearerHeaders('')).toEqual({})
  })

  it('names a stale answer by its profile', () => {
    const error = new StaleServiceProfileResponseError('p-1')
    expect(error).toBeInstanceOf(Error)
    expect(error.name).toBe('StaleServiceProfileResponseError')
    expect(error.message).toBe('The service profile changed before its response completed (p-1)')
  })
})
