import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser, storedToken, localProfileId } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

// Kinds and notes in Chromium, for a user who signed in with "Sign in" and "Approve": a kind made
// and changed by hand, a note written with its values, picture, link and theme, and what a note
// from elsewhere may and may not do.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const picture = 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAFUlEQVR4nGPQyNsCRwwonDsnpsERAELyEzmHkz8mAAAAAElFTkSuQmCC';

let browser;
let page;
let token;

const api = async (method, path, body) => {
  const response = await fetch(`${service.endpoint}${path}`, {
    method,
    headers: { authorization: `Bearer ${token}`, ...(body ? { 'content-type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  return response.json();
};
const kindsPage = () => page.goto(`${server.origin}/v2/projects/${project}/kinds`);
const notePage = (id) => page.goto(`${server.origin}/v2/projects/${project}/notes/${id}`);
const editor = () => page.locator('[data-testid=note-editor] .ProseMirror');
const push = (path) => page.evaluate((target) => document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push(target), path);
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
// Drags with the main button from the middle of one element to a point, in small steps.
async function dragTo(grip, point, { release = true } = {}) {
  const from = centre(await grip.boundingBox());
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(point.x, point.y, { steps: 4 });
  if (release) await page.mouse.up();
}

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}/kinds` }));
  token = await storedToken(page, localProfileId);
});

after(async () => {
  await browser?.close();
});

describe('kinds and notes in Chromium', () => {
  it('makes the kind Scene with year, choice, image and link fields, and renames a key', async () => {
    await kindsPage();
    await page.getByRole('link', { name: 'New kind' }).click();
    await page.getByPlaceholder('e.g. Scene').fill('New');
    await page.getByText('Give it another name.').waitFor();
    await page.getByPlaceholder('e.g. Scene').fill('Scene');
    await page.getByText('Notes keep it as “scene”').waitFor();
    await page.getByRole('button', { name: 'Create kind' }).click();
    await page.waitForURL(`**/kinds/scene`);
    await page.getByRole('tab', { name: /Fields/ }).click();
    const addField = async (name, type, extra = async () => {}) => {
      await page.getByTestId('kind-fields').getByRole('button', { name: 'Add field' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByPlaceholder('Born').fill(name);
      if (type !== 'Text') {
        await dialog.getByRole('combobox').first().click();
        await page.getByRole('option', { name: type, exact: true }).click();
      }
      await extra(dialog);
      await dialog.getByRole('button', { name: 'Add field' }).click();
      await dialog.waitFor({ state: 'hidden' });
    };
    await addField('Born', 'Year');
    await addField('Mood', 'Choice', async (dialog) => {
      await dialog.locator('textarea').fill('Calm\nTense\nCalm');
    });
    await addField('Picture', 'Media', async (dialog) => {
      await dialog.getByRole('combobox').nth(1).click();
      await page.getByRole('option', { name: 'Images', exact: true }).click();
    });
    await addField('Cast', 'Link to notes', async (dialog) => {
      await dialog.getByLabel('More than one note').check();
    });
    let [scene] = (await api('GET', `/knowledge/kinds?projectId=${project}`)).kinds.filter((kind) => kind.name === 'scene');
    assert.deepEqual(scene.fields, [
      { key: 'born', label: 'Born', type: 'year' },
      { key: 'mood', label: 'Mood', type: 'choice', options: ['Calm', 'Tense'] },
      { key: 'picture', label: 'Picture', type: 'media', accept: 'image' },
      { key: 'cast', label: 'Cast', type: 'link', many: true },
    ]);
    const seeded = await api('POST', '/knowledge', { projectId: project, title: 'Old scene', content: '', kind: 'scene', fields: { born: 1815 } });
    await page.getByRole('button', { name: 'Change Born' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('input.font-mono, .font-mono input').fill('birth');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'hidden' });
    [scene] = (await api('GET', `/knowledge/kinds?projectId=${project}`)).kinds.filter((kind) => kind.name === 'scene');
    assert.equal(scene.fields[0].key, 'birth');
    assert.deepEqual((await api('GET', `/knowledge/${seeded.id}`)).fields, { birth: 1815 });
  });

  it('writes a note with values, a picture, a [[ link and a theme, which a reload shows again', async () => {
    const ada = await api('POST', '/knowledge', { projectId: project, title: 'Ada Lovelace', content: '', kind: 'note' });
    const theme = await api('POST', '/knowledge', { projectId: project, title: 'The harbour', content: '', kind: 'theme' });
    await page.goto(`${server.origin}/v2/projects/${project}/notes/new?kind=scene`);
    await page.getByPlaceholder('Title').fill('Arrival');
    await page.getByRole('button', { name: 'Create' }).click();
    await page.waitForURL((url) => /\/notes\/note-/.test(url.pathname));
    const id = page.url().split('/notes/')[1];
    await page.getByLabel('Born').fill('1840');
    await page.getByRole('combobox', { name: 'Mood' }).click();
    await page.getByRole('option', { name: 'Tense' }).click();
    await page.locator('[data-media-input=picture] input[type=file]').setInputFiles({ name: 'harbour.png', mimeType: 'image/png', buffer: Buffer.from(picture, 'base64') });
    await page.locator('[data-media-frame="harbour.png"] img').waitFor();
    await editor().click();
    await page.keyboard.type('Ada comes. [[Ada');
    await page.getByRole('option', { name: /Ada Lovelace/ }).click();
    await page.getByRole('button', { name: 'Save' }).first().click();
    await page.getByTestId('note-save').and(page.locator('[disabled]')).waitFor();
    await page.getByRole('combobox', { name: 'Add to a theme' }).click();
    await page.getByRole('option', { name: 'The harbour' }).click();
    await page.getByRole('link', { name: 'The harbour' }).waitFor();
    const stored = await api('GET', `/knowledge/${id}`);
    assert.deepEqual(stored.fields, { birth: 1840, mood: 'Tense', picture: 'harbour.png' });
    assert.match(stored.content, new RegExp(`\\[\\[note:${ada.id}\\|Ada Lovelace\\]\\]`));
    await page.reload();
    await page.getByLabel('Born').and(page.locator('[value="1840"]')).waitFor();
    await page.locator('[data-media-frame="harbour.png"] img').waitFor();
    assert.equal(await editor().locator(`a[data-link="note:${ada.id}"]`).textContent(), 'Ada Lovelace');
    await page.getByRole('link', { name: theme.title }).waitFor();
    assert.equal(await page.title(), 'Note - Quorbital');
  });

  it('keeps a table and an HTML block verbatim after a one-word edit, and Ctrl+B bolds in the editor', async () => {
    const table = '| a | b |\n|---|---|\n| 1 | 2 |';
    const html = '<div class="agent">\n  <b>kept</b>\n</div>';
    const note = await api('POST', '/knowledge', { projectId: project, title: 'Agent note', content: `Words here.\n\n${table}\n\n${html}`, kind: 'note' });
    await notePage(note.id);
    await editor().getByText('Words here.').waitFor();
    const railBefore = await page.getByText('Conversations', { exact: true }).isVisible();
    await editor().getByText('Words here.').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' More');
    await page.keyboard.press('Control+b');
    await page.keyboard.type('strong');
    await page.keyboard.press('Control+s');
    await page.getByTestId('note-save').and(page.locator('[disabled]')).waitFor();
    const saved = (await api('GET', `/knowledge/${note.id}`)).content;
    assert.ok(saved.includes(table), saved);
    assert.ok(saved.includes(html), saved);
    assert.match(saved, /Words here\. More\*\*strong\*\*/);
    assert.equal(await page.getByText('Conversations', { exact: true }).isVisible(), railBefore, 'the rail stays');
  });

  it('keeps an edited form when the note changes elsewhere, and takes the change into an untouched one', async () => {
    const note = await api('POST', '/knowledge', { projectId: project, title: 'Shared', content: 'x', kind: 'note' });
    await notePage(note.id);
    await page.getByPlaceholder('Title').fill('Mine');
    await api('PATCH', `/knowledge/${note.id}`, { title: 'Theirs' });
    await page.waitForTimeout(1500);
    assert.equal(await page.getByPlaceholder('Title').inputValue(), 'Mine');
    const other = await api('POST', '/knowledge', { projectId: project, title: 'Quiet', content: 'y', kind: 'note' });
    await notePage(other.id);
    await page.getByPlaceholder('Title').and(page.locator('[value=Quiet]')).waitFor();
    await api('PATCH', `/knowledge/${other.id}`, { title: 'Changed elsewhere' });
    await page.getByPlaceholder('Title').and(page.locator('[value="Changed elsewhere"]')).waitFor();
  });

  it('runs and fetches nothing from a hostile note', async () => {
    const outside = [];
    const onRequest = (request) => {
      const url = new URL(request.url());
      if (![new URL(server.origin).host, new URL(service.endpoint).host].includes(url.host) && !url.protocol.startsWith('blob') && !url.protocol.startsWith('data')) outside.push(request.url());
    };
    page.context().on('request', onRequest);
    const seeded = await service.fixture('seed', {
      notes: [{
        projectId: project,
        title: '<img src=x onerror="window.hostileRan=true">',
        kind: 'note',
        content: '<script>window.hostileRan = true</script>\n\n<img src="https://tracker.example/pixel.png" onerror="window.hostileRan=true">\n\n![p](https://tracker.example/p.png) [go](javascript:window.hostileRan=true)',
        sources: [{ url: 'javascript:window.hostileRan=true', title: 'Evil source' }],
        files: [{ fileName: 'evil.png', contentType: 'text/html', data: Buffer.from('<script>window.hostileRan=true</script>').toString('base64') }],
      }],
    });
    const [id] = seeded.notes;
    await notePage(id);
    await page.evaluate(() => { window.hostileRan = false; });
    await page.getByText('Evil source').waitFor();
    assert.equal(await page.getByRole('link', { name: 'Evil source' }).count(), 0);
    assert.equal(await page.locator('[data-testid=note-page] a[href^="javascript:"]').count(), 0);
    await page.getByRole('button', { name: 'Open evil.png' }).click();
    await page.waitForTimeout(1000);
    page.context().off('request', onRequest);
    assert.equal(await page.evaluate(() => window.hostileRan), false);
    assert.deepEqual(outside, []);
  });

  it('stops adding files at the first refused one and keeps those added before it', async () => {
    const note = await api('POST', '/knowledge', { projectId: project, title: 'Three files', content: '', kind: 'note' });
    await notePage(note.id);
    await fetch(`${service.origin}/__fixture/requests`, { method: 'DELETE' });
    const file = (name) => ({ name, mimeType: 'text/plain', buffer: Buffer.from('x') });
    await page.getByTestId('note-attachments').locator('input[type=file]').setInputFiles([file('one.txt'), file('bad\u0007.txt'), file('three.txt')]);
    await page.getByRole('button', { name: 'Open one.txt' }).waitFor();
    await page.getByTestId('note-attachments').getByText(/file name/i).waitFor();
    const uploads = (await (await fetch(`${service.origin}/__fixture/requests`)).json()).requests
      .filter((request) => request.method === 'POST' && request.path.endsWith('/attachments'));
    assert.equal(uploads.length, 2);
    assert.deepEqual((await api('GET', `/knowledge/${note.id}`)).attachments.map((entry) => entry.fileName), ['one.txt']);
  });

  it('hides the file buttons without knowledge:update', async () => {
    const note = await api('POST', '/knowledge', { projectId: project, title: 'Read only', content: '', kind: 'note' });
    await service.fixture('access', { userId: 'user-demo', permissions: [] });
    try {
      await page.goto(`${server.origin}/`);
      await notePage(note.id);
      await page.getByTestId('note-attachments').waitFor();
      await page.getByText('No files.').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Add files' }).count(), 0);
    } finally {
      await service.fixture('access', { userId: 'user-demo' });
    }
  });

  it('hides a part and resizes a column of the note page, which draws it at 1100 and 500 px', async () => {
    await service.fixture('seed', { kinds: [{ projectId: project, name: 'place', label: 'Place', fields: [{ key: 'town', label: 'Town', type: 'text' }, { key: 'size', label: 'Size', type: 'number' }] }] });
    const note = await api('POST', '/knowledge', { projectId: project, title: 'Harbour town', content: 'By the sea.', kind: 'place', fields: { town: 'Port', size: 3 } });
    // Tall enough for a part's grip and the hidden zone to be on screen together.
    await page.setViewportSize({ width: 1280, height: 1600 });
    await page.goto(`${server.origin}/v2/projects/${project}/kinds/place?tab=layouts`);
    await page.locator('[data-layout-tile=page]').getByRole('button', { name: 'Edit' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('combobox', { name: 'Columns' }).click();
    await page.getByRole('option', { name: '8 · 4', exact: true }).click();
    await dialog.getByRole('button', { name: 'Options for Details' }).click();
    await page.getByRole('menuitem', { name: 'Hide' }).click();
    const grip = await dialog.getByRole('button', { name: 'Drag Used in' }).boundingBox();
    const hiddenZone = await dialog.getByTestId('grid-hidden').boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(hiddenZone.x + 40, hiddenZone.y + hiddenZone.height / 2, { steps: 8 });
    await page.mouse.up();
    await dialog.getByTestId('grid-hidden').getByText('Used in').waitFor();
    await dialog.getByRole('separator', { name: /Share units between columns 1 and 2/ }).press('ArrowLeft');
    await dialog.getByText('Col 1 · 7/12').waitFor();
    await dialog.getByRole('button', { name: 'Save layout' }).click();
    await dialog.waitFor({ state: 'hidden' });
    const [place] = (await api('GET', `/knowledge/kinds?projectId=${project}`)).kinds.filter((kind) => kind.name === 'place');
    assert.deepEqual(place.form.rows[0].cols.map((column) => column.w), [7, 5]);
    assert.ok(place.form.hidden.includes('details'));
    assert.ok(place.form.hidden.includes('used'));
    // The grid takes its size from its own width, which the panels beside it narrow.
    const sizeOf = (px) => (px >= 900 ? 'l' : px >= 560 ? 'm' : 's');
    for (const width of [1100, 500]) {
      await page.setViewportSize({ width, height: 900 });
      await notePage(note.id);
      await page.locator('[data-grid-part="field:town"]').waitFor();
      assert.equal(await page.locator('[data-testid=note-page] [data-grid-part=details]').count(), 0);
      const grid = page.locator('[data-testid=note-page] [data-grid-size]').first();
      await page.waitForFunction(() => {
        const element = document.querySelector('[data-testid=note-page] [data-grid-size]');
        const px = element.clientWidth;
        return element.dataset.gridSize === (px >= 900 ? 'l' : px >= 560 ? 'm' : 's');
      });
      const own = await grid.evaluate((element) => element.clientWidth);
      if (width === 500) assert.equal(sizeOf(own), 's');
      await page.screenshot({ path: `/tmp/i30shots/page-${width}.png` });
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('turns the notes of a deleted kind into plain notes that keep their values', async () => {
    const note = await api('POST', '/knowledge', { projectId: project, title: 'Kept scene', content: '', kind: 'scene', fields: { birth: 1900, mood: 'Calm' } });
    await kindsPage();
    await page.getByTestId('kind-rows').waitFor().catch(async (failure) => {
      await page.screenshot({ path: '/tmp/i30shots/fail-delete.png' });
      throw failure;
    });
    await page.getByRole('button', { name: 'More for Scene' }).click();
    await page.getByRole('menuitem', { name: 'Delete kind' }).click();
    await page.getByText(/Its \d+ notes? become plain notes/).waitFor().catch(async (failure) => {
      await page.screenshot({ path: '/tmp/i30shots/fail-delete.png' });
      throw failure;
    });
    await page.getByTestId('confirm-dialog-confirm').click();
    await page.getByRole('button', { name: 'More for Scene' }).waitFor({ state: 'detached' });
    const plain = await api('GET', `/knowledge/${note.id}`);
    assert.deepEqual([plain.kind, plain.fields], ['note', { birth: 1900, mood: 'Calm' }]);
    await notePage(note.id);
    await page.getByTestId('kept-values').getByText('Kept from before: birth 1900 · mood Calm').waitFor();
  });
  it('drags sections, columns and borders in the designer, and says what a deleted column left', async () => {
    await service.fixture('seed', { kinds: [{ projectId: project, name: 'harbour', label: 'Harbour', fields: [{ key: 'town', label: 'Town', type: 'text' }, { key: 'size', label: 'Size', type: 'number' }] }] });
    await page.setViewportSize({ width: 1280, height: 1800 });
    await page.goto(`${server.origin}/v2/projects/${project}/kinds/harbour?tab=layouts`);
    await page.locator('[data-layout-tile=page]').getByRole('button', { name: 'Edit' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('combobox', { name: 'Columns' }).click();
    await page.getByRole('option', { name: '6 · 6', exact: true }).click();
    const columns = dialog.locator('[data-designer-col]');
    const sectionsOf = (index) => columns.nth(index).locator('[data-designer-section]').evaluateAll((found) => found.map((element) => element.dataset.designerSection));
    await dragTo(dialog.getByRole('button', { name: 'Drag section About' }), centre(await columns.nth(1).boundingBox()));
    assert.deepEqual(await sectionsOf(1), ['about']);
    // Held over the top of About, Relations shows where it lands before it is let go.
    const about = await dialog.locator('[data-designer-section=about]').boundingBox();
    await dragTo(dialog.getByRole('button', { name: 'Drag section Relations' }), { x: about.x + about.width / 2, y: about.y + 6 }, { release: false });
    await dialog.locator('[data-designer-section=about] [data-testid=grid-drop-mark][data-side=before]').waitFor();
    await page.mouse.up();
    assert.deepEqual(await sectionsOf(1), ['relations', 'about']);
    const first = await columns.nth(0).boundingBox();
    await dragTo(dialog.getByRole('button', { name: 'Drag column 2' }), { x: first.x + 12, y: first.y + first.height / 2 });
    assert.deepEqual(await sectionsOf(0), ['relations', 'about']);
    // The border moves one unit per twelfth of the row's width.
    const line = await dialog.locator('[data-column-line]').first().boundingBox();
    const border = await dialog.getByRole('separator', { name: /Share units between columns 1 and 2/ }).boundingBox();
    await page.mouse.move(border.x + border.width / 2, border.y + 20);
    await page.mouse.down();
    await page.mouse.move(border.x + border.width / 2 + (line.width / 12) * 2, border.y + 20, { steps: 3 });
    await page.mouse.up();
    await dialog.getByText('Col 1 · 8/12').waitFor();
    await dialog.getByRole('button', { name: 'Delete column 2' }).click();
    await dialog.getByTestId('grid-notice').getByText('Column 2 was deleted; its 3 sections (4 parts) moved to its neighbour, which took its width.').waitFor();
    await dialog.getByRole('button', { name: 'Save layout' }).click();
    await dialog.waitFor({ state: 'hidden' });
    const [harbour] = (await api('GET', `/knowledge/kinds?projectId=${project}`)).kinds.filter((kind) => kind.name === 'harbour');
    assert.deepEqual(harbour.form.rows[0].cols.map((column) => [column.w, column.sections.map((section) => section.id)]), [[12, ['relations', 'about', 'fields', 'text', 'files']]]);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('lays out a place on sample notes of the kind, and says when the kind has none', async () => {
    await service.fixture('seed', { kinds: [
      { projectId: project, name: 'pier', label: 'Pier', fields: [{ key: 'length', label: 'Length', type: 'number' }, { key: 'photo', label: 'Photo', type: 'media' }] },
      { projectId: project, name: 'lighthouse', label: 'Lighthouse', fields: [] },
    ] });
    await api('POST', '/knowledge', { projectId: project, title: 'North pier', content: 'Long and windy.', kind: 'pier', fields: { length: 120 } });
    await page.goto(`${server.origin}/v2/projects/${project}/kinds/pier?tab=layouts`);
    await page.locator('[data-layout-tile=edit]').getByRole('button', { name: 'Edit' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Quick edit of Pier').waitFor();
    await dialog.getByTestId('kind-layout-notice').getByText('It follows the note page now. Saving gives it a layout of its own, starting from the note page.').waitFor();
    const preview = dialog.getByTestId('kind-layout-preview');
    await preview.getByText(/^Medium, 720px/).waitFor();
    assert.equal(await preview.getByRole('textbox', { name: 'Title' }).inputValue(), 'North pier');
    assert.equal(await preview.getByRole('button', { name: 'Save' }).count(), 0);
    // A part's menu sets its options; the part then names the choice that differs from the default.
    await dialog.getByRole('button', { name: 'Options for Photo' }).click();
    await page.getByRole('menuitem', { name: 'Shape: Its own shape' }).click();
    await page.getByRole('menuitemcheckbox', { name: 'Square' }).click();
    await dialog.locator('[data-designer-part="field:photo"]').getByText('Media · Square').waitFor();
    await dialog.getByRole('button', { name: 'Save layout' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.locator('[data-layout-tile=edit] [aria-pressed=true]').getByText('Own layout').waitFor();
    const [pier] = (await api('GET', `/knowledge/kinds?projectId=${project}`)).kinds.filter((kind) => kind.name === 'pier');
    assert.deepEqual(pier.layouts.edit.rows[0].cols[0].sections.flatMap((section) => section.items).find((part) => part.id === 'field:photo').o, { shape: 'square' });
    await page.locator('[data-layout-tile^="card:"]').first().getByRole('button', { name: 'Edit card' }).click();
    await dialog.getByText('Each note in the view. Drag parts in and out of the card.').waitFor();
    await dialog.getByTestId('kind-layout-preview').getByText('North pier').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.goto(`${server.origin}/v2/projects/${project}/kinds/lighthouse?tab=layouts`);
    await page.locator('[data-layout-tile=page]').getByRole('button', { name: 'Edit' }).click();
    await dialog.getByTestId('kind-place-empty').getByText('No lighthouse yet to show it on.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
  });

  it('keeps each note page alive with its draft, and starts a new note afresh after one was created', async () => {
    const first = await api('POST', '/knowledge', { projectId: project, title: 'Tide table', content: '', kind: 'note' });
    const second = await api('POST', '/knowledge', { projectId: project, title: 'Boat list', content: '', kind: 'note' });
    await notePage(first.id);
    const title = page.getByRole('textbox', { name: 'Title' });
    await title.fill('Tide table, spring');
    await push(`/v2/projects/${project}/notes/${second.id}`);
    await page.waitForFunction(() => document.querySelector('input[aria-label=Title]')?.value === 'Boat list');
    // Control+S on the other note saves nothing of the first one.
    await page.keyboard.press('Control+s');
    await push(`/v2/projects/${project}/notes/${first.id}`);
    await page.waitForFunction(() => document.querySelector('input[aria-label=Title]')?.value === 'Tide table, spring');
    assert.equal((await api('GET', `/knowledge/${first.id}`)).title, 'Tide table');
    await push(`/v2/projects/${project}/notes/new?kind=note`);
    await page.waitForFunction(() => document.querySelector('input[aria-label=Title]')?.value === '');
    await title.fill('Fresh note');
    await page.keyboard.press('Control+s');
    await page.waitForURL((url) => /\/notes\/(?!new)[^/?]+$/.test(url.pathname));
    await push(`/v2/projects/${project}/notes/new?kind=note`);
    await page.waitForFunction(() => document.querySelector('input[aria-label=Title]')?.value === '');
  });
  it('keeps the kinds pages alive: a name being typed stays, a created kind clears it, and one editor serves every kind', async () => {
    await service.fixture('seed', { kinds: [{ projectId: project, name: 'jetty', label: 'Jetty', fields: [] }] });
    await kindsPage();
    await page.getByRole('link', { name: 'New kind' }).waitFor();
    await push(`/v2/projects/${project}/kinds/new`);
    await page.getByPlaceholder('e.g. Scene').fill('Harbour master');
    await push(`/v2/projects/${project}/kinds`);
    await page.getByRole('link', { name: 'New kind' }).waitFor();
    await push(`/v2/projects/${project}/kinds/new`);
    assert.equal(await page.getByPlaceholder('e.g. Scene').inputValue(), 'Harbour master');
    await page.getByRole('button', { name: 'Create kind' }).click();
    await page.waitForURL('**/kinds/harbour_master');
    await page.getByRole('heading', { name: 'Harbour master' }).waitFor();
    await push(`/v2/projects/${project}/kinds/jetty`);
    await page.getByRole('heading', { name: 'Jetty' }).waitFor();
    await push(`/v2/projects/${project}/kinds/new`);
    assert.equal(await page.getByPlaceholder('e.g. Scene').inputValue(), '');
  });
  it('lists the notes of a kind on its page, 40 at first, with a search and a preview on click', async () => {
    await service.fixture('seed', { kinds: [{ projectId: project, name: 'buoy', label: 'Buoy', fields: [{ key: 'depth', label: 'Depth', type: 'number' }] }] });
    await service.fixture('notes-bulk', { projectId: project, kind: 'buoy', count: 61 });
    await page.goto(`${server.origin}/v2/projects/${project}/kind/buoy?view=list`);
    const rows = page.locator('[data-testid=kind-page] [data-note-row]');
    await page.getByRole('button', { name: 'Show 21 more · 21 not shown' }).waitFor();
    assert.equal(await rows.count(), 40);
    await page.getByRole('button', { name: 'Show 21 more · 21 not shown' }).click();
    // All 61 are listed now, on virtual rows: the last one is drawn once the list is scrolled to its end.
    const list = page.getByTestId('note-virtual-rows');
    await list.waitFor();
    assert.equal(await page.getByRole('button', { name: /^Show \d+ more/ }).count(), 0);
    assert.ok(await rows.count() < 61, 'only the rows in view are drawn');
    await list.evaluate((element) => { element.scrollTop = element.scrollHeight; });
    await list.locator('[data-index="60"]').waitFor();
    await page.getByRole('textbox', { name: 'Search' }).fill('mill');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=kind-page] [data-note-row]').length === 7);
    assert.match(await rows.first().innerText(), /Mill \d+/);
    await page.getByRole('textbox', { name: 'Search' }).fill('mill nowhere');
    await page.getByText('No note matches.').waitFor();
    await page.getByRole('textbox', { name: 'Search' }).fill('mill');
    await rows.first().getByRole('link').click();
    await page.waitForURL((url) => url.pathname.includes('/notes/') && url.searchParams.get('preview') === '1');
    await page.goto(`${server.origin}/v2/projects/${project}/kind/nothing`);
    await page.getByText('This project has no kind called nothing. It may have been removed on Kinds.').waitFor();
  });
});
