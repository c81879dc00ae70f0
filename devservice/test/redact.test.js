import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { maskSecretFields, redactSecrets } from '../src/log/redact.js';

describe('log redaction', () => {
  it('masks provider keys in logged bodies', () => {
    assert.deepEqual(maskSecretFields({ name: 'Router', apiKey: 'sk-or-1234', config: { api_key: 'k' } }), {
      name: 'Router',
      apiKey: '***',
      config: { api_key: '***' },
    });
  });

  it('masks provider keys in logged lines', () => {
    for (const line of ['"apiKey":"sk-or-1234"', 'api_key=sk-or-1234']) {
      assert.ok(!redactSecrets(line).includes('sk-or-1234'), line);
    }
  });
});
