import { describe, expect, it } from 'vitest'
import { matchingEntries, maskedValue, shownKey, shownValue } from '../../app/utils/settings/raw-config'

const entries = [
  { key: 'WORKSPACE_DIR', value: '/srv/work' },
  { key: 'FALLBACK', value: { provider: 'provider-openrouter', model: 'qwen/qwen3-coder' } },
  { key: 'JWT_SECRET', value: 'qwen-signing' },
]

describe('the raw settings table', () => {
  it.each([
    ['a key', 'workspace', ['WORKSPACE_DIR']],
    ['a JSON value, trimmed and in any case', '  QWEN3 ', ['FALLBACK']],
    ['the secret only by its key, never its value', 'signing', []],
    ['the secret by its key', 'jwt', ['JWT_SECRET']],
    ['nothing typed', ' ', ['WORKSPACE_DIR', 'FALLBACK', 'JWT_SECRET']],
  ])('finds %s', (_, query, keys) => {
    expect(matchingEntries(entries, query).map(entry => entry.key)).toEqual(keys)
  })

  it('shows keys with spaces, objects indented and the secret masked', () => {
    expect(shownKey('workspace_dir')).toBe('WORKSPACE DIR')
    expect(shownValue(entries[1]!)).toBe('{\n  "provider": "provider-openrouter",\n  "model": "qwen/qwen3-coder"\n}')
    expect(shownValue(entries[2]!)).toBe(maskedValue)
  })
})
