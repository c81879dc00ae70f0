import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

let service;
let token;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
});

const asDemo = (method, path, body) => service.api(method, path, { body, token, team: demo.team });

describe('configuration', () => {
  it('stores entries under upper-cased keys, lists and deletes them', async () => {
    const saved = await asDemo('POST', '/config', [
      { key: ' fallback ', value: { provider: 'openai', model: 'gpt-test', mode: 'main' } },
      { key: 'Execution_Budget_Limits', value: null },
    ]);
    assert.equal(saved.status, 200);
    const listed = (await asDemo('GET', '/config')).body;
    for (const entry of listed) assert.ok(!Number.isNaN(Date.parse(entry.updatedAt)), `${entry.key} has a write time`);
    assert.deepEqual(
      listed.filter((entry) => entry.key !== 'WORKSPACE_DIR').map(({ key, value }) => ({ key, value })),
      [
        { key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-test', mode: 'main' } },
        { key: 'EXECUTION_BUDGET_LIMITS', value: null },
      ],
    );
    assert.deepEqual((await asDemo('DELETE', '/config/fallback')).body, { ok: true, statusText: 'Deleted' });
    assert.ok(!(await asDemo('GET', '/config')).body.some((entry) => entry.key === 'FALLBACK'));
    assert.equal((await asDemo('DELETE', '/config/FALLBACK')).status, 404);
  });

  it('answers ok false with the reason for a setting the service needs, and keeps it', async () => {
    const answer = await asDemo('DELETE', '/config/WORKSPACE_DIR');
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body, { ok: false, statusText: 'The workspace folder is required by the service' });
    assert.ok((await asDemo('GET', '/config')).body.some((entry) => entry.key === 'WORKSPACE_DIR'));
  });

  it('refuses to write or delete the signing secret in any spelling', async () => {
    for (const key of ['JWT_SECRET', ' jwt_secret ']) {
      const written = await asDemo('POST', '/config', [{ key, value: 'guess' }]);
      assert.equal(written.status, 403);
      assert.equal(written.body.code, 'protected_setting');
    }
    assert.equal((await asDemo('DELETE', '/config/jwt_secret')).status, 403);
    assert.ok(!(await asDemo('GET', '/config')).body.some((entry) => entry.key === 'JWT_SECRET'));
  });

  it('keeps the settings of one scope apart from another', async () => {
    await asDemo('POST', '/config', [{ key: 'TEAM_ONLY', value: 1 }]);
    const personal = await service.api('GET', '/config', { token });
    assert.deepEqual(personal.body, []);
  });

  const refusals = [
    { name: 'a body that is not a list', body: { key: 'A', value: 1 }, details: 'The body must be a list of {key, value} entries' },
    { name: 'an empty list', body: [], details: 'Send from 1 to 200 entries' },
    { name: 'a key that is not text', body: [{ key: 5, value: 1 }], details: 'entries[0].key must be a string' },
    { name: 'a key with spaces inside', body: [{ key: 'A', value: 1 }, { key: 'TWO WORDS', value: 1 }], details: 'entries[1].key must be an identifier of letters, digits and "_"' },
    { name: 'an entry without a value', body: [{ key: 'A' }], details: 'entries[0].value is required' },
  ];
  for (const c of refusals) {
    it(`refuses ${c.name}`, async () => {
      const answer = await asDemo('POST', '/config', c.body);
      assert.equal(answer.status, 400);
      assert.equal(answer.body.details, c.details);
    });
  }

  it('grants a team owner every permission and a plain member only a few', async () => {
    const owner = (await asDemo('GET', '/config/access')).body;
    assert.ok(owner.permissions.includes('config:update'));
    assert.ok(owner.permissions.includes('host:local-models'));

    await service.fixture('seed', {
      users: [{ id: 'user-member', name: 'Member', email: 'member@quorbital.test' }],
      teams: [{ id: demo.team, name: 'Demo team', members: [{ userId: 'user-member', role: 'member' }] }],
    });
    const memberToken = await signIn(service, { userId: 'user-member' });
    const member = (await service.api('GET', '/config/access', { token: memberToken, team: demo.team })).body;
    assert.ok(!member.permissions.includes('config:update'));
    const write = await service.api('POST', '/config', { body: [{ key: 'A', value: 1 }], token: memberToken, team: demo.team });
    assert.equal(write.status, 403);
    assert.equal(write.body.code, 'permission_denied');
  });
});
