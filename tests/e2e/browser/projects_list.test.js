import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startReferenceService } from './harness/devservice.js';
import { answeredRequests, assertBuiltInterface, localProfileId, signInAsNewUser, webDist } from './harness/interface.js';
import { serveStaticDirectory } from './harness/static_server.js';

// The projects of several services and creating projects, in Chromium, as a new user who signed
// in with "Sign in" and "Approve": one more service signed in, one signed out.
const farProfileId = '6c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';
const signedOutProfileId = '7d2e3f4a-5b6c-4d7e-9f8a-0b1c2d3e4f5a';
const shots = process.env.QUORBITAL_SCREENSHOTS;

let server;
let service;
let far;
let browser;
let page;
let sources;

async function screenshot(name) {
  if (!shots) return;
  await mkdir(shots, { recursive: true });
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
}

// Adds a service profile to the interface, signed in when a token is given.
function addProfile(entry, token) {
  return page.evaluate(({ entry: profile, token: sessionToken }) => {
    const key = 'quorbital-service-profiles-v1';
    const registry = JSON.parse(window.localStorage.getItem(key));
    registry.profiles = registry.profiles.filter((known) => known.id !== profile.id);
    registry.profiles.push(profile);
    window.localStorage.setItem(key, JSON.stringify(registry));
    if (sessionToken) window.localStorage.setItem(`quorbital-service-session-token:${profile.id}`, sessionToken);
  }, { entry, token });
}

const activeProfile = () => page.evaluate(() => JSON.parse(window.localStorage.getItem('quorbital-service-profiles-v1')).activeProfileId);

// A repository outside every workspace, to clone by its file:// address.
async function sourceRepository(name) {
  const folder = join(sources, name);
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, 'README.md'), '# Comet\n\nTracks comets for amateur astronomers. Written in Go.\n');
  await writeFile(join(folder, 'go.mod'), 'module comet\n');
  const git = (...args) => execFileSync('git', args, { cwd: folder });
  git('init', '-q', '-b', 'master');
  git('add', '.');
  git('-c', 'user.name=T', '-c', 'user.email=t@example.test', 'commit', '-q', '-m', 'first');
  return folder;
}

before(async () => {
  assertBuiltInterface();
  sources = await mkdtemp(join(tmpdir(), 'qb-e2e-sources-'));
  server = await serveStaticDirectory(webDist);
  [service, far] = await Promise.all([startReferenceService(), startReferenceService()]);
  await service.fixture('seed', {
    projects: [{ id: 'project-billing', name: 'Billing', purpose: 'Public API for invoices', ownerId: 'user-demo' }],
  });
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  await addProfile({ id: signedOutProfileId, name: 'Quiet service', kind: 'remote', remoteType: 'personal', endpoint: far.endpoint });
});

after(async () => {
  await browser?.close();
  await Promise.all([service?.stop(), far?.stop()]);
  await server?.close();
  if (sources) await rm(sources, { recursive: true, force: true });
});

