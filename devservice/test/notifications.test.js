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

const notify = (notification, extra = {}) => service.fixture('notify', { notification, ...extra });

describe('notifications', () => {
  it('lists the newest first with the unread count, marks one read and deletes them all', async () => {
    await notify({ id: 'n1', type: 'error', title: 'First', message: 'One', createdAt: '2026-01-01T10:00:00.000Z' });
    await notify({ id: 'n2', type: 'escalation', title: 'Second', data: { sessionId: 's1' } });
    const listed = await service.api('GET', '/notifications?limit=200', { token });
    assert.equal(listed.status, 200);
    assert.deepEqual(listed.body.notifications.map((entry) => entry.id), ['n2', 'n1']);
    assert.equal(listed.body.unreadCount, 2);
    assert.deepEqual(listed.body.notifications[0].data, { sessionId: 's1' });
    const marked = await service.api('PATCH', '/notifications/n1/read', { token });
    assert.equal(marked.status, 200);
    assert.match(marked.body.notification.readAt, /^\d{4}-/);
    assert.equal((await service.api('GET', '/notifications', { token })).body.unreadCount, 1);
    assert.equal((await service.api('PATCH', '/notifications/missing/read', { token })).status, 404);
    assert.equal((await service.api('DELETE', '/notifications', { token })).status, 200);
    assert.deepEqual((await service.api('GET', '/notifications', { token })).body, { notifications: [], unreadCount: 0 });
  });

  it('keeps another user\'s notifications apart and needs a session', async () => {
    await notify({ id: 'other', title: 'Not yours' }, { userId: 'user-other' });
    assert.deepEqual((await service.api('GET', '/notifications', { token })).body.notifications, []);
    assert.equal((await service.api('GET', '/notifications')).status, 401);
  });

  it('refuses a notify without a notification', async () => {
    const answer = await fetch(`${service.origin}/__fixture/notify`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    assert.equal(answer.status, 400);
  });
});

describe('the activity search', () => {
  it('finds projects, threads, steps and notes of the scope by every word', async () => {
    await service.fixture('search', {
      tasks: [{ id: 't1', title: 'Fix login', projectId: demo.project, projectName: 'Demo project', status: 'in_progress' }],
      knowledge: [{ id: 'k1', title: 'Login crash', projectId: demo.project, projectName: 'Demo project', kind: 'bug', fields: { severity: 3 }, status: 'confirmed' }],
    });
    const found = await service.api('GET', `/activity/search?q=${encodeURIComponent('LOGIN')}`, { token, team: demo.team });
    assert.equal(found.status, 200);
    assert.deepEqual(found.body.tasks.map((task) => task.id), ['t1']);
    assert.deepEqual(found.body.knowledge.map((note) => note.id), ['k1']);
    assert.deepEqual(found.body.projects, []);
    const none = await service.api('GET', '/activity/search?q=login%20nothing', { token, team: demo.team });
    assert.deepEqual([none.body.tasks, none.body.knowledge], [[], []]);
    const personal = await service.api('GET', '/activity/search?q=login', { token });
    assert.deepEqual(personal.body.tasks, []);
  });

  it('answers empty lists for an empty query', async () => {
    const answer = await service.api('GET', '/activity/search?q=', { token });
    assert.deepEqual(answer.body, { projects: [], threads: [], tasks: [], knowledge: [] });
  });
});
