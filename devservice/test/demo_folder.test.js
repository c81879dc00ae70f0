import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

// The demo project's folder holds something of every kind the files page shows.

let service;
let token;
before(async () => {
  service = await startDevservice();
  token = await signIn(service);
});
after(() => service.stop());

const inTeam = (path) => service.api('GET', path, { token, team: demo.team });
const media = async (path) => {
  const response = await fetch(`${service.origin}${service.base}/api/v1/projects/${demo.project}/files/media?path=${encodeURIComponent(path)}`, {
    headers: { authorization: `Bearer ${token}`, 'x-quorbital-team-id': demo.team },
  });
  return { status: response.status, type: response.headers.get('content-type'), bytes: Buffer.from(await response.arrayBuffer()) };
};

describe('the demo project\'s folder', () => {
  it('lists sources, a README, a picture, a sound and an .env that git ignores', async () => {
    const top = (await inTeam(`/projects/${demo.project}/files`)).body.entries.map((entry) => entry.name);
    for (const name of ['app', 'test', 'assets', 'README.md', 'package.json', '.env', '.gitignore']) assert.ok(top.includes(name), name);
    const sources = (await inTeam(`/projects/${demo.project}/files?path=app`)).body.entries.map((entry) => entry.name).sort();
    assert.deepEqual(sources, ['routes.js', 'server.js', 'styles.css']);
    assert.match((await inTeam(`/projects/${demo.project}/files/content?path=.env`)).body.content, /^PORT=8080$/m);
    assert.equal((await inTeam(`/projects/${demo.project}/git`)).body.changes, 0);
  });

  it('serves a real PNG and a real WAV', async () => {
    const picture = await media('assets/logo.png');
    assert.equal(picture.status, 200);
    assert.match(picture.type, /^image\/png/);
    assert.deepEqual([...picture.bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(picture.bytes.readUInt32BE(16), 48);
    const sound = await media('assets/chime.wav');
    assert.equal(sound.status, 200);
    assert.match(sound.type, /^audio\//);
    assert.equal(sound.bytes.subarray(0, 4).toString('ascii'), 'RIFF');
    assert.equal(sound.bytes.readUInt32LE(40), sound.bytes.length - 44);
  });
});
