import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

const configPosts = async () => (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path === '/api/v1/config');

async function chooseModel(page, card, providerName, modelName) {
  await card.getByRole('combobox').first().click();
  await page.getByRole('option', { name: providerName }).click();
  await card.getByTestId('model-picker-model').click();
  await page.getByRole('option', { name: modelName }).click();
}

describe('the models settings page', () => {
  it('saves the default model once a model goes with its provider, and a registry holding only its fast role', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/models' });
    try {
      const card = page.getByTestId('default-model-card');
      await card.getByRole('combobox').first().click();
      await page.getByRole('option', { name: 'OpenRouter' }).click();
      await card.getByTestId('model-card-error').filter({ hasText: 'Model should be set' }).waitFor();
      await card.getByTestId('model-picker-model').click();
      await page.getByRole('option', { name: /qwen3-coder/i }).click();
      await page.getByTestId('autosave-status').filter({ hasText: 'Saved' }).waitFor();
      assert.deepEqual((await configPosts()).at(-1).body, [{ key: 'FALLBACK', value: { provider: 'provider-openrouter', model: 'qwen/qwen3-coder' } }]);
      assert.equal((await configPosts()).length, 1, 'the half choice was never sent');

      await card.getByRole('button', { name: 'Learn about Default model' }).click();
      await page.getByTestId('model-help').getByText('openrouter/anthropic/claude-3-opus').waitFor();
      await page.getByRole('button', { name: 'Close', exact: true }).last().click();

      const editor = page.getByTestId('model-registry-editor');
      await editor.getByLabel('Name').fill('Remote');
      await chooseModel(page, editor.locator('[data-role="fast"]'), 'OpenRouter', /claude-sonnet-4/i);
      await keepScreenshots(page, 'models', 'registry');
      await editor.getByRole('button', { name: 'Create registry' }).click();
      await page.getByText('Registry saved').first().waitFor();
      await editor.getByRole('button', { name: 'Save registry' }).waitFor();
      const created = (await answeredRequests(service)).find((request) => request.method === 'POST' && request.path === '/api/v1/config/model-registries');
      assert.deepEqual(created.body, { name: 'Remote', roles: { fast: { provider: 'provider-openrouter', model: 'anthropic/claude-sonnet-4' } } });

      await page.getByTestId('image-reduction').getByText('Small', { exact: true }).click();
      await page.reload();
      await page.getByTestId('image-reduction').waitFor();
      assert.equal(await page.getByTestId('image-reduction').getByRole('radio', { name: 'Small' }).getAttribute('aria-checked'), 'true');
      assert.equal(await page.getByTestId('model-registry-editor').getByLabel('Name').inputValue(), 'Remote');
    } finally {
      await browser.close();
    }
  });

  it('refuses a registry role with a provider and no model, and deletes a registry after the confirmation', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/models' });
    try {
      const editor = page.getByTestId('model-registry-editor');
      await editor.getByLabel('Name').fill('Local');
      const medium = editor.locator('[data-role="medium"]');
      await medium.getByRole('combobox').first().click();
      await page.getByRole('option', { name: 'Local models' }).click();
      await editor.getByRole('button', { name: 'Create registry' }).click();
      await editor.getByTestId('registry-error').filter({ hasText: 'Select a model for the Medium role or clear its provider.' }).waitFor();
      await medium.getByTestId('model-picker-model').click();
      await page.getByRole('option', { name: /Qwen2.5 Coder/ }).click();
      await editor.getByRole('button', { name: 'Create registry' }).click();
      await editor.getByRole('button', { name: 'Delete registry' }).waitFor();
      page.once('dialog', (dialog) => dialog.accept());
      await editor.getByRole('button', { name: 'Delete registry' }).click();
      await page.getByText('Registry deleted').first().waitFor();
      await editor.getByRole('button', { name: 'Create registry' }).waitFor();
      assert.ok((await answeredRequests(service)).some((request) => request.method === 'DELETE' && request.path.startsWith('/api/v1/config/model-registries/')));
      await keepScreenshots(page, 'models', 'page');
    } finally {
      await browser.close();
    }
  });
});