describe('the projects list in Chromium', () => {
  it('shows each service with its dot and counts the ready ones, naming the one signed out', async () => {
    await page.goto(`${server.origin}/projects`);
    await page.getByTestId('project-rows').getByText('Billing').waitFor({ timeout: 20_000 });
    assert.equal(await page.title(), 'Projects - Quorbital');
    const dots = page.getByTestId('service-dot');
    await page.locator(`[data-testid="tree-service"][data-profile-id="${signedOutProfileId}"] [data-status="signed-out"]`).waitFor();
    assert.equal(await page.locator(`[data-testid="tree-service"][data-profile-id="${localProfileId}"] [data-status="ready"]`).count(), 1);
    assert.equal(await dots.count(), 2);
    assert.match(await page.getByTestId('projects-count').textContent(), /^\d+ on 1 service$/);
    assert.match(await page.getByTestId('projects-missing-services').textContent(), /Quiet service\s+is signed out, so its projects are not listed\./);
    await screenshot('projects-list');
  });

  it('finds a project by a word of its purpose, whatever its case', async () => {
    await page.goto(`${server.origin}/projects`);
    const table = page.getByTestId('project-rows');
    await table.getByTestId('project-row').filter({ hasText: 'Personal demo project' }).waitFor();
    await page.getByTestId('projects-search').fill('api');
    await table.getByTestId('project-row').filter({ hasText: 'Personal demo project' }).waitFor({ state: 'detached' });
    await screenshot('projects-search');
    assert.deepEqual(await table.getByTestId('project-row').evaluateAll((rows) => rows.map((row) => row.dataset.projectId)), ['project-billing']);
    await page.getByTestId('projects-search').fill('no such words');
    await page.getByTestId('projects-empty').getByText('No project matches the search.').waitFor();
  });

  it('deletes a project only after the user confirms', async () => {
    await service.fixture('seed', { projects: [{ id: 'project-old', name: 'Old experiment', ownerId: 'user-demo' }] });
    await page.goto(`${server.origin}/projects`);
    const row = page.getByTestId('project-row').filter({ hasText: 'Old experiment' });
    await row.waitFor();
    await page.getByRole('button', { name: 'Actions for Old experiment' }).click();
    await page.getByRole('menuitem', { name: 'Delete…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText("Delete project 'Old experiment'?").waitFor();
    await screenshot('projects-delete-confirm');
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await row.waitFor({ state: 'detached' });
    const deletes = (await answeredRequests(service)).filter((request) => request.method === 'DELETE' && request.path === '/api/v1/projects/project-old');
    assert.equal(deletes.length, 1);
  });

  it('opens a project of another service after switching to that service', async () => {
    const { token } = await far.fixture('session', { action: 'issue' });
    await far.fixture('seed', { projects: [{ id: 'project-far', name: 'Far project', ownerId: 'user-demo' }] });
    await addProfile({ id: farProfileId, name: 'Far service', kind: 'remote', remoteType: 'personal', endpoint: far.endpoint }, token);
    await page.goto(`${server.origin}/projects`);
    const row = page.getByTestId('project-rows').getByRole('row').filter({ hasText: 'Far project' });
    await row.waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole('button', { name: 'Actions for Far project' }).count(), 0);
    assert.match(await page.getByTestId('projects-count').textContent(), /on 2 services$/);
    await row.getByRole('button', { name: 'Far project' }).click();
    await page.waitForURL(/project-far/, { timeout: 20_000 });
    assert.equal(await activeProfile(), farProfileId);
    await page.evaluate((id) => {
      const key = 'quorbital-service-profiles-v1';
      const registry = JSON.parse(window.localStorage.getItem(key));
      registry.activeProfileId = id;
      registry.profiles = registry.profiles.filter((known) => known.endpoint !== undefined && known.name !== 'Far service');
      window.localStorage.setItem(key, JSON.stringify(registry));
    }, localProfileId);
  });
});

describe('creating projects in Chromium', () => {
  it('creates a project on a folder of the workspace from Home, starts its repository and guides its first steps', async () => {
    await mkdir(join(service.workspaceDir, 'rover-code'), { recursive: true });
    await writeFile(join(service.workspaceDir, 'rover-code', 'main.go'), 'package main\n');
    await page.goto(`${server.origin}/`);
    await page.getByTestId('home-new-project').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByTestId('new-project-name').fill('Rover');
    await dialog.getByText('A folder on this computer').click();
    const create = dialog.getByTestId('new-project-create');
    assert.equal(await create.isDisabled(), true);
    await dialog.getByTestId('directory-picker').locator('input').fill('rover-code');
    await screenshot('new-project-dialog');
    await create.click();
    await page.waitForURL(/\/ideas/, { timeout: 20_000 });
    const guide = page.getByTestId('welcome-checklist');
    await guide.getByTestId('welcome-title').getByText('Get Rover going').waitFor({ timeout: 20_000 });
    await page.locator('[data-testid="welcome-step"][data-step="project"][data-done="true"]').waitFor();
    await screenshot('welcome-guide');
    const projectId = page.url().match(/projects\/([^/]+)\/ideas/)[1];
    const token = await page.evaluate((id) => window.localStorage.getItem(`quorbital-service-session-token:${id}`), localProfileId);
    const status = await (await fetch(`${service.endpoint}/projects/${projectId}/git`, { headers: { authorization: `Bearer ${token}` } })).json();
    assert.equal(status.initialized, true);
    const marker = await page.evaluate((id) => window.localStorage.getItem(`quorbital:repository-intro:v1:${id}`), projectId);
    assert.equal(marker, 'rover-code');
    // Ideas introduces the folder above its capture box.
    await page.getByTestId('ideas-page').getByTestId('repository-intro').waitFor();
  });

  it('creates a project on a folder the inspection cannot read, and one with nothing yet writes no introduction', async () => {
    const open = async () => {
      await page.goto(`${server.origin}/`);
      await page.getByTestId('home-new-project').click();
      return page.getByRole('dialog');
    };
    let dialog = await open();
    await dialog.getByTestId('new-project-name').fill('Probe');
    await dialog.getByText('A folder on this computer').click();
    await dialog.getByTestId('directory-picker').locator('input').fill('probe-code');
    await dialog.getByTestId('new-project-create').click();
    await page.waitForURL(/\/ideas/, { timeout: 20_000 });
    const probe = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.path === '/api/v1/projects');
    assert.equal(probe.body.directory, 'probe-code');
    dialog = await open();
    await dialog.getByTestId('new-project-name').fill('Just ideas');
    await dialog.getByTestId('new-project-create').click();
    await page.waitForURL(/\/ideas/, { timeout: 20_000 });
    const projectId = page.url().match(/projects\/([^/]+)\/ideas/)[1];
    assert.equal(await page.evaluate((id) => window.localStorage.getItem(`quorbital:repository-intro:v1:${id}`), projectId), null);
  });

  it('makes a project from a thread without one, and the thread goes with it', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-free', ownerId: 'user-demo', title: 'A loose idea', messages: [] }] });
    await page.goto(`${server.origin}/threads/thread-free`);
    await page.getByTestId('free-thread-make-project').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByTestId('new-project-name').fill('Loose idea');
    await dialog.getByTestId('new-project-create').click();
    await page.waitForURL(/\/projects\/[^/]+\/threads\/thread-free$/, { timeout: 20_000 });
    const projectId = page.url().match(/projects\/([^/]+)\/threads/)[1];
    const created = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.path === '/api/v1/projects');
    assert.equal(created.body.sessionId, 'thread-free');
    const token = await page.evaluate((id) => window.localStorage.getItem(`quorbital-service-session-token:${id}`), localProfileId);
    const thread = await (await fetch(`${service.endpoint}/chat/sessions/thread-free`, { headers: { authorization: `Bearer ${token}` } })).json();
    assert.equal(thread.projectId, projectId);
  });

  it('clones a file:// repository in the full form, fills it from the README and lands on the project', async () => {
    const source = await sourceRepository('comet');
    await page.goto(`${server.origin}/projects/create`);
    await page.getByTestId('form-git-url').fill(`file://${source}`);
    assert.equal(await page.title(), 'Create Project - Quorbital');
    await page.getByTestId('form-clone').click();
    await page.getByTestId('form-folder-note').getByText('Cloned repository into "comet". Specifications extracted from README.md.').waitFor({ timeout: 30_000 });
    assert.equal(await page.getByTestId('form-name').inputValue(), 'comet');
    assert.equal(await page.getByTestId('form-purpose').inputValue(), 'Tracks comets for amateur astronomers.');
    assert.equal((await page.getByTestId('form-tags-technologies').textContent()).trim(), 'Go');
    await screenshot('project-form-cloned');
    await page.getByTestId('form-save').click();
    await page.waitForURL((url) => /\/projects\/project-[^/]+\//.test(url.pathname) && !url.pathname.endsWith('/create'), { timeout: 20_000 });
    const created = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.path === '/api/v1/projects');
    assert.equal(created.status, 201);
    assert.equal(created.body.directory, 'comet');
    assert.equal(created.body.gitUrl, `file://${source}`);
  });

  it('keeps the form as it was when saving fails, and says why', async () => {
    await page.goto(`${server.origin}/projects/create`);
    await page.getByTestId('form-name').fill('Nebula');
    await page.getByTestId('form-save').click();
    await page.getByText('Purpose is required').waitFor();
    await page.getByTestId('form-purpose').fill('Map nebulae');
    await page.getByTestId('form-description').fill('d'.repeat(10));
    await service.fixture('fail', { status: 500, path: '/api/v1/projects', method: 'POST', count: 1 });
    await page.getByTestId('form-save').click();
    await page.getByTestId('form-save-error').getByText(/^Failed to save project\./).waitFor();
    assert.equal(await page.getByTestId('form-name').inputValue(), 'Nebula');
    assert.ok(page.url().endsWith('/projects/create'));
  });

  it('asks the side chat for a purpose and applies its suggestion', async () => {
    await page.goto(`${server.origin}/projects/create`);
    await page.getByTestId('form-name').fill('Orbit <b>tools</b>');
    await page.getByRole('button', { name: 'Fill using Agent' }).first().click();
    const chat = page.getByTestId('project-research-chat');
    await chat.getByText('Please analyze the project and suggest the purpose.').waitFor();
    const suggestions = chat.getByTestId('project-chat-suggestions');
    await suggestions.waitFor({ timeout: 20_000 });
    assert.equal(await chat.locator('b').count(), 0);
    await screenshot('project-form-chat');
    await suggestions.getByRole('button', { name: 'Apply All' }).click();
    assert.match(await page.getByTestId('form-purpose').inputValue(), /Orbit <b>tools<\/b>/);
  });
});

describe('the getting-started guide in Chromium', () => {
  it('opens from the user menu with every step, and the right strip hides and shows it', async () => {
    await page.goto(`${server.origin}/projects`);
    await page.getByTestId('user-menu').click();
    await page.getByRole('menuitem', { name: 'Getting started' }).click();
    const guide = page.getByTestId('welcome-checklist');
    await guide.getByTestId('welcome-title').getByText('Getting started').waitFor();
    assert.equal(await guide.getByTestId('welcome-step').count(), 8);
    await guide.locator('[data-step="service"][data-done="true"]').waitFor();
    assert.match(await guide.getByTestId('welcome-progress').textContent(), /^\d of 8 done · \d+%$/);
    const strip = page.getByTestId('strip-start');
    assert.equal(await strip.getAttribute('aria-pressed'), 'true');
    await strip.click();
    await guide.waitFor({ state: 'detached' });
    await strip.click();
    await guide.waitFor();
  });
});
