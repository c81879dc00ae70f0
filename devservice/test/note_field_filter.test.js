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
  await service.fixture('seed', {
    kinds: [{ projectId: demo.project, name: 'story', label: 'Story', fields: [{ key: 'year', label: 'Year', type: 'year' }, { key: 'genre', label: 'Genre', type: 'text' }] }],
    notes: [
      { id: 'n-old', kind: 'story', title: 'Old', fields: { year: 1985, genre: 'sea (tales)' } },
      { id: 'n-both', kind: 'story', title: 'Both', fields: { year: ['1985', '1995'] } },
      { id: 'n-new', kind: 'story', title: 'New', fields: { year: 2001, genre: 'Sea' } },
      { id: 'n-empty', kind: 'story', title: 'Empty', fields: { year: '' } },
      { id: 'n-other', kind: 'note', title: 'Another kind', fields: { year: 1900 } },
    ].map((note) => ({ projectId: demo.project, ...note })),
  });
});

const listed = (query) => service.api('GET', `/knowledge?projectId=${demo.project}&pageSize=100&${new URLSearchParams(query)}`, { token, team: demo.team });
const ids = async (query) => (await listed(query)).body.entries.map((note) => note.id).sort();

describe('notes of a kind filtered by one field', () => {
  const cases = [
    ['numbers compare as numbers, and one element of a list is enough', { 'field.year.lt': '1990' }, ['n-both', 'n-old']],
    ['an empty value never matches', { 'field.year.gte': '0' }, ['n-both', 'n-new', 'n-old']],
    ['equal text ignores case', { 'field.genre.eq': 'sea' }, ['n-new']],
    ['brackets in the value are plain text', { 'field.genre.eq': 'sea (tales)' }, ['n-old']],
    ['no field member: every note of the kind', {}, ['n-both', 'n-empty', 'n-new', 'n-old']],
  ];
  for (const [name, query, expected] of cases) {
    it(name, async () => {
      assert.deepEqual(await ids({ kind: 'story', ...query }), expected);
    });
  }

  for (const member of ['field.year.near', 'field.year', 'field.Year!.gt', 'field..gt']) {
    it(`answers 400 for the member ${member}`, async () => {
      const answer = await listed({ kind: 'story', [member]: '1990' });
      assert.equal(answer.status, 400);
      assert.match(JSON.stringify(answer.body), /field/i);
    });
  }
});

describe('many notes at once', () => {
  it('places the notes of a kind with a link to itself in a tree, five under each parent', async () => {
    await service.fixture('seed', { kinds: [{ projectId: demo.project, name: 'plot', label: 'Plot', fields: [{ key: 'parent', label: 'Parent', type: 'link', to: 'plot' }] }] });
    const { ids } = await service.fixture('notes-bulk', { projectId: demo.project, kind: 'plot', count: 12 });
    const notes = (await listed({ kind: 'plot' })).body.entries;
    const parentOf = Object.fromEntries(notes.map((note) => [note.id, note.fields.parent ?? null]));
    assert.deepEqual(ids.map((id) => parentOf[id]), [null, ids[0], ids[0], ids[0], ids[0], ids[0], ids[1], ids[1], ids[1], ids[1], ids[1], ids[2]]);
  });
});
