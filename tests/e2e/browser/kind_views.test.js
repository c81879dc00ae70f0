import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The notes of a kind in its declared views, in Chromium: a paged table that sorts and filters,
// a board in a column per option, a view added on the Views tab of the kind editor, and the
// kinds' icons in the left bar with a list in the left drawer.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';

let browser;
let page;

const pier = {
  projectId: project,
  name: 'pier',
  label: 'Pier',
  fields: [
    { key: 'depth', label: 'Depth', type: 'number' },
    { key: 'state', label: 'State', type: 'choice', options: ['Open', 'Shut'] },
  ],
  views: [
    { id: 'table', name: 'Table', mode: 'table', columns: ['depth', 'state'], sortable: ['title', 'depth'], filterable: ['state'], pageSize: 25 },
    { id: 'board', name: 'Board', mode: 'board', groupField: 'state', hideEmpty: true },
    { id: 'all', name: 'All', mode: 'table', sortBy: { column: 'depth', direction: -1 } },
  ],
};
const rows = () => page.locator('[data-testid=kind-page] [data-note-row]');
const firstCells = async () => (await rows().first().locator('td').allInnerTexts()).map((text) => text.trim());

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}` }));
  await service.fixture('seed', { kinds: [pier] });
  await service.fixture('notes-bulk', { projectId: project, kind: 'pier', count: 26 });
});

after(async () => {
  await browser?.close();
});

describe('the views of a kind in Chromium', () => {
  it('pages a table of 26 notes by 25, sorts by a header click and filters back to page 1', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/kind/pier?view=table`);
    await page.getByText('Rows 1–25 of 26').waitFor();
    await page.getByText('Page 1 of 2').waitFor();
    assert.equal(await rows().count(), 25);
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByText('Rows 26–26 of 26').waitFor();
    assert.equal(await rows().count(), 1);

    const depth = page.getByRole('columnheader', { name: 'Depth' });
    assert.equal(await depth.getAttribute('aria-sort'), 'none');
    await page.getByRole('button', { name: 'Sort by Depth' }).click();
    await page.getByText('Page 1 of 2').waitFor();
    assert.equal(await depth.getAttribute('aria-sort'), 'ascending');
    assert.equal((await firstCells())[1], '1900');
    await page.getByRole('button', { name: 'Sort by Depth' }).click();
    assert.equal(await depth.getAttribute('aria-sort'), 'descending');
    assert.equal((await firstCells())[1], '1925');
    assert.equal(await page.getByRole('button', { name: 'Sort by State' }).count(), 0, 'a column left out of sortable has a plain header');

    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByText('Page 2 of 2').waitFor();
    await page.getByRole('combobox', { name: 'Filter State' }).click();
    await page.getByRole('option', { name: 'Shut' }).click();
    await page.getByText('Rows 1–13 of 13').waitFor();
    await page.getByText('Page 1 of 1').waitFor();
    assert.deepEqual([...new Set(await page.locator('[data-testid=kind-page] [data-note-row] td:nth-child(3)').allInnerTexts())], ['Shut']);
    await keepScreenshots(page, 'notes', 'kind-table');
  });

  it('draws a table without a page size whole on virtual rows, sorted as the view starts', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/kind/pier?view=all`);
    await page.locator('[data-testid=note-table]').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=kind-page] [data-note-row]').length > 0);
    assert.equal(await page.locator('[data-testid=note-table-pager]').count(), 0);
    assert.equal(await page.getByRole('columnheader', { name: 'Depth' }).getAttribute('aria-sort'), 'descending');
    assert.equal((await firstCells())[1], '1925');
  });

  it('puts the notes of a board in a column per option, the notes without one last, and leaves the empty one out', async () => {
    const withGone = pier.fields.map((field) => (field.key === 'state' ? { ...field, options: ['Open', 'Shut', 'Gone'] } : field));
    await service.fixture('seed', { kinds: [{ ...pier, fields: withGone }], notes: [{ projectId: project, kind: 'pier', title: 'Driftwood', content: '' }] });
    await page.goto(`${server.origin}/v2/projects/${project}/kind/pier?view=board`);
    const columns = page.locator('[data-testid=board-column]');
    await columns.first().waitFor();
    assert.deepEqual(await columns.evaluateAll((all) => all.map((column) => column.getAttribute('aria-label'))), ['Open', 'Shut', 'No state']);
    await page.getByText('1 empty column left out').waitFor();
    const counts = await columns.evaluateAll((all) => all.map((column) => column.querySelector('h3').innerText.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(counts, ['Open 13', 'Shut 13', 'No state 1']);
    await columns.last().getByText('Driftwood').waitFor();
    await keepScreenshots(page, 'notes', 'kind-board');
  });

  it('adds a board by State on the Views tab, makes it the one the kind opens with, and the kind page follows', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/kinds/pier?tab=views`);
    const settings = page.getByTestId('kind-view-settings');
    await settings.waitFor();
    await page.getByRole('button', { name: 'Add view' }).click();
    await page.getByRole('menuitem', { name: /Timeline/ }).waitFor();
    assert.equal(await page.getByRole('menuitem', { name: /Timeline/ }).getAttribute('aria-disabled'), 'true');
    await page.getByRole('menuitem', { name: /Board/ }).click();
    assert.equal(await settings.getByRole('textbox', { name: 'Name' }).inputValue(), 'Board 2');
    await settings.getByRole('switch', { name: 'Leave out columns with no note' }).click();
    await page.getByRole('button', { name: 'Open the kind with Board 2' }).click();
    assert.equal(await page.getByRole('button', { name: 'Offer Board 2 in the view switch' }).isDisabled(), true);
    await page.getByRole('button', { name: 'Save views' }).click();
    await page.getByText('Views saved').first().waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=kind-views] button')].find((button) => button.textContent.trim() === 'Save views')?.disabled);

    await page.getByRole('button', { name: 'Table', exact: false }).first().click();
    const columns = page.getByTestId('kind-table-columns');
    await columns.waitFor();
    const columnOrder = () => columns.locator('[data-column]').evaluateAll((all) => all.map((row) => row.getAttribute('data-column')));
    assert.deepEqual(await columnOrder(), ['depth', 'state']);
    await columns.getByRole('button', { name: 'Move Depth: drag, or the grip' }).press('ArrowDown');
    assert.deepEqual(await columnOrder(), ['state', 'depth']);
    await keepScreenshots(page, 'notes', 'kind-views-tab');

    await page.goto(`${server.origin}/v2/projects/${project}/kind/pier`);
    await page.locator('[data-testid=board-column]').first().waitFor();
    assert.deepEqual(await page.locator('[data-testid=board-column]').evaluateAll((all) => all.map((column) => column.getAttribute('aria-label'))), ['Open', 'Shut', 'No state']);
  });

  it('shows the kinds\' views in the left bar in their order; a drawer list previews on a click, pins on a double click and follows the arrow keys', async () => {
    const room = {
      projectId: project,
      name: 'room',
      label: 'Room',
      fields: [{ key: 'floor', label: 'Floor', type: 'text' }],
      views: [
        { id: 'rooms', name: 'Rooms', mode: 'master', layout: 'drawer', bar: { order: 2 } },
        { id: 'grid', name: 'Grid', mode: 'table', bar: { icon: 'grid-3x3', order: 1 } },
      ],
    };
    await service.fixture('seed', {
      kinds: [room],
      notes: ['Hall', 'Attic', 'Cellar'].map((title) => ({ projectId: project, kind: 'room', title, content: '', fields: { floor: `${title} floor` } })),
    });
    await page.goto(`${server.origin}/v2/projects/${project}/kind/pier`);
    const rail = page.getByTestId('workspace-rail');
    await rail.locator('[data-rail-entry]').first().waitFor();
    assert.deepEqual(await rail.locator('[data-rail-entry]').evaluateAll((all) => all.map((entry) => entry.getAttribute('aria-label'))), ['Room · Grid', 'Room · Rooms']);

    await rail.getByRole('link', { name: 'Room · Grid' }).click();
    await page.waitForURL((url) => url.pathname.endsWith('/kind/room') && url.searchParams.get('view') === 'grid');
    await page.locator('[data-testid=note-table]').waitFor();

    await rail.getByRole('button', { name: 'Room · Rooms' }).click();
    const drawer = page.getByTestId('kind-drawer');
    await drawer.waitFor();
    assert.equal(await rail.getByRole('button', { name: 'Room · Rooms' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await rail.getByRole('link', { name: 'Room · Grid' }).getAttribute('aria-current'), 'page');
    assert.equal(await rail.getByTestId('rail-conversations').getAttribute('aria-pressed'), 'false');
    const listed = drawer.locator('[data-note-row]');
    await listed.first().waitFor();
    assert.deepEqual(await listed.allInnerTexts().then((texts) => texts.map((text) => text.split('\n')[0].trim())), ['Attic', 'Cellar', 'Hall']);
    await keepScreenshots(page, 'notes', 'kind-drawer');

    await listed.nth(0).click();
    await page.waitForURL((url) => url.pathname.includes('/notes/') && url.searchParams.get('preview') === '1');
    const attic = new URL(page.url()).pathname;
    await page.getByRole('listbox', { name: 'Room' }).press('ArrowDown');
    await page.waitForURL((url) => url.pathname !== attic && url.searchParams.get('preview') === '1');
    assert.equal(await drawer.locator('[aria-selected=true]').innerText().then((text) => text.split('\n')[0].trim()), 'Cellar');
    await listed.nth(2).dblclick();
    await page.waitForURL((url) => url.pathname.includes('/notes/') && url.pathname !== attic && !url.searchParams.has('preview'));

    await drawer.getByRole('textbox', { name: 'Search room' }).fill('attic floor');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=kind-drawer] [data-note-row]').length === 1);
    await rail.getByRole('button', { name: 'Room · Rooms' }).click();
    await drawer.waitFor({ state: 'detached' });
  });

  it('places notes on a timeline by their year, the undated ones last, and draws a timeline whose field is gone as a list', async () => {
    const event = {
      projectId: project,
      name: 'event',
      label: 'Event',
      fields: [{ key: 'year', label: 'Year', type: 'year' }],
      views: [
        { id: 'line', name: 'Line', mode: 'timeline', timeField: 'year' },
        { id: 'old', name: 'Old', mode: 'timeline', timeField: 'when' },
      ],
    };
    await service.fixture('seed', {
      kinds: [event],
      notes: [
        { projectId: project, kind: 'event', title: 'Flood', content: '', fields: { year: 1953 } },
        { projectId: project, kind: 'event', title: 'Founding', content: '', fields: { year: 1602 } },
        { projectId: project, kind: 'event', title: 'Rumour', content: '' },
      ],
    });
    await page.goto(`${server.origin}/v2/projects/${project}/kind/event?view=line`);
    const timeline = page.getByTestId('note-timeline');
    await timeline.getByText('Event by year').waitFor();
    await timeline.getByText('No year').waitFor();
    const order = await timeline.locator('li').evaluateAll((all) => all.map((row) => row.innerText.replace(/\s+/g, ' ').trim().toLowerCase()));
    assert.deepEqual(order.map((text) => text.split(' ').slice(0, 2).join(' ')), ['1602 founding', '1953 flood', 'no year', 'rumour']);
    await keepScreenshots(page, 'notes', 'kind-timeline');

    await page.goto(`${server.origin}/v2/projects/${project}/kind/event?view=old`);
    await page.getByTestId('note-rows').waitFor();
    assert.equal(await page.getByTestId('note-timeline').count(), 0);
  });

  it('groups notes under the note their link field names, folds a group, and shows the empty parents on request', async () => {
    const act = { projectId: project, name: 'act', label: 'Act', fields: [] };
    const scene = {
      projectId: project,
      name: 'scene_v',
      label: 'Scene',
      fields: [{ key: 'act', label: 'Act', type: 'link', to: 'act' }],
      views: [{ id: 'acts', name: 'By act', mode: 'outline', parentField: 'act' }],
    };
    const seeded = await service.fixture('seed', { kinds: [act, scene], notes: ['Act 2', 'Act 1', 'Act 3'].map((title) => ({ projectId: project, kind: 'act', title, content: '' })) });
    const [act2] = seeded.notes;
    await service.fixture('seed', {
      notes: [
        { projectId: project, kind: 'scene_v', title: 'Storm', content: '', fields: { act: act2 } },
        { projectId: project, kind: 'scene_v', title: 'Stray', content: '' },
      ],
    });
    await page.goto(`${server.origin}/v2/projects/${project}/kind/scene_v?view=acts`);
    const outline = page.getByTestId('note-outline');
    await outline.getByRole('button', { name: 'Act 2 · 1' }).waitFor();
    assert.deepEqual(await outline.locator('[data-outline-group]').count(), 2);
    await outline.getByRole('button', { name: 'No act · 1' }).waitFor();
    await outline.getByRole('button', { name: 'Act 2 · 1' }).click();
    await outline.getByText('Storm').waitFor({ state: 'detached' });
    await outline.getByRole('button', { name: 'Show 2 with no scene' }).click();
    assert.deepEqual(await outline.locator('[data-outline-group] button[aria-expanded]').allInnerTexts(), ['Act 1 · 0', 'Act 2 · 1', 'Act 3 · 0', 'No act · 1']);
    await keepScreenshots(page, 'notes', 'kind-outline');
  });
});

