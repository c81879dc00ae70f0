import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { signIn } from './support/sign_in.js';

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

const post = (body) => service.api('POST', '/tasks', { body, token });

describe('creating a task', () => {
  it('adds a Todo task to a project the caller sees and lists it', async () => {
    const created = await post({ projectId: 'project-demo-personal', title: 'Write docs', description: 'Follow-up:\n\nWrite docs', milestoneId: 'ms-1' });
    assert.equal(created.status, 201);
    assert.deepEqual([created.body.title, created.body.description, created.body.milestoneId, created.body.status],
      ['Write docs', 'Follow-up:\n\nWrite docs', 'ms-1', 'todo']);
    const listed = await service.api('GET', '/tasks?projectId=project-demo-personal', { token });
    assert.ok(listed.body.data.some((task) => task.id === created.body.id));
  });

  it('refuses bad input with a sentence, and a project the caller does not see', async () => {
    const cases = [
      [{ projectId: 'project-demo-personal', title: 't'.repeat(301) }, 400, 'title must be at most 300 characters'],
      [{ projectId: 'project-demo-personal' }, 400, 'title is required'],
      [{ title: 'x' }, 400, 'projectId is required'],
      [{ projectId: 'project-demo', title: 'x' }, 404, 'Project not found'],
    ];
    for (const [body, status, sentence] of cases) {
      const answer = await post(body);
      assert.equal(answer.status, status);
      assert.match(JSON.stringify(answer.body), new RegExp(sentence));
    }
    const fits = await post({ projectId: 'project-demo-personal', title: 't'.repeat(300) });
    assert.equal(fits.status, 201);
  });
});
