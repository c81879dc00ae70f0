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

const call = (method, path, body) => service.api(method, path, { token, body });
const projectBase = '/projects/project-demo-personal/skills-and-rules';
const skill = { name: 'release-notes', title: 'Release notes', description: 'Writes the notes of a release.', targets: ['code'], steps: ['plan'], tools: [], instructions: 'List what changed.' };

describe('skills and rules', () => {
  it('shows a changed item of an untrusted repository with its approved text until it is approved', async () => {
    const catalog = (await call('GET', projectBase)).body.data;
    assert.deepEqual(catalog.folders.map((folder) => folder.path), ['', 'packages/ui']);
    assert.equal(catalog.items.find((item) => item.id === 'project:ui-release').status, 'changed');
    const text = (await call('GET', `${projectBase}/text?id=project:ui-release`)).body.data;
    assert.ok(text.approved.includes('Run its tests.'));
    const approved = (await call('POST', `${projectBase}/actions`, { type: 'approve', id: 'project:ui-release' })).body.data;
    assert.equal(approved.items.find((item) => item.id === 'project:ui-release').status, 'on');
    assert.equal((await call('GET', `${projectBase}/text?id=project:ui-release`)).body.data.approved, undefined);
  });

  it('checks names: a malformed one is refused, a taken one is a problem unless replaced', async () => {
    const malformed = (await call('GET', '/skills-and-rules/name-check?name=Release')).body.data;
    assert.equal(malformed.problem, 'Lowercase letters, digits and dashes');
    assert.equal((await call('PUT', '/skills-and-rules/skills', skill)).status, 200);
    assert.match((await call('GET', '/skills-and-rules/name-check?name=release-notes')).body.data.problem, /already here/);
    assert.equal((await call('GET', '/skills-and-rules/name-check?name=release-notes&replace=true')).body.data.problem, undefined);
    const saved = (await call('GET', '/skills-and-rules')).body.data.items.find((item) => item.id === 'app:release-notes');
    assert.deepEqual([saved.tool, saved.layer, saved.file], ['quorbital', 'app', 'skills/release-notes/SKILL.md']);
  });

  it('takes folders only from the catalogue and refuses a skill without a target', async () => {
    assert.equal((await call('PUT', `${projectBase}/skills`, { ...skill, folder: '../outside' })).status, 400);
    assert.equal((await call('PUT', `${projectBase}/skills`, { ...skill, folder: 'packages/ui', targets: [] })).status, 400);
    assert.equal((await call('PUT', `${projectBase}/skills`, { ...skill, folder: 'packages/ui' })).status, 200);
    assert.equal((await call('GET', `${projectBase}/name-check?name=x&folder=nowhere`)).status, 400);
  });
});
