import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { connectedSocket } from './support/sockets.js';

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

const personal = (method, path, body) => service.api(method, path, { body, token });
const inTeam = (method, path, body) => service.api(method, path, { body, token, team: demo.team });

describe('projects', () => {
  it('lists the projects of the request scope: the user alone, or the team it names', async () => {
    const own = await personal('GET', '/projects');
    assert.equal(own.status, 200);
    assert.deepEqual(own.body.data.map((project) => [project.id, project.teamId]), [['project-demo-personal', null]]);
    assert.equal(own.body.total, 1);
    const team = await inTeam('GET', '/projects?page=1&pageSize=20');
    assert.deepEqual(team.body.data.map((project) => [project.id, project.name, project.teamId]), [['project-demo', 'Demo project', demo.team]]);
  });

  it('pages through a scope and counts all of it', async () => {
    await service.fixture('seed', { projects: [1, 2, 3].map((n) => ({ id: `p-${n}`, name: `P${n}`, teamId: demo.team })) });
    const pages = [];
    for (const page of [1, 2, 3]) pages.push((await inTeam('GET', `/projects?page=${page}&pageSize=2`)).body);
    assert.deepEqual(pages.map((answer) => answer.data.length), [2, 2, 0]);
    assert.ok(pages.every((answer) => answer.total === 4));
    assert.equal((await inTeam('GET', '/projects?pageSize=0')).status, 400);
  });

  it('keeps a project configuration of snake_case entries, per project and visible only in its scope', async () => {
    const entries = [
      { key: 'main_model', value: { provider: 'openai', model: 'gpt-test' } },
      { key: 'model_mode', value: 'main' },
      { key: 'model_registry_id', value: null },
    ];
    assert.equal((await inTeam('POST', `/projects/${demo.project}/config`, entries)).status, 200);
    const listed = (await inTeam('GET', `/projects/${demo.project}/config`)).body;
    assert.deepEqual(listed.filter(({ key }) => key !== 'project_directory').map(({ key, value }) => ({ key, value })), entries);
    // The folder key always names the project's own folder.
    const folder = (await inTeam('GET', `/projects/${demo.project}`)).body.directory;
    assert.equal(listed.find(({ key }) => key === 'project_directory')?.value, folder);
    assert.ok(listed.every((entry) => !Number.isNaN(Date.parse(entry.updatedAt))));
    assert.deepEqual((await personal('GET', '/projects/project-demo-personal/config')).body.map(({ key }) => key), ['project_directory'], 'another project keeps none of these');
    assert.equal((await personal('GET', `/projects/${demo.project}/config`)).status, 404);
    assert.equal((await inTeam('POST', `/projects/${demo.project}/config`, [{ key: 'MAIN MODEL', value: 1 }])).status, 400);
  });
});

describe('deleting a project', () => {
  it('deletes a project of its scope for those allowed to, and refuses a team member without the permission', async () => {
    assert.equal((await personal('DELETE', '/projects/project-demo-personal')).status, 200);
    assert.equal((await personal('GET', '/projects/project-demo-personal')).status, 404);
    assert.equal((await personal('DELETE', '/projects/project-demo-personal')).status, 404);
    await service.fixture('seed', {
      teams: [{ id: 'team-members', name: 'Members', members: [{ userId: demo.user, role: 'member' }] }],
      projects: [{ id: 'p-kept', name: 'Kept', teamId: 'team-members' }],
    });
    const refused = await service.api('DELETE', '/projects/p-kept', { token, team: 'team-members' });
    assert.equal(refused.status, 403);
    assert.equal((await service.api('GET', '/projects/p-kept', { token, team: 'team-members' })).status, 200);
  });
});

describe('project events', () => {
  it('tells the project team when a fixture adds or changes a project, and nobody else', async () => {
    const team = await connectedSocket(service, token, { team: demo.team, eventTypes: ['project:created', 'project:updated'] });
    const own = await connectedSocket(service, token, { eventTypes: ['project:created', 'project:updated'] });
    try {
      await service.fixture('seed', { projects: [{ id: 'p-new', name: 'New', teamId: demo.team }] });
      await service.fixture('seed', { projects: [{ id: 'p-new', name: 'Renamed', teamId: demo.team }] });
      await team.waitForEvent((event) => event.type === 'project:updated', 'the update');
      assert.deepEqual(
        team.events.map((event) => [event.type, event.scope.projectId, event.data.project.name]),
        [['project:created', 'p-new', 'New'], ['project:updated', 'p-new', 'Renamed']],
      );
      await service.fixture('seed', { projects: [{ id: 'p-own', name: 'Own' }] });
      await own.waitForEvent((event) => event.type === 'project:created', 'the personal project');
      assert.deepEqual(own.events.map((event) => event.data.project.id), ['p-own']);
    } finally {
      team.close();
      own.close();
    }
  });
});
