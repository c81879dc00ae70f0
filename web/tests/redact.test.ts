import { describe, expect, it } from 'vitest'
import { redact } from '../app/utils/redact'

describe('redaction of diagnostic texts', () => {
  it.each([
    ['a bearer token', 'Authorization header Bearer abc.DEF_1~+/-x end', 'Authorization header Bearer [REDACTED] end'],
    ['a bearer token in any case', 'bearer abc123', 'Bearer [REDACTED]'],
    ['a JSON member keeps its spacing', '{"token" :  "a\\"b", "user": "ann"}', '{"token" :  "[REDACTED]", "user": "ann"}'],
    ['a single-quoted key and value', "{'password': 'hunter2'}", "{'password': \"[REDACTED]\"}"],
    ['a key word joined by an underscore', '{"refresh_token":"r1","x":1}', '{"refresh_token":"[REDACTED]","x":1}'],
    ['an API key member', '{"apiKey": "sk-1"}', '{"apiKey": "[REDACTED]"}'],
    ['an api_key member', '{"api_key":"sk-2"}', '{"api_key":"[REDACTED]"}'],
    ['an api-key assignment', 'api-key=sk-3 next', 'api-key=[REDACTED] next'],
    ['an assignment', 'secret=s3cr3t; other', 'secret=[REDACTED]; other'],
    ['a key word inside a longer word is no assignment', 'mysecret=visible', 'mysecret=visible'],
    ['query parameters', '/cb?code=abc&state=xyz&keep=1', '/cb?code=[REDACTED]&state=[REDACTED]&keep=1'],
    ['an invitation token in a link', '/auth/login?invitationId=7&invite=tok123', '/auth/login?invitationId=7&invite=[REDACTED]'],
    ['an API key parameter', 'https://x.test/?api_key=k1 done', 'https://x.test/?api_key=[REDACTED] done'],
    ['the last event id parameter', 'stream?lastEventId=42', 'stream?lastEventId=[REDACTED]'],
    ['unlisted parameters are kept', '/logs?page=2&sort=name', '/logs?page=2&sort=name'],
    ['a fingerprint assignment', 'fingerprint: ab:12 seen', 'fingerprint: [REDACTED] seen'],
    ['a private key block', 'a\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\nabc\n-----END RSA PRIVATE KEY-----\nb', 'a\n[REDACTED PRIVATE KEY]\nb'],
    ['a public key block is kept', '-----BEGIN PUBLIC KEY-----\nMII\n-----END PUBLIC KEY-----', '-----BEGIN PUBLIC KEY-----\nMII\n-----END PUBLIC KEY-----'],
    ['an ordinary sentence', 'The task could not be saved.', 'The task could not be saved.'],
    ['a URL password', 'GET https://user:s3cr%40t@host.test/repo', 'GET https://user:[REDACTED]@host.test/repo'],
    ['a URL password of another scheme', 'git+ssh://ann:pw@git.test:22/x', 'git+ssh://ann:[REDACTED]@git.test:22/x'],
    ['a URL with only a user name is kept', 'https://ann@host.test/x', 'https://ann@host.test/x'],
    ['a port and an at sign in the path are kept', 'https://host.test:8443/@ann', 'https://host.test:8443/@ann'],
    ['a basic authorization header', 'Authorization: Basic dXNlcjpwYXNz', 'Authorization: [REDACTED] [REDACTED]'],
    ['a basic authorization member', '{"authorization": "Basic dXNlcjpwYXNz"}', '{"authorization": "[REDACTED]"}'],
    ['a basic credential in prose', 'retrying with Basic dXNlcjpwYXNz==, done', 'retrying with Basic [REDACTED], done'],
    ['the word Basic alone is kept', 'Basic', 'Basic'],
    ['Basic at the end of a sentence is kept', 'The plan is Basic.', 'The plan is Basic.'],
    ['an escaped JSON member', String.raw`body="{\"token\":\"abc\",\"n\":1}"`, String.raw`body="{\"token\":\"[REDACTED]\",\"n\":1}"`],
    ['an escaped JSON member with an escaped quote', String.raw`{\"password\" : \"a\\\"b\"}`, String.raw`{\"password\" : \"[REDACTED]\"}`],
    ['an escaped JSON number member', String.raw`{\"ticket\":12}`, String.raw`{\"ticket\":\"[REDACTED]\"}`],
    ['escaped JSON without secrets is kept', String.raw`{\"name\":\"ann\"}`, String.raw`{\"name\":\"ann\"}`],
    ['a JSON Web Token in prose', 'token for eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.sig-_Sig0 expired', 'token for [REDACTED JWT] expired'],
    ['a short text with two dots is kept', 'see eyJhYg.aGk.eA and a.b.c', 'see eyJhYg.aGk.eA and a.b.c'],
  ])('%s', (_name, text, expected) => {
    expect(redact(text)).toBe(expected)
  })
})
