import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

let service;
let token;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());

const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==';
const sha = (text) => createHash('sha256').update(text).digest('hex');

beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
  await service.fixture('seed', {
    threads: [
      { id: 'thread-art', projectId: demo.project, messages: [{ id: 'msg-1', role: 'user', content: 'Draw it' }] },
      { id: 'thread-free', messages: [] },
    ],
  });
  await service.fixture('artifacts', {
    sessionId: 'thread-art',
    artifacts: [
      { id: 'art-text', name: 'notes.md', kind: 'text', mimeType: 'text/markdown', content: '# Notes', call: { serverName: 'writer', tool: 'draft', arguments: { prompt: 'notes' } } },
      { id: 'art-remote', name: 'far.png', kind: 'image', state: 'remote', mimeType: 'image/png', origin: { type: 'https://cdn.example', ref: 'https://cdn.example/far.png' }, remoteContent: 'far away' },
      { id: 'art-broken', name: 'gone.png', kind: 'image', state: 'remote', mimeType: 'image/png', fetchError: 'The host did not answer' },
      { id: 'art-unread', name: 'secret.key', kind: 'other', state: 'unread', reason: 'protected', message: 'The file is protected.', origin: { type: 'path', ref: '/home/demo/secret.key' } },
    ],
  });
});

const api = (method, path, body) => service.api(method, path, { body, token, team: demo.team });
const base = '/chat/sessions/thread-art/artifacts';

