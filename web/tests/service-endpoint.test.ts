import { describe, expect, it } from 'vitest'
import { normalizeServiceEndpoint } from '../app/utils/service-endpoint'

describe('normalizeServiceEndpoint', () => {
  it.each([
    ['lower-cases the host, drops the default port and trailing slashes', 'http://Service.EXAMPLE.org:80/api/v1///', 'http://service.example.org/api/v1'],
    ['trims the text around the address', '  https://example.org/api/v1 ', 'https://example.org/api/v1'],
    ['keeps a port that is not the default', 'https://example.org:8443/api/v1/', 'https://example.org:8443/api/v1'],
    ['drops the slash of a bare host', 'https://example.org/', 'https://example.org'],
    ['lower-cases the scheme', 'HTTPS://example.org/api', 'https://example.org/api'],
  ])('%s', (_name, input, expected) => {
    expect(normalizeServiceEndpoint(input)).toBe(expected)
  })

  it.each([
    ['an ftp address', 'ftp://example.org/api', 'Enter a valid HTTP or HTTPS service URL'],
    ['a relative path', '/api/v1', 'Enter a valid HTTP or HTTPS service URL'],
    ['an empty text', '   ', 'Enter a valid HTTP or HTTPS service URL'],
    ['a script address', 'javascript:alert(1)', 'Enter a valid HTTP or HTTPS service URL'],
    ['a user name and password', 'https://user:secret@example.org/api', 'Service URLs cannot contain credentials'],
    ['a user name alone', 'https://user@example.org/api', 'Service URLs cannot contain credentials'],
    ['a query', 'https://example.org/api?team=1', 'Service URLs cannot contain query parameters or fragments'],
    ['a fragment', 'https://example.org/api#top', 'Service URLs cannot contain query parameters or fragments'],
    ['a bare question mark', 'https://example.org/api?', 'Service URLs cannot contain query parameters or fragments'],
  ])('refuses %s', (_name, input, sentence) => {
    expect(() => normalizeServiceEndpoint(input)).toThrow(new Error(sentence))
  })
})
