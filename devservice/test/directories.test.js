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
  await service.fixture('directories', { paths: ['/srv/work/alpha/src', '/srv/work/beta', '/srv/other'] });
  token = await signIn(service);
});

const browse = (query) => service.api('GET', `/config/directories${query}`, { token });

describe('browsing the service\'s folders', () => {
  it('lists a folder\'s subfolders in name order with its parent', async () => {
    const answer = await browse('?path=/srv/work');
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body, {
      path: '/srv/work', parentPath: '/srv',
      directories: [{ name: 'alpha', path: '/srv/work/alpha' }, { name: 'beta', path: '/srv/work/beta' }],
    });
  });

  for (const [name, query, status] of [
    ['a relative path outside workspace mode', '?path=srv/work', 400],
    ['a folder it does not have', '?path=/srv/none', 404],
    ['the path twice', '?path=/srv&path=/srv/work', 400],
  ]) {
    it(`refuses ${name}`, async () => {
      assert.equal((await browse(query)).status, status);
    });
  }

  it('answers paths relative to the workspace and never leaves it', async () => {
    assert.equal((await service.api('POST', '/config', { token, body: [{ key: 'WORKSPACE_DIR', value: '/srv/work' }] })).status, 200);
    assert.deepEqual((await browse('?relativeToWorkspace=true')).body, {
      path: '', parentPath: '', directories: [{ name: 'alpha', path: 'alpha' }, { name: 'beta', path: 'beta' }],
    });
    assert.deepEqual((await browse('?path=alpha&relativeToWorkspace=true')).body.directories, [{ name: 'src', path: 'alpha/src' }]);
    assert.equal((await browse('?path=../other&relativeToWorkspace=true')).status, 400);
  });
});