describe('Artifacts of a thread', () => {
  it('lists a thread\'s artifacts with their content facts, and serves a kept one by its own type', async () => {
    const { body } = await api('GET', base);
    assert.deepEqual(body.artifacts.map((artifact) => [artifact.id, artifact.state]),
      [['art-text', 'kept'], ['art-remote', 'remote'], ['art-broken', 'remote'], ['art-unread', 'unread']]);
    assert.deepEqual([body.artifacts[0].bytes, body.artifacts[0].sha256], [7, sha('# Notes')]);
    const file = await api('GET', `${base}/art-text`);
    assert.deepEqual([file.status, file.body, file.headers.get('content-type'), file.headers.get('content-disposition')], [200, '# Notes', 'text/markdown', null]);
    const download = await api('GET', `${base}/art-text?download=1`);
    assert.match(download.headers.get('content-disposition'), /^attachment; filename="notes.md"/);
  });

  it('answers a file that was not kept with its reason as a sentence', async () => {
    for (const [id, error] of [['art-unread', 'The file is protected.'], ['art-remote', 'This file was not kept'], ['missing', 'Artifact not found']]) {
      const answer = await api('GET', `${base}/${id}`);
      assert.deepEqual([answer.status, answer.body.error], [404, error], id);
    }
  });

  it('saves a kept file into the project under a relative path and refuses paths that leave it', async () => {
    assert.deepEqual((await api('POST', `${base}/art-text/save`, { path: 'assets/notes.md' })).body, { path: 'assets/notes.md' });
    const saved = (await service.fixture('saved-files', undefined, 'GET')).files;
    assert.deepEqual(saved.map((file) => [file.path, file.text, file.projectId]), [['assets/notes.md', '# Notes', demo.project]]);
    const refused = [
      ['', /path is required/], ['../outside.md', /"\.\." is not allowed/], ['assets/../../x', /"\.\." is not allowed/],
      ['/etc/passwd', /not absolute/], ['C:/x', /not absolute/], ['a\\b', /must not hold/], ['a//b', /plain names/], [7, /path is required/],
    ];
    for (const [path, sentence] of refused) {
      const answer = await api('POST', `${base}/art-text/save`, { path });
      assert.equal(answer.status, 400, String(path));
      assert.match(answer.body.details, sentence, String(path));
    }
  });

  it('refuses to save where the thread has no project', async () => {
    await service.fixture('artifacts', { sessionId: 'thread-free', artifacts: [{ id: 'a', name: 'a.txt', kind: 'text', content: 'a' }] });
    const answer = await service.api('POST', '/chat/sessions/thread-free/artifacts/a/save', { body: { path: 'a.txt' }, token });
    assert.deepEqual([answer.status, answer.body.details], [400, 'The thread has no project to save into']);
  });

  it('fetches a remote file once asked, and says why when its host fails', async () => {
    const fetched = await api('POST', `${base}/art-remote/fetch`);
    assert.deepEqual([fetched.body.artifact.state, fetched.body.artifact.bytes], ['kept', 8]);
    assert.equal((await api('GET', `${base}/art-remote`)).body, 'far away');
    const broken = await api('POST', `${base}/art-broken/fetch`);
    assert.deepEqual([broken.status, broken.body.error], [502, 'The host did not answer']);
  });

  it('adds a kept file to a note once, and makes a new note that says what made the file', async () => {
    const note = await api('POST', '/knowledge', { projectId: demo.project, title: 'Drafts', content: '', kind: 'note', fields: {}, source: 'manual' });
    const first = await api('POST', `${base}/art-text/note`, { noteId: note.body.id });
    assert.deepEqual([first.status, first.body.already], [200, false]);
    assert.equal(first.body.note.attachments[0].sha256, sha('# Notes'));
    assert.equal((await api('POST', `${base}/art-text/note`, { noteId: note.body.id })).body.already, true);
    const made = await api('POST', `${base}/art-text/note`, { newNote: { title: 'Notes from the writer', kind: 'note' } });
    assert.deepEqual([made.body.already, made.body.note.title, made.body.note.content],
      [false, 'Notes from the writer', 'Made by writer · draft with {"prompt":"notes"}.']);
    for (const body of [{}, { noteId: note.body.id, newNote: { title: 'x' } }, { newNote: { title: ' ' } }]) {
      assert.equal((await api('POST', `${base}/art-text/note`, body)).status, 400, JSON.stringify(body));
    }
    assert.equal((await api('POST', `${base}/art-text/note`, { noteId: 'note-missing' })).status, 404);
  });

  it('serves tool and message images, and saves a tool image into the project', async () => {
    await service.fixture('tool-image', { sessionId: 'thread-art', imageId: 'img-1', mimeType: 'image/png', contentBase64: pixel });
    const tool = await api('GET', '/chat/sessions/thread-art/tool-images/img-1?mimeType=image/png');
    assert.deepEqual([tool.status, tool.headers.get('content-type')], [200, 'image/png']);
    assert.equal((await api('GET', '/chat/sessions/thread-art/messages/msg-1/images/img-1')).status, 200);
    assert.equal((await api('GET', '/chat/sessions/thread-art/messages/msg-none/images/img-1')).status, 404);
    assert.equal((await api('GET', '/chat/sessions/thread-art/tool-images/img-1?mimeType=text/html')).status, 400);
    assert.deepEqual((await api('POST', '/chat/sessions/thread-art/tool-images/img-1/save', { mimeType: 'image/png', path: 'assets/chart.png' })).body, { path: 'assets/chart.png' });
    assert.equal((await api('POST', '/chat/sessions/thread-art/tool-images/img-1/save', { mimeType: 'image/png', path: '../chart.png' })).status, 400);
  });

  it('keeps the pictures of a sent message and serves each under its attachment', async () => {
    const sent = await api('POST', `/projects/${demo.project}/research/chat`, {
      sessionId: 'thread-art', userMessage: 'See this', images: [{ name: 'dot.png', mimeType: 'image/png', data: pixel, width: 1, height: 1 }],
    });
    assert.equal(sent.status, 200);
    const thread = await api('GET', '/chat/sessions/thread-art/messages');
    const message = thread.body.messages.find((entry) => entry.content === 'See this');
    const [attachment] = message.attachments;
    assert.deepEqual([attachment.kind, attachment.fileName, attachment.bytes], ['research-image', 'dot.png', Buffer.from(pixel, 'base64').length]);
    const image = await api('GET', `/chat/sessions/thread-art/messages/${message.id}/images/${attachment.id}`);
    assert.deepEqual([image.status, image.headers.get('content-type'), image.headers.get('x-content-type-options')], [200, 'image/png', 'nosniff']);
    assert.equal(Number(image.headers.get('content-length')), attachment.bytes);
  });

  it('refuses a message picture that is not Base64 or not a picture type', async () => {
    for (const [image, field] of [
      [{ name: 'x.png', mimeType: 'image/png', data: 'not base64!' }, 'data'],
      [{ name: 'x.svg', mimeType: 'image/svg+xml', data: pixel }, 'mimeType'],
      [{ name: 'x.html', mimeType: 'text/html', data: pixel }, 'mimeType'],
    ]) {
      const answer = await api('POST', `/projects/${demo.project}/research/chat`, { sessionId: 'thread-art', userMessage: 'x', images: [image] });
      assert.equal(answer.status, 400, image.name);
      assert.match(answer.body.details, new RegExp(`images\\[0\\]\\.${field}`));
    }
  });

  it('keeps a view\'s downloads among the thread\'s artifacts with their content', async () => {
    await service.fixture('mcp-view', { sessionId: 'thread-art', toolCallId: 'call-1', view: { serverName: 'maps', tool: 'route' }, html: '<p>view</p>' });
    const kept = await api('POST', '/chat/sessions/thread-art/views/call-1/download', { contents: [{ type: 'resource', resource: { uri: 'file:///r/route.json', mimeType: 'application/json', text: '{"a":1}' } }] });
    const [artifact] = kept.body.artifacts;
    assert.deepEqual([artifact.kind, artifact.call.serverName], ['text', 'maps']);
    assert.equal((await api('GET', `${base}/${artifact.id}`)).body.a, 1);
  });

  it('hides another scope\'s thread', async () => {
    const answer = await service.api('GET', base, { token });
    assert.equal(answer.status, 404);
  });
});
