import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { createKnowledge, kindsOf } from '../src/store/knowledge.js';
import { seedDemoKnowledge } from '../src/store/knowledge_seed.js';
import { startDevservice } from './support/service_process.js';
import { demo, seedOtherTeam, signIn } from './support/sign_in.js';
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

const call = (method, path, body) => service.api(method, path, { token, team: demo.team, body });
const note = (body) => call('POST', '/knowledge', { projectId: demo.project, title: 'A note', content: '', kind: 'note', ...body });

async function upload(noteId, fileName, bytes, type = 'image/png') {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type }), fileName);
  const response = await fetch(`${service.origin}/api/v1/knowledge/${encodeURIComponent(noteId)}/attachments`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'X-Quorbital-Team-Id': demo.team },
    body: form,
  });
  return { status: response.status, body: await response.json() };
}

describe('notes', () => {
  it('lists newest first with a stable order, at most 100 a page', async () => {
    await service.fixture('notes-bulk', { projectId: demo.project, kind: 'note', count: 150 });
    const first = await call('GET', `/knowledge?projectId=${demo.project}&page=1&pageSize=100`);
    assert.equal(first.body.entries.length, 100);
    assert.deepEqual([first.body.total, first.body.totalPages], [150, 2]);
    assert.equal(first.body.entries[0].title, 'Tower 150');
    const second = await call('GET', `/knowledge?projectId=${demo.project}&page=2&pageSize=100`);
    assert.equal(second.body.entries.at(-1).title, 'Harbour 1');
    assert.equal((await call('GET', `/knowledge?projectId=${demo.project}&pageSize=101`)).status, 400);
  });

  it('keeps a note of another scope out of reach', async () => {
    const otherToken = await seedOtherTeam(service);
    const created = await note({ title: 'Ours' });
    const theirs = (method, path, body) => service.api(method, path, { token: otherToken, team: 'team-other', body });
    assert.equal((await theirs('GET', `/knowledge/${created.body.id}`)).status, 404);
    assert.equal((await theirs('PATCH', `/knowledge/${created.body.id}`, { title: 'Taken' })).status, 404);
    assert.equal((await theirs('GET', `/knowledge?projectId=${demo.project}`)).status, 404);
    assert.equal((await theirs('GET', `/knowledge/kinds?projectId=${demo.project}`)).status, 404);
  });

  for (const [name, body, status] of [
    ['a blank title', { title: '   ' }, 400],
    ['a value that is an object', { fields: { a: { b: 1 } } }, 400],
    ['a value that is not finite', { fields: { a: 'NaN' }, raw: true }, 201],
    ['a list holding a number', { fields: { a: ['x', 2] } }, 400],
    ['an unknown kind', { kind: 'poem' }, 400],
  ]) {
    it(`answers ${status} for ${name}`, async () => {
      const { raw, ...rest } = body;
      assert.equal((await note(rest)).status, status, raw ? 'a text "NaN" is a text' : undefined);
    });
  }

  it('trims the title, keeps unknown field keys, replaces the fields on change and raises the version', async () => {
    const created = await note({ title: '  Spaced  ', fields: { stranger: 'kept', year: 1840 } });
    assert.equal(created.body.title, 'Spaced');
    assert.deepEqual(created.body.fields, { stranger: 'kept', year: 1840 });
    assert.equal(created.body.version, 1);
    const changed = await call('PATCH', `/knowledge/${created.body.id}`, { fields: { year: 1841 } });
    assert.deepEqual(changed.body.fields, { year: 1841 });
    assert.equal(changed.body.version, 2);
    assert.equal((await call('GET', '/knowledge/missing')).status, 404);
  });

  it('publishes one event per changed note with the project and the note', async () => {
    const client = await connectedSocket(service, token, { team: demo.team, eventTypes: ['knowledge:created', 'knowledge:updated', 'knowledge:deleted'] });
    try {
      const created = await note({});
      await call('PATCH', `/knowledge/${created.body.id}`, { title: 'Renamed' });
      await call('DELETE', `/knowledge/${created.body.id}`);
      await client.waitForEvent((event) => event.type === 'knowledge:deleted', 'the deletion');
      const seen = client.events.filter((event) => event.type.startsWith('knowledge:')).map((event) => [event.type, event.data]);
      const data = { projectId: demo.project, entryId: created.body.id };
      assert.deepEqual(seen, [['knowledge:created', data], ['knowledge:updated', data], ['knowledge:deleted', data]]);
    } finally {
      client.close();
    }
  });
});

