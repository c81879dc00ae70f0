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

const lines = Array.from({ length: 120 }, (_, index) => (index % 3 === 2 ? `plain ${index + 1} token=abcdef123456` : { level: index % 2 ? 50 : 30, msg: `record ${index + 1}` }));

describe('service logs', () => {
  it('lists the day log and pages it from the latest page, redacted', async () => {
    const written = await service.fixture('service-log', { lines });
    assert.equal(written.offset, 0);
    const { body: { files } } = await service.api('GET', '/logs/service', { token });
    assert.deepEqual(files, [written.file]);
    const latest = await service.api('GET', `/logs/service/content?file=${files[0]}&offset=0&limit=50&latest=true`, { token });
    assert.equal(latest.status, 200);
    assert.deepEqual([latest.body.offset, latest.body.page, latest.body.totalPages, latest.body.totalLines, latest.body.nextOffset, latest.body.hasMore], [100, 3, 3, 120, 120, false]);
    assert.equal(latest.body.sizeBytes, Buffer.byteLength(written.text));
    assert.match(latest.body.lines.at(-1), /token=\[redacted\]/);
    const second = await service.api('GET', `/logs/service/content?file=${files[0]}&offset=50&limit=50`, { token });
    assert.deepEqual([second.body.offset, second.body.lines[1]], [50, JSON.stringify(lines[51])]);
  });

  it('filters by search and conditions, and refuses malformed filters and unlisted files', async () => {
    const { file } = await service.fixture('service-log', { lines });
    const filters = JSON.stringify({ join: 'and', conditions: [{ field: 'level', mode: 'include', match: 'is', values: ['50'] }] });
    const narrowed = await service.api('GET', `/logs/service/content?file=${file}&latest=true&search=record%201&filters=${encodeURIComponent(filters)}`, { token });
    assert.ok(narrowed.body.lines.length > 0);
    assert.ok(narrowed.body.lines.every((line) => JSON.parse(line).level === 50 && JSON.parse(line).msg.startsWith('record 1')));
    const malformed = JSON.stringify({ join: 'and', conditions: [{ field: 'level', mode: 'maybe', match: 'is', values: [] }] });
    assert.equal((await service.api('GET', `/logs/service/content?file=${file}&filters=${encodeURIComponent(malformed)}`, { token })).status, 400);
    assert.equal((await service.api('GET', `/logs/service/content?file=${file}&limit=1001`, { token })).status, 400);
    assert.equal((await service.api('GET', '/logs/service/content?file=..%2Fpasswd', { token })).status, 404);
    assert.equal((await service.api('GET', '/logs/service')).status, 401);
  });
});

describe('server update', () => {
  it('runs to completed on the new version', async () => {
    await service.fixture('server-update', { currentVersion: '1.0.0', latestVersion: '1.1.0', downloadMs: 50, installMs: 50, restartMs: 100 });
    const before = await service.api('GET', '/updates/server', { token });
    assert.deepEqual([before.body.updateAvailable, before.body.state], [true, 'idle']);
    const started = await service.api('POST', '/updates/server', { token });
    assert.equal(started.body.state, 'downloading');
    let status;
    for (let tries = 0; tries < 100; tries += 1) {
      status = await service.api('GET', '/updates/server', { token });
      if (status.status === 200 && status.body.state === 'completed') break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.deepEqual([status.body.state, status.body.currentVersion, status.body.updateAvailable], ['completed', '1.1.0', false]);
  });

  it('refuses team members who are not owners or admins', async () => {
    await service.fixture('seed', {
      users: [{ id: 'user-b', name: 'Bea Member', email: 'bea@quorbital.test' }],
      teams: [{ id: demo.team, name: 'Demo team', members: [{ userId: 'user-b', role: 'member' }] }],
    });
    const member = await signIn(service, { userId: 'user-b' });
    const refused = await service.api('GET', '/updates/server', { token: member, team: demo.team });
    assert.deepEqual([refused.status, refused.body.code], [403, 'permission_denied']);
    assert.equal((await service.api('POST', '/updates/server', { token: member, team: demo.team })).status, 403);
    assert.equal((await service.api('GET', '/updates/server', { token: member })).status, 200);
  });
});
