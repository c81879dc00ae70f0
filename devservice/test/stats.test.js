import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

let service;
let token;
before(async () => {
  service = await startDevservice();
  await service.fixture('reset', {});
  token = await signIn(service);
});
after(() => service.stop());

const get = (path, query) => service.api('GET', `${path}?${new URLSearchParams({ projectId: demo.project, ...query })}`, { token, team: demo.team });

describe('reports', () => {
  it('pages the seeded usage records with their summary', async () => {
    const first = await get('/stats/usage', { page: '1', pageSize: '25' });
    assert.equal(first.status, 200);
    assert.equal(first.body.entries.length, 25);
    assert.ok(first.body.total >= 300);
    assert.equal(first.body.summary.count, first.body.total);
    const last = await get('/stats/usage', { page: String(Math.ceil(first.body.total / 25) + 3), pageSize: '25' });
    assert.deepEqual([last.body.entries, last.body.total], [[], first.body.total]);
  });

  it('sorts usage by total tokens and filters agents by status', async () => {
    const sorted = await get('/stats/usage', { sortBy: 'total', sortOrder: 'asc', pageSize: '100' });
    const totals = sorted.body.entries.map((entry) => entry.totalTokens);
    assert.deepEqual(totals, [...totals].sort((a, b) => a - b));
    const failed = await get('/stats/agents', { status: 'failed', pageSize: '100' });
    assert.ok(failed.body.total > 0);
    assert.ok(failed.body.entries.every((entry) => entry.status === 'failed'));
    assert.equal(failed.body.summary.failed, failed.body.total);
  });

  const refusals = [
    ['dates in the wrong order', '/stats/tools', { from: '2026-12-22T00:00:00.000Z', to: '2026-12-21T23:59:59.999Z' }, 'The start date must be before or equal to the end date.'],
    ['an unknown sort', '/stats/usage', { sortBy: 'cost' }, 'sortBy must be prompt, completion, total or recorded'],
    ['an unknown report kind', '/stats/filter-options', { reportKind: 'money' }, 'reportKind must be usage, agents or tools'],
  ];
  for (const [name, path, query, sentence] of refusals) {
    it(`refuses ${name}`, async () => {
      const answer = await get(path, query);
      assert.deepEqual([answer.status, answer.body.error], [400, sentence]);
    });
  }

  it('answers filter options, totals per task and a record’s debug data holding JSON in JSON', async () => {
    const options = await get('/stats/filter-options', { reportKind: 'agents' });
    assert.ok(options.body.agentTypes.includes('coder') && options.body.taskNames['task-1'] === 'Step 1');
    const meta = await get('/stats/usage/meta', {});
    assert.ok(meta.body.perTask.unassigned.totalTokens > 0);
    const usage = await get('/stats/usage', { pageSize: '100' });
    const withDebug = usage.body.entries.find((entry) => entry.hasDebugData);
    const debug = await get(`/stats/usage/${withDebug.id}/debug`, {});
    const tool = debug.body.requests[0].messages.find((message) => message.role === 'tool');
    assert.equal(typeof JSON.parse(tool.content), 'string');
    const window = await get('/stats/content-window', { sessionId: 'session-1' });
    assert.ok(window.body.length > 0 && window.body.every((call) => call.usageRatio >= 0 && call.usageRatio <= 1));
  });
});
