import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// Master-detail and relations views of a kind in Chromium: a tree list beside the picked note and
// the notes of another kind that link to it; the links of a kind drawn as curves.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';

let browser;
let page;

const shelf = {
  projectId: project,
  name: 'shelf',
  label: 'Shelf',
  fields: [{ key: 'inside', label: 'Inside', type: 'link', to: 'shelf' }],
  views: [
    { id: 'tree', name: 'Tree', mode: 'master', treeField: 'inside', detail: 'book' },
    { id: 'links', name: 'Links', mode: 'chart' },
  ],
};
const book = { projectId: project, name: 'book', label: 'Book', fields: [{ key: 'pages', label: 'Pages', type: 'number' }, { key: 'on', label: 'On', type: 'link', to: 'shelf' }] };

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}` }));
  await service.fixture('seed', { kinds: [shelf, book] });
  const { notes: [wall] } = await service.fixture('seed', { notes: [{ projectId: project, kind: 'shelf', title: 'Wall', content: '' }] });
  const { notes: [top] } = await service.fixture('seed', { notes: [{ projectId: project, kind: 'shelf', title: 'Top shelf', content: '', fields: { inside: wall } }] });
  await service.fixture('seed', {
    notes: [
      { projectId: project, kind: 'book', title: 'Atlas', content: '', fields: { pages: 120, on: top } },
      { projectId: project, kind: 'book', title: 'Bestiary', content: '', fields: { pages: 300, on: top } },
      { projectId: project, kind: 'book', title: 'Loose', content: '' },
    ],
  });
});

after(async () => {
  await browser?.close();
});

describe('master-detail and relations of a kind', () => {
  it('lists the notes as a tree, reads the first one at once, follows the arrow keys and lists the books on the picked shelf', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/kind/shelf?view=tree`);
    const tree = page.getByRole('tree', { name: 'Shelf' });
    await tree.waitFor();
    assert.deepEqual(await tree.getByRole('treeitem').evaluateAll((all) => all.map((row) => [row.innerText.split('\n')[0].trim(), row.getAttribute('aria-level')])),
      [['Wall', '1'], ['Top shelf', '2']]);
    const detail = page.getByTestId('note-master-detail');
    await detail.getByTestId('note-peek').getByRole('link', { name: 'Wall', exact: true }).waitFor();
    await detail.getByText('Book of Wall · 0').waitFor();
    await detail.getByText('No book linked to this note yet.').waitFor();

    await tree.press('ArrowDown');
    await detail.getByTestId('note-peek').getByRole('link', { name: 'Top shelf', exact: true }).first().waitFor();
    await detail.getByText('Book of Top shelf · 2').waitFor();
    const related = detail.getByTestId('note-master-related');
    assert.equal(await related.getByRole('columnheader', { name: 'On' }).count(), 0, 'the link to the shelf is no column');
    await related.getByText('Atlas').waitFor();
    await related.getByText('Bestiary').waitFor();
    await keepScreenshots(page, 'notes', 'kind-master');
    await tree.press('ArrowDown');
    assert.equal(await tree.locator('[aria-selected=true]').innerText().then((text) => text.split('\n')[0].trim()), 'Top shelf');
  });

  it('draws each link of the kind and the books that name a shelf, and brings out a clicked row\'s links', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/kind/shelf?view=links`);
    const chart = page.getByTestId('note-chart');
    await chart.getByText('2 shelf · 3 related · 3 relations').waitFor();
    assert.equal(await chart.locator('[data-chart-edge]').count(), 3);
    await chart.getByRole('button', { name: 'Book · Atlas' }).click();
    const widths = await chart.locator('[data-chart-edge]').evaluateAll((all) => all.map((edge) => edge.getAttribute('stroke-width')));
    assert.deepEqual([...widths].sort(), ['1', '1', '2.5']);
    const dimmed = await chart.locator('[data-chart-row]').evaluateAll((all) => all.filter((row) => row.classList.contains('opacity-30')).map((row) => row.innerText.trim()));
    assert.deepEqual(dimmed.sort(), ['Book · Bestiary', 'Shelf · Wall', 'Wall']);
    await keepScreenshots(page, 'notes', 'kind-chart');
    await chart.getByRole('button', { name: 'Book · Atlas' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=note-chart] [data-chart-row].opacity-30').length === 0);
    await keepScreenshots(page, 'notes', 'kind-chart-cleared');
    assert.equal(await chart.getByRole('link', { name: 'Open Atlas' }).count(), 1);
  });
});