describe('note files', () => {
  it('stores a file and answers it with its type, nosniff and as an attachment', async () => {
    const created = await note({});
    const added = await upload(created.body.id, 'page.html', '<script>alert(1)</script>', 'text/html');
    assert.equal(added.status, 201);
    assert.deepEqual(added.body, { fileName: 'page.html', contentType: 'text/html', size: 25 });
    const response = await fetch(`${service.origin}/api/v1/knowledge/${created.body.id}/attachments/page.html`, {
      headers: { Authorization: `Bearer ${token}`, 'X-Quorbital-Team-Id': demo.team },
    });
    assert.equal(response.headers.get('content-type'), 'text/html');
    assert.equal(response.headers.get('x-content-type-options'), 'nosniff');
    assert.match(response.headers.get('content-disposition'), /^attachment; filename="page.html"/);
    assert.equal((await call('GET', `/knowledge/${created.body.id}`)).body.attachments.length, 1);
    assert.equal((await call('DELETE', `/knowledge/${created.body.id}/attachments/page.html`)).status, 200);
    assert.deepEqual((await call('GET', `/knowledge/${created.body.id}`)).body.attachments, []);
  });

  for (const name of ['a/b.png', 'a\\b.png', 'bell\u0007.png', '.', '..']) {
    it(`refuses the file name ${JSON.stringify(name)}`, async () => {
      const created = await note({});
      assert.equal((await upload(created.body.id, name, 'x')).status, 400);
    });
  }

  it('refuses a file over 25 MB', async () => {
    const created = await note({});
    const answer = await upload(created.body.id, 'big.bin', new Uint8Array(25 * 1024 * 1024 + 1), 'application/octet-stream');
    assert.equal(answer.status, 413);
  });

  it('refuses changes without knowledge:update and allows reading', async () => {
    const created = await note({});
    await service.fixture('access', { userId: demo.user, teamId: demo.team, permissions: [] });
    assert.equal((await upload(created.body.id, 'a.png', 'x')).status, 403);
    assert.equal((await call('PATCH', `/knowledge/${created.body.id}`, { title: 'No' })).status, 403);
    assert.equal((await call('GET', `/knowledge/${created.body.id}`)).status, 200);
    assert.deepEqual((await call('GET', '/config/access')).body.permissions, []);
  });
});

describe('note kinds', () => {
  const kind = (body) => call('POST', '/knowledge/kinds', { projectId: demo.project, name: 'scene', label: 'Scene', fields: [], ...body });

  it('lists the built-in kinds of a project, which cannot be deleted', async () => {
    const kinds = (await call('GET', `/knowledge/kinds?projectId=${demo.project}`)).body.kinds;
    assert.deepEqual(kinds.map((entry) => [entry.name, entry.builtIn]), [['note', true], ['idea', true], ['theme', true]]);
    assert.equal((await call('DELETE', `/knowledge/kinds/theme?projectId=${demo.project}`)).status, 400);
  });

  for (const [name, body] of [
    ['a key with a capital', { name: 'Scene' }],
    ['a key of 41 characters', { name: 'a'.repeat(41) }],
    ['a duplicate field key', { fields: [{ key: 'a', label: 'A', type: 'text' }, { key: 'a', label: 'B', type: 'text' }] }],
    ['a link to a kind the project lacks', { fields: [{ key: 'who', label: 'Who', type: 'link', to: 'person' }] }],
    ['a choice without options', { fields: [{ key: 'mood', label: 'Mood', type: 'choice', options: [] }] }],
    ['a check interval of 0 days', { checkEveryDays: 0 }],
    ['a check interval of 3651 days', { checkEveryDays: 3651 }],
    ['a taken name', { name: 'note' }],
  ]) {
    it(`refuses ${name}`, async () => {
      assert.equal((await kind(body)).status, 400);
    });
  }

  it('moves the values of renamed keys and turns the notes of a deleted kind into plain notes', async () => {
    await kind({ fields: [{ key: 'born', label: 'Born', type: 'year' }], checkEveryDays: 3650 });
    const scene = await note({ kind: 'scene', fields: { born: 1815, other: 'x' } });
    const renamed = await call('PATCH', '/knowledge/kinds/scene', {
      projectId: demo.project,
      fields: [{ key: 'birth', label: 'Born', type: 'year' }],
      renames: [{ from: 'born', to: 'birth' }],
    });
    assert.equal(renamed.status, 200);
    const moved = (await call('GET', `/knowledge/${scene.body.id}`)).body;
    assert.deepEqual(moved.fields, { other: 'x', birth: 1815 });
    assert.equal(moved.version, 2);
    assert.equal((await call('DELETE', `/knowledge/kinds/scene?projectId=${demo.project}`)).status, 200);
    const plain = (await call('GET', `/knowledge/${scene.body.id}`)).body;
    assert.deepEqual([plain.kind, plain.fields], ['note', { other: 'x', birth: 1815 }]);
  });

  it('adds the kinds of the templates, which together use every field type, once', async () => {
    const templates = (await call('GET', '/knowledge/kinds/templates')).body.templates;
    assert.deepEqual(templates.map((template) => template.label), ['Story', 'Startup', 'Software']);
    const types = new Set();
    for (const template of templates) {
      const added = await call('POST', `/knowledge/kinds/templates/${template.name}`, { projectId: demo.project });
      assert.ok(added.body.added.length > 0);
      assert.deepEqual((await call('POST', `/knowledge/kinds/templates/${template.name}`, { projectId: demo.project })).body.added, []);
    }
    for (const entry of (await call('GET', `/knowledge/kinds?projectId=${demo.project}`)).body.kinds) {
      for (const field of entry.fields) types.add(field.type);
    }
    assert.deepEqual([...types].sort(), ['choice', 'date', 'link', 'media', 'number', 'text', 'year']);
  });
});

