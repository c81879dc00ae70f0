import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

let service;
let token;
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

before(async () => {
  service = await startDevservice();
  await service.fixture('reset', {});
  token = await signIn(service);
  await service.fixture('files', {
    projectId: demo.project,
    entries: [
      { path: 'src/main.js', text: 'console.log(1)\n' },
      { path: '.env', text: 'KEY=value\n' },
      { path: 'logo.png', base64: png },
      { path: 'blob.bin', base64: Buffer.from([0, 1, 2, 255]).toString('base64') },
      { path: 'big.txt', text: 'x', repeat: 2 * 1024 * 1024 + 1 },
      { path: 'out-file', link: '/etc/hostname' },
      { path: 'out-folder', link: '/etc' },
      { path: 'inner-link.js', link: 'src/main.js' },
    ],
  });
});
after(() => service.stop());

const get = (part, path) => service.api('GET', `/projects/${demo.project}/files${part}?path=${encodeURIComponent(path)}`, { token, team: demo.team });

describe('project files', () => {
  it('lists a folder with folders first and leaves out links leading out', async () => {
    const answer = await get('', '.');
    assert.equal(answer.status, 200);
    assert.equal(answer.body.directory, '.');
    const names = answer.body.entries.map((entry) => entry.name);
    assert.ok(names.indexOf('src') < names.indexOf('README.md'));
    assert.ok(names.includes('.env') && names.includes('inner-link.js'));
    assert.ok(!names.includes('out-file') && !names.includes('out-folder'));
    assert.deepEqual((await get('', 'src')).body.entries, [{ name: 'main.js', path: 'src/main.js', type: 'file', size: 15 }]);
  });

  it('reads text files, a dot-first name included', async () => {
    assert.deepEqual((await get('/content', '.env')).body, { path: '.env', content: 'KEY=value\n', size: 10 });
    assert.equal((await get('/content', 'inner-link.js')).body.content, 'console.log(1)\n');
  });

  const refusals = [
    ['a folder as content', '/content', 'src', 400, 'The requested path is not a file'],
    ['a missing file', '/content', 'gone.txt', 404, 'The requested path does not exist'],
    ['text over 2 MiB', '/content', 'big.txt', 413, 'The file is larger than 2 MiB and cannot be shown as text'],
    ['a binary file as text', '/content', 'blob.bin', 415, 'The file is not text'],
    ['a climb out with ..', '/content', '../secret', 400, 'The path must stay inside the project folder.'],
    ['a climb in the middle', '', 'src/../../', 400, 'The path must stay inside the project folder.'],
    ['an absolute path', '/content', '/etc/hostname', 400, 'The path must stay inside the project folder.'],
    ['a backslash', '/content', 'src\\main.js', 400, 'The path must stay inside the project folder.'],
    ['a link to a file outside', '/content', 'out-file', 400, 'The path must stay inside the project folder.'],
    ['a file through a linked folder outside', '/content', 'out-folder/hostname', 400, 'The path must stay inside the project folder.'],
    ['a listing through a link outside', '', 'out-folder', 400, 'The path must stay inside the project folder.'],
    ['media of a text file', '/media', 'src/main.js', 415, 'The file is not an image, video or sound'],
  ];
  for (const [name, part, path, status, sentence] of refusals) {
    it(`refuses ${name}`, async () => {
      const answer = await get(part, path);
      assert.deepEqual([answer.status, answer.body.error], [status, sentence]);
    });
  }

  it('sends media typed by the extension and never sniffed', async () => {
    const answer = await get('/media', 'logo.png');
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get('content-type'), 'image/png');
    assert.equal(answer.headers.get('x-content-type-options'), 'nosniff');
  });

  it('hides the files of a project the user cannot see', async () => {
    const answer = await service.api('GET', '/projects/nothing/files?path=.', { token, team: demo.team });
    assert.equal(answer.status, 404);
  });
});
