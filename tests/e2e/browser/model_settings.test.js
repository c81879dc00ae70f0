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

// Waits until the newest change the service answered is the one `wanted` describes.
async function lastChangeIs(changes, wanted) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const last = (await changes()).at(-1);
    if (last && wanted(last)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`the last change was never the one wanted: ${wanted}`);
}

describe('the knowledge base settings page', () => {
  it('turns the knowledge base on, downloads the local model, and moves between a provider model and the local one', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/knowledge' });
    const changes = async () => (await answeredRequests(service)).filter((request) => request.path.startsWith('/api/v1/config') && ['POST', 'DELETE'].includes(request.method));
    try {
      await page.getByTestId('knowledge-switch').click();
      await page.getByTestId('autosave-status').filter({ hasText: 'Saved' }).waitFor();
      assert.deepEqual((await changes()).at(-1).body, [{ key: 'KNOWLEDGE_BASE', value: true }, { key: 'EMBEDDING_MODEL', value: 'nomic-ai/nomic-embed-text-v1.5' }]);
      await page.getByTestId('embedding-model-status').filter({ hasText: 'Model is not downloaded.' }).waitFor();
      await keepScreenshots(page, 'knowledge', 'local');
      await page.getByTestId('embedding-download').click();
      await page.getByTestId('embedding-model-status').filter({ hasText: 'Model downloaded · 139.4 MB' }).waitFor();
      assert.equal(await page.getByTestId('embedding-download').count(), 0);

      await page.getByTestId('embedding-mode').getByText('Provider model').click();
      const card = page.getByTestId('embedding-model-card');
      await chooseModel(page, card, 'OpenRouter', /gpt-4.1-mini/i);
      const chosen = { key: 'EMBEDDING', value: { mode: 'provider', provider: 'provider-openrouter', model: 'openai/gpt-4.1-mini' } };
      await lastChangeIs(changes, (last) => last.method === 'POST' && JSON.stringify(last.body?.[1]) === JSON.stringify(chosen));
      assert.ok((await changes()).some((change) => change.method === 'DELETE' && change.path === '/api/v1/config/EMBEDDING_MODEL'));
      await keepScreenshots(page, 'knowledge', 'provider');

      await page.getByTestId('embedding-mode').getByText('Local model').click();
      await page.getByTestId('local-embedding-model').waitFor();
      await lastChangeIs(changes, (last) => `${last.method} ${last.path}` === 'DELETE /api/v1/config/EMBEDDING');
    } finally {
      await browser.close();
    }
  });
});
