import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The Ideas place in Chromium, as a new user meets it: an idea captured, the counts of its scopes
// and of a second visit, grouping by theme, a field filter, and a suggestion acted on.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';

let browser;
let page;

const story = { projectId: project, name: 'story', label: 'Story', fields: [{ key: 'year', label: 'Year', type: 'year' }] };
const scopeCount = (key) => page.getByTestId('ideas-rail').locator(`[data-scope="${key}"]`).innerText().then((text) => text.replace(/\s+/g, ' ').trim());
const listedTitles = () => page.locator('[data-testid=ideas-page] [data-note-row]').evaluateAll((all) => all.map((row) => row.innerText.split('\n')[0].trim()));

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}`, viewport: { width: 1600, height: 900 } }));
  const seeded = await service.fixture('seed', {
    kinds: [story],
    notes: [
      { projectId: project, kind: 'story', title: 'Old tale', content: '', fields: { year: 1970 } },
      { projectId: project, kind: 'story', title: 'New tale', content: '', fields: { year: 1995 } },
      { projectId: project, kind: 'theme', title: 'The sea', content: '' },
    ],
  });
  const [, newTale, sea] = seeded.notes;
  await service.fixture('seed', { links: [{ projectId: project, source: { type: 'note', id: newTale }, target: { type: 'note', id: sea }, linkType: 'part_of' }] });
  await service.fixture('seed', {
    insights: [
      { id: 'insight-check', projectId: project, kind: 'notes', title: 'Check the old tale', description: 'It may be wrong.\nLook again.', sourceStage: 'note_check' },
    ],
  });
});

after(async () => {
  await browser?.close();
});

describe('the Ideas place', () => {
  it('captures an idea, counts the notes, counts the new ones on a second visit, and groups by theme', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/ideas`);
    await page.getByTestId('ideas-summary').getByText('3 notes · 2 kinds').waitFor();
    assert.equal(await scopeCount('new'), 'New since last visit 0');
    await page.getByRole('textbox', { name: 'New idea' }).fill('A lighthouse keeper who never sleeps');
    await page.getByRole('textbox', { name: 'New idea' }).press('Enter');
    await page.getByTestId('ideas-summary').getByText('4 notes · 3 kinds').waitFor();
    assert.equal(await page.getByRole('textbox', { name: 'New idea' }).inputValue(), '');
    assert.ok((await listedTitles()).includes('A lighthouse keeper who never sleeps'));
    await keepScreenshots(page, 'notes', 'ideas');

    await service.fixture('seed', { notes: [{ projectId: project, kind: 'story', title: 'Later tale', content: '', fields: { year: 2001 } }] });
    await page.reload();
    await page.getByTestId('ideas-summary').getByText('5 notes · 3 kinds').waitFor();
    assert.equal(await scopeCount('new'), 'New since last visit 2');
    await page.getByTestId('ideas-rail').locator('[data-scope="new"]').click();
    assert.deepEqual((await listedTitles()).sort(), ['A lighthouse keeper who never sleeps', 'Later tale']);
    await page.getByTestId('ideas-rail').locator('[data-scope="all"]').click();

    await page.getByRole('combobox', { name: 'Group by' }).click();
    await page.getByRole('option', { name: 'By theme' }).click();
    await page.locator('[data-testid=ideas-page] h3').filter({ hasText: 'The sea' }).waitFor();
    const headings = await page.locator('[data-testid=ideas-page] [data-testid=note-rows] h3').allTextContents();
    assert.deepEqual(headings.map((text) => text.replace(/\s+/g, ' ').trim()), ['The sea · 1', 'No theme · 3']);
  });

  it('opens a field filter typed in the palette: its chip shows only the passing notes, and all of the kind once it is removed', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/ideas`);
    await page.getByTestId('ideas-summary').waitFor();
    await page.keyboard.press('Control+k');
    const palette = page.getByTestId('command-palette');
    await palette.waitFor();
    await palette.locator('input').fill('story year >= 1990');
    const filterEntry = page.getByTestId('palette-item-filter').filter({ hasText: 'Show Storys with year at least 1990 in Ideas' });
    await filterEntry.waitFor();
    const firstNotes = (await page.getByTestId('palette-item-notes').allTextContents()).slice(0, 2).map((text) => text.trim());
    assert.ok(firstNotes.some((text) => text.startsWith('New tale')) && firstNotes.some((text) => text.startsWith('Later tale')), `the project's passing notes come first: ${firstNotes}`);
    await filterEntry.click();
    await page.waitForURL((url) => url.searchParams.get('field') === 'year' && url.searchParams.get('op') === 'gte' && url.searchParams.get('value') === '1990');
    await page.getByTestId('ideas-filter').getByText('Storys with year at least 1990').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=ideas-page] [data-note-row]').length === 2);
    assert.deepEqual((await listedTitles()).sort(), ['Later tale', 'New tale']);
    await page.getByRole('button', { name: 'Remove the filter' }).click();
    await page.waitForURL((url) => url.searchParams.get('kind') === 'story' && !url.searchParams.has('field'));
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=ideas-page] [data-note-row]').length === 3);
  });

  it('lists an open suggestion, snoozes and resolves it on its page, and talks about it in the conversation drawer', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/ideas`);
    const suggestions = page.getByTestId('ideas-suggestions');
    await suggestions.getByText('Check the old tale').waitFor();
    await suggestions.getByRole('link', { name: 'Show notes that need checking' }).click();
    await page.waitForURL((url) => url.searchParams.get('check') === '1');
    await suggestions.getByRole('link', { name: /Check the old tale/ }).click();
    await page.waitForURL('**/ideas/insight-check');
    const card = page.getByTestId('suggestion-page');
    await card.getByText('Look again.').waitFor();
    await card.getByRole('button', { name: 'Remind me tomorrow' }).click();
    await card.getByTestId('suggestion-status').getByText('Snoozed').waitFor();
    await card.getByText(/Reminder \d/).waitFor();
    assert.equal(await card.getByRole('button', { name: 'Remind me tomorrow' }).count(), 0);
    await card.getByRole('button', { name: 'Resolve' }).click();
    await card.getByTestId('suggestion-status').getByText('Resolved').waitFor();
    assert.equal(await card.getByRole('button', { name: 'Resolve' }).count(), 0);
    await keepScreenshots(page, 'notes', 'suggestion');
    await card.getByRole('button', { name: 'Talk about it' }).click();
    const drawer = page.getByTestId('conversation-drawer');
    await drawer.getByTestId('research-dialog').waitFor();
    await drawer.getByText('Check the old tale').first().waitFor();
  });
});
