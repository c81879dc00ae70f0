import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The Views tab of the kind editor in Chromium: the left-bar entries of two kinds put in a new
// order, by the keyboard and by dragging, which the rail follows once saved; and the card of a
// view laid out in its own dialog on the kind's notes.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';

let browser;
let page;

const dock = { projectId: project, name: 'dock', label: 'Dock', fields: [], views: [{ id: 'docks', name: 'Docks', mode: 'list', bar: { order: 1 } }] };
const crane = {
  projectId: project,
  name: 'crane',
  label: 'Crane',
  fields: [{ key: 'lift', label: 'Lift', type: 'number' }],
  views: [
    { id: 'cranes', name: 'Cranes', mode: 'table', bar: { order: 2 } },
    { id: 'line', name: 'Crane list', mode: 'list' },
    { id: 'shed', name: 'Shed', mode: 'list', bar: { icon: 'warehouse', order: 3 } },
  ],
};
const railLabels = () => page.getByTestId('workspace-rail').locator('[data-rail-entry]')
  .evaluateAll((all) => all.map((entry) => entry.getAttribute('aria-label')));
const orderLabels = () => page.getByTestId('kind-bar-order').locator('[data-entry]')
  .evaluateAll((all) => all.map((entry) => entry.innerText.replace(/\s+/g, ' ').trim()));

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}` }));
  await service.fixture('seed', {
    kinds: [dock, crane],
    notes: ['Goliath', 'Samson'].map((title, index) => ({ projectId: project, kind: 'crane', title, content: '', fields: { lift: 40 + index } })),
  });
});

after(async () => {
  await browser?.close();
});

describe('the left-bar order and the card of a view on the Views tab', () => {
  it('moves entries of two kinds by the grip\'s arrow keys and by dragging, saves both kinds, and the rail follows', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/kinds/crane?tab=views`);
    const order = page.getByTestId('kind-bar-order');
    await order.getByText('Drag a row up or down to change the order. The left bar follows.').waitFor();
    assert.deepEqual(await orderLabels(), ['1 Dock', '2 Cranes', '3 Shed']);
    assert.deepEqual(await railLabels(), ['Dock', 'Crane · Cranes', 'Crane · Shed']);

    await order.getByRole('button', { name: 'Move Shed: drag its grip' }).press('ArrowUp');
    assert.deepEqual(await orderLabels(), ['1 Dock', '2 Shed', '3 Cranes']);
    assert.equal(await page.locator('[data-view=shed]').getByText('Bar 2').count(), 1);

    const grip = await order.getByRole('button', { name: 'Move Dock: drag its grip' }).boundingBox();
    const last = await order.locator('[data-entry="kind:crane|cranes"]').boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(last.x + last.width / 2, last.y + last.height / 2, { steps: 5 });
    await page.mouse.up();
    assert.deepEqual(await orderLabels(), ['1 Shed', '2 Cranes', '3 Dock']);
    await keepScreenshots(page, 'notes', 'kind-bar-order');

    await page.getByRole('button', { name: 'Save views' }).click();
    await page.getByText('Views saved').first().waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=kind-views] button')].find((button) => button.textContent.trim() === 'Save views')?.disabled);
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=workspace-rail] [data-rail-entry]')]
      .map((entry) => entry.getAttribute('aria-label')).join('|') === 'Crane · Shed|Crane · Cranes|Dock');
    await page.reload();
    await page.getByTestId('kind-bar-order').locator('[data-entry]').first().waitFor();
    assert.deepEqual(await orderLabels(), ['1 Shed', '2 Cranes', '3 Dock']);
  });

  it('pins a kind placed in a tab of its own after the places, and opens its page there', async () => {
    await service.fixture('seed', { kinds: [{ projectId: project, name: 'ledger', label: 'Ledger', icon: 'book', fields: [], place: 'tab' }] });
    await page.goto(`${server.origin}/v2/projects/${project}/progress`);
    const pinned = page.getByTestId('pinned-tab-kind:ledger');
    await pinned.waitFor();
    await pinned.click();
    await page.waitForURL('**/kind/ledger');
    assert.equal(await pinned.getAttribute('aria-current'), 'page');
    assert.equal(await page.getByTestId('open-tab').filter({ hasText: 'Ledger' }).count(), 0);
  });

  it('lays out the card of a list on the kind\'s notes, keeps it in the draft, and saves it with the views', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/kinds/crane?tab=views`);
    await page.locator('[data-view=line] button').first().click();
    const card = page.getByTestId('kind-view-card');
    await card.getByText('The usual card: Title, Lift, Updated.').waitFor();
    await card.getByRole('button', { name: 'Edit card' }).click();
    const dialog = page.getByRole('dialog', { name: 'Card of Crane list' });
    await dialog.getByText('Drag parts in and out of the card; the notes on the left show it as you go.').waitFor();
    await dialog.getByTestId('kind-layout-preview').getByText('Goliath').waitFor();
    await dialog.getByTestId('kind-layout-preview').getByText('Samson').waitFor();
    await dialog.getByRole('button', { name: 'Options for Updated' }).click();
    await page.getByRole('menuitem', { name: 'Hide' }).click();
    await dialog.getByTestId('grid-hidden').getByText('Updated').waitFor();
    await keepScreenshots(page, 'notes', 'kind-card-dialog');
    await dialog.getByTestId('kind-layout-apply').click();
    await dialog.waitFor({ state: 'detached' });
    await card.getByText('Laid out for this view: Title, Lift.').waitFor();
    await card.getByRole('button', { name: 'Back to the usual card' }).waitFor();
    await page.getByRole('button', { name: 'Save views' }).click();
    await page.getByText('Views saved').first().waitFor();
    await page.reload();
    await page.locator('[data-view=line] button').first().click();
    await page.getByTestId('kind-view-card').getByText('Laid out for this view: Title, Lift.').waitFor();
    await page.getByTestId('kind-view-card').getByRole('button', { name: 'Back to the usual card' }).click();
    await page.getByTestId('kind-view-card').getByText('The usual card: Title, Lift, Updated.').waitFor();
  });
});
