import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { keepScreenshots as keepScreenshotsOf } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();
const keepScreenshots = (page, name) => keepScreenshotsOf(page, 'skills', name);

describe('the skills and rules pages', () => {
  it('approves a changed item of an untrusted repository once its difference shows', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/projects/project-demo-personal/config/skills' });
    try {
      await page.getByRole('button', { name: 'To review · 1' }).click();
      await page.getByTestId('skills-item').filter({ hasText: 'Release' }).click();
      const detail = page.getByTestId('skill-item-detail');
      const difference = detail.getByTestId('skill-difference');
      await difference.getByText('- Run its tests.', { exact: true }).waitFor();
      await difference.getByText('+ Run its tests and the linter.', { exact: true }).waitFor();
      await keepScreenshots(page, 'review');
      await detail.getByRole('button', { name: 'Approve the change' }).click();
      await detail.getByTestId('skill-text').waitFor();
      assert.equal(await detail.getByText('Changed', { exact: true }).count(), 0);
      const approved = (await answeredRequests(service)).filter((request) => request.path.endsWith('/skills-and-rules/actions'));
      assert.deepEqual(approved.map((request) => request.body), [{ type: 'approve', id: 'project:ui-release' }]);
    } finally {
      await browser.close();
    }
  });

  it('saves a new app skill after one name check and shows it selected', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/skills' });
    try {
      await page.getByRole('button', { name: 'New skill' }).click();
      const editor = page.getByTestId('skill-editor');
      await editor.getByLabel('Name').pressSequentially('release-notes', { delay: 30 });
      await editor.getByLabel('Title').fill('Release notes');
      await editor.getByLabel('Description').fill('Writes the notes of a release from its changes.');
      await editor.getByLabel('Instructions').fill('List what changed, newest first.');
      await editor.getByText('Its folder name.').waitFor();
      await keepScreenshots(page, 'editor');
      await editor.getByRole('button', { name: 'Save' }).click();
      const detail = page.getByTestId('skill-item-detail');
      await detail.getByRole('heading', { name: 'Release notes' }).waitFor();
      await detail.getByText('skills/release-notes/SKILL.md').waitFor();
      await page.getByRole('treeitem', { name: /Release notes/, selected: true }).waitFor();
      const requests = await answeredRequests(service);
      assert.equal(requests.filter((request) => request.path.endsWith('/name-check')).length, 1);
      assert.deepEqual(requests.find((request) => request.method === 'PUT').body.targets, ['code']);
      await keepScreenshots(page, 'saved');
    } finally {
      await browser.close();
    }
  });
});