describe('links and uses', () => {
  it('links notes, lists them from both ends, finds theme members and unlinks', async () => {
    const theme = await note({ title: 'Sea', kind: 'theme' });
    const member = await note({ title: 'Harbour' });
    const made = await call('POST', '/knowledge/links', {
      projectId: demo.project,
      source: { type: 'note', id: member.body.id },
      target: { type: 'note', id: theme.body.id },
      linkType: 'part_of',
    });
    assert.equal(made.status, 201);
    const fromMember = (await call('GET', `/knowledge/links?projectId=${demo.project}&type=note&id=${member.body.id}`)).body.links;
    assert.deepEqual(fromMember.map((link) => [link.linkType, link.direction, link.other]), [['part_of', 'out', { type: 'note', id: theme.body.id, title: 'Sea', kind: 'theme' }]]);
    const fromTheme = (await call('GET', `/knowledge/links?projectId=${demo.project}&type=note&id=${theme.body.id}`)).body.links;
    assert.equal(fromTheme[0].direction, 'in');
    const members = (await call('GET', `/knowledge/links/themes?projectId=${demo.project}&themeIds=${theme.body.id}`)).body.members;
    assert.deepEqual(members, { [theme.body.id]: [member.body.id] });
    assert.equal((await call('DELETE', `/knowledge/links/${made.body.id}?projectId=${demo.project}`)).status, 200);
    assert.deepEqual((await call('GET', `/knowledge/links?projectId=${demo.project}&type=note&id=${member.body.id}`)).body.links, []);
  });

  it('refuses a link type it does not know', async () => {
    const a = await note({});
    const b = await note({});
    const answer = await call('POST', '/knowledge/links', { projectId: demo.project, source: { type: 'note', id: a.body.id }, target: { type: 'note', id: b.body.id }, linkType: 'likes' });
    assert.equal(answer.status, 400);
  });

  it('names a use by its thread, and by null once the thread is gone', async () => {
    const seeded = await service.fixture('seed', {
      threads: [{ id: 'thread-kept', projectId: demo.project, title: 'Planning' }],
      notes: [{ projectId: demo.project, title: 'Used', kind: 'note', files: [{ fileName: 'a.txt', contentType: 'text/plain', data: 'aGk=' }] }],
    });
    const [noteId] = seeded.notes;
    await service.fixture('seed', { noteUses: [{ noteId, kind: 'thread', id: 'thread-kept', useCount: 2 }, { noteId, kind: 'thread', id: 'thread-gone', useCount: 1 }] });
    const uses = (await call('GET', `/knowledge/usage/${noteId}?projectId=${demo.project}`)).body.uses;
    assert.deepEqual(uses.map((use) => [use.id, use.title, use.useCount]), [['thread-kept', 'Planning', 2], ['thread-gone', null, 1]]);
    assert.equal((await call('GET', `/knowledge/${noteId}`)).body.attachments[0].size, 2);
  });
});

describe('the demo notes', () => {
  it('hold notes of every status with a theme, a source and a picture', () => {
    const knowledge = createKnowledge();
    seedDemoKnowledge(knowledge, 'p', '2026-01-01T00:00:00.000Z');
    const notes = [...knowledge.notes.values()];
    assert.deepEqual(new Set(notes.map((entry) => entry.status)), new Set(['confirmed', 'unconfirmed', 'to_check']));
    assert.ok(notes.some((entry) => entry.kind === 'theme'));
    assert.ok(notes.some((entry) => entry.sources.length > 0));
    assert.ok(notes.some((entry) => entry.attachments.some((file) => file.contentType === 'image/png')));
    assert.deepEqual(kindsOf(knowledge, 'p').filter((entry) => entry.builtIn).map((entry) => entry.name), ['note', 'idea', 'theme']);
  });

  it('seeds a kind with its own views: a board in the left bar and a tree in the left drawer', () => {
    const knowledge = createKnowledge();
    seedDemoKnowledge(knowledge, 'p', '2026-01-01T00:00:00.000Z');
    const kind = kindsOf(knowledge, 'p').find((entry) => entry.views?.length);
    const board = kind.views.find((view) => view.mode === 'board');
    const drawer = kind.views.find((view) => view.mode === 'master');
    assert.ok(board.bar && kind.fields.some((field) => field.key === board.groupField && field.type === 'choice'));
    assert.equal(drawer.layout, 'drawer');
    assert.ok(kind.fields.some((field) => field.key === drawer.treeField && field.type === 'link' && field.to === kind.name && !field.many));
    const notes = [...knowledge.notes.values()].filter((entry) => entry.kind === kind.name);
    assert.ok(notes.some((entry) => entry.fields[drawer.treeField]));
  });
});
