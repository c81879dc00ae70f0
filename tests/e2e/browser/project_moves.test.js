import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startReferenceService } from './harness/devservice.js';
import { answeredRequests, assertBuiltInterface, signInAsNewUser, storedToken, webDist } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { serveStaticDirectory } from './harness/static_server.js';

// Moving projects between two reference services in Chromium, as a new user would: sharing one with
// the team's service, a move that fails and is tried again, and receiving one with a code.

const farProfileId = '6c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';
const registryKey = 'quorbital-service-profiles-v1';

let server;
let service;
let far;
let browser;
let page;
let remotes;

const screenshot = (name) => keepScreenshots(page, 'project-moves', name);
const git = (cwd, ...args) => execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.test', ...args], { cwd, stdio: 'pipe' });

// A project whose folder is a repository pushed to a bare one beside the services.
async function pushedProject(id, name) {
  const folder = join(service.workspaceDir, id);
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, 'README.md'), `# ${name}\n`);
  git(folder, 'init', '-q', '-b', 'main');
  git(folder, 'add', '.');
  git(folder, 'commit', '-q', '-m', 'first');
  const remote = join(remotes, `${id}.git`);
  execFileSync('git', ['init', '-q', '--bare', '-b', 'main', remote]);
  git(folder, 'remote', 'add', 'origin', `file://${remote}`);
  git(folder, 'push', '-q', '-u', 'origin', 'main');
  await service.fixture('seed', { projects: [{ id, name, directory: id, ownerId: 'user-demo' }] });
  return remote;
}

async function openRowMenu(name) {
  await page.goto(`${server.origin}/projects`);
  await page.getByTestId('project-row').filter({ hasText: name }).waitFor({ timeout: 20_000 });
  await page.getByRole('button', { name: `Actions for ${name}` }).click();
}

const activeProfileId = () => page.evaluate((key) => JSON.parse(window.localStorage.getItem(key)).activeProfileId, registryKey);

const profileTeam = (profileId) => page.evaluate(({ key, id }) => JSON.parse(window.localStorage.getItem(key)).profiles.find((profile) => profile.id === id)?.activeTeamId ?? null, { key: registryKey, id: profileId });

function selectProfile(profileId) {
  return page.evaluate(({ key, id }) => {
    const registry = JSON.parse(window.localStorage.getItem(key));
    registry.activeProfileId = id;
    window.localStorage.setItem(key, JSON.stringify(registry));
  }, { key: registryKey, id: profileId });
}

before(async () => {
  assertBuiltInterface();
  remotes = await mkdtemp(join(tmpdir(), 'qb-e2e-moves-'));
  server = await serveStaticDirectory(webDist);
  [service, far] = await Promise.all([startReferenceService(), startReferenceService()]);
  await pushedProject('project-comet', 'Comet tracker');
  await pushedProject('project-nebula', 'Nebula atlas');
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  const { token } = await far.fixture('session', { action: 'issue' });
  // The team's service, signed in, working in the demo team.
  await page.evaluate(({ key, profile, sessionToken }) => {
    const registry = JSON.parse(window.localStorage.getItem(key));
    registry.profiles = registry.profiles.filter((known) => known.id !== profile.id).concat(profile);
    window.localStorage.setItem(key, JSON.stringify(registry));
    window.localStorage.setItem(`quorbital-service-session-token:${profile.id}`, sessionToken);
  }, { key: registryKey, profile: { id: farProfileId, name: 'Far service', kind: 'remote', remoteType: 'team', endpoint: far.endpoint, activeTeamId: 'team-demo' }, sessionToken: token });
  await page.addInitScript(() => { window.showSaveFilePicker = undefined; });
});

after(async () => {
  await browser?.close();
  await Promise.all([service?.stop(), far?.stop()]);
  await server?.close();
  if (remotes) await rm(remotes, { recursive: true, force: true });
});

describe('moving projects between services in Chromium', () => {
  it('shares a project with the team step by step, leaves a link, and opens it there', async () => {
    const remote = join(remotes, 'project-comet.git');
    await openRowMenu('Comet tracker');
    // A personal service beside a team service offers sharing only.
    const entries = await page.getByRole('menuitem').allTextContents();
    assert.deepEqual(entries.filter((text) => /…$/.test(text) && !text.startsWith('Delete')), ['Share with team…']);
    await page.getByRole('menuitem', { name: 'Share with team…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Share Comet tracker with the team').waitFor();
    await dialog.getByText(`Pushed to file://${remote}.`).waitFor();
    await dialog.getByText('No task runs or roadmaps are in progress.').waitFor();
    await dialog.getByTestId('move-destination-name').getByText('Far service').waitFor();
    await dialog.getByText('Fetched from the repository on Far service; nothing is copied from this computer.').waitFor();
    await dialog.getByText('Only the one who shares can make it private again.').waitFor();
    await dialog.getByText('Ready to move.').waitFor();
    await screenshot('share-checks');
    await dialog.getByRole('switch', { name: 'Save a backup file here first' }).click();

    // The destination takes its time, so the steps can be watched as they go.
    await far.fixture('delay', { path: '/api/v1/projects/transfers/receive', ms: 3000 });
    await dialog.getByTestId('move-start').click();
    const steps = dialog.getByTestId('move-steps');
    await steps.locator('[data-step="send"][data-state="started"]').waitFor();
    assert.equal(await steps.locator('[data-step="lock"]').getAttribute('data-state'), 'done');
    assert.equal(await steps.locator('[data-step="check"]').getAttribute('data-state'), 'waiting');
    await dialog.getByText('Send to Far service').waitFor();
    await dialog.getByText('Keep this window open until it finishes. If anything fails, nothing changes.').waitFor();
    await screenshot('share-working');

    const done = dialog.getByTestId('move-done');
    await done.getByText('Comet tracker now lives on Far service.').waitFor({ timeout: 20_000 });
    await dialog.getByText('Shared', { exact: true }).waitFor();
    await done.getByText('Everything that arrived was checked against what was sent.').waitFor();
    await done.getByText('A link to the project stays in your list.').waitFor();
    await screenshot('share-done');
    const moves = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path === '/api/v1/projects/project-comet/move');
    assert.equal(moves.length, 1);
    assert.deepEqual({ ...moves[0].body, code: typeof moves[0].body.code }, { destinationApiBase: far.endpoint, destinationLabel: 'Far service', code: 'string', includeHistory: false });

    await dialog.getByTestId('move-open-there').click();
    await page.waitForURL(/\/projects\/project-[^/]+\//);
    assert.equal(await activeProfileId(), farProfileId);
    const movedId = /\/projects\/(project-[^/]+)\//.exec(page.url())[1];
    // It lives in the team there, under the id the page opened.
    const farToken = await storedToken(page, farProfileId);
    const listed = await fetch(`${far.endpoint}/projects`, { headers: { authorization: `Bearer ${farToken}`, 'x-quorbital-team-id': 'team-demo' } }).then((answer) => answer.json());
    assert.deepEqual(listed.data.filter((project) => project.name === 'Comet tracker').map((project) => project.id), [movedId]);
    // Opened in the team it was shared with, which stays the scope: the far service lists it.
    await page.getByTestId('team-scope-menu').getByText('Demo team').waitFor();
    assert.equal(await profileTeam(farProfileId), 'team-demo');
    await page.goto(`${server.origin}/projects`);
    await page.getByTestId('project-row').filter({ hasText: 'Comet tracker' }).waitFor({ timeout: 20_000 });
    assert.equal(await profileTeam(farProfileId), 'team-demo');

    // Back on the first service, the project is gone and a link to where it went stays.
    await selectProfile('00000000-0000-4000-8000-000000000001');
    await page.goto(`${server.origin}/projects`);
    const stub = page.getByTestId('project-move-stub').filter({ hasText: 'Comet tracker' });
    await stub.getByText(/^Moved to Far service on /).waitFor({ timeout: 20_000 });
    await page.getByText(/^Moved away from /).waitFor();
    // The first service lists its other projects, and this one no more.
    await page.getByTestId('project-row').filter({ hasText: 'Nebula atlas' }).waitFor();
    assert.equal(await page.getByTestId('project-row').filter({ hasText: 'Comet tracker' }).filter({ hasText: 'Demo service' }).count(), 0);
    await screenshot('moved-away');
    await stub.getByRole('button', { name: 'Open there' }).click();
    await page.waitForURL(new RegExp(`/projects/${movedId}/`));
    assert.equal(await activeProfileId(), farProfileId);
  });

  it('moves nothing when the backup save is cancelled, and says why a failed move did not happen', async () => {
    await selectProfile('00000000-0000-4000-8000-000000000001');
    // A run in progress holds the move back until it ends and the checks are read again.
    await service.fixture('runs', { taskRuns: [{ id: 'run-nebula', projectId: 'project-nebula', taskId: 'task-1', status: 'running' }] });
    await openRowMenu('Nebula atlas');
    await page.getByRole('menuitem', { name: 'Share with team…' }).click();
    const dialog = page.getByRole('dialog');
    const checks = dialog.getByTestId('move-checks');
    await checks.getByText('1 in progress: stop them first.').waitFor();
    await checks.getByRole('link', { name: 'Open Runs' }).waitFor();
    await dialog.getByText('Fix what is marked before moving.').waitFor();
    assert.equal(await dialog.getByTestId('move-start').isDisabled(), true);
    await screenshot('move-blocked');
    await service.fixture('runs', { taskRuns: [{ id: 'run-nebula', projectId: 'project-nebula', taskId: 'task-1', status: 'completed' }] });
    await dialog.getByRole('button', { name: 'Check again' }).click();
    await dialog.getByText('Ready to move.').waitFor();
    await page.evaluate(() => { window.showSaveFilePicker = async () => { throw new DOMException('The user aborted a request.', 'AbortError'); }; });
    await dialog.getByTestId('move-start').click();
    // Back at the checks, with the choices kept, and nothing sent.
    await dialog.getByText('Before it moves').waitFor();
    await dialog.getByText('Ready to move.').waitFor();
    assert.equal(await dialog.getByRole('switch', { name: 'Save a backup file here first' }).getAttribute('aria-checked'), 'true');
    const sent = await answeredRequests(service);
    assert.equal(sent.filter((request) => request.path === '/api/v1/projects/project-nebula/move').length, 0);
    assert.equal((await answeredRequests(far)).filter((request) => request.path === '/api/v1/projects/transfers/offers').length, 1);

    await dialog.getByRole('switch', { name: 'Save a backup file here first' }).click();
    await service.fixture('move-faults', { verification: true });
    await dialog.getByTestId('move-start').click();
    const failed = dialog.getByTestId('move-failed');
    await failed.getByText('The project did not move').waitFor({ timeout: 20_000 });
    await failed.getByText('What arrived did not match what was sent, so the move was undone.').waitFor();
    await failed.getByText('The project is still here, as it was.').waitFor();
    await screenshot('move-failed');
    await service.fixture('move-faults', {});
    await dialog.getByTestId('move-try-again').click();
    await dialog.getByText('Ready to move.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await page.getByTestId('project-row').filter({ hasText: 'Nebula atlas' }).waitFor();
  });

  it('backs up and moves a project from its Storage page', async () => {
    await selectProfile('00000000-0000-4000-8000-000000000001');
    await page.goto(`${server.origin}/projects/project-nebula/config/storage`);
    const place = page.getByTestId('storage-place');
    await place.getByText('Where it lives').waitFor({ timeout: 20_000 });
    await place.getByText('Move it to another service: share it with a team, make it private or move it between your own.').waitFor();
    const backup = page.getByTestId('storage-backup');
    await backup.getByText('Usage and cost, full tool outputs of threads, git credentials and secrets are never in a backup.').waitFor();
    await place.getByRole('button', { name: 'Share with team…' }).waitFor();
    await place.scrollIntoViewIfNeeded();
    await screenshot('storage-groups');
    await page.setViewportSize({ width: 1000, height: 800 });
    await place.scrollIntoViewIfNeeded();
    await screenshot('storage-groups-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });
    await backup.getByRole('button', { name: 'Back up…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Back up Nebula atlas').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await place.getByRole('button', { name: 'Share with team…' }).click();
    await dialog.getByText('Share Nebula atlas with the team').waitFor();
    await dialog.getByText('Ready to move.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    // `move=1` opens the move dialog by itself, once.
    await page.goto(`${server.origin}/projects/project-nebula/config/storage?move=1`);
    await dialog.getByText('Share Nebula atlas with the team').waitFor({ timeout: 20_000 });
    await page.waitForURL((url) => !url.search.includes('move='));
  });

  it('receives a project sent with the code it shows', async () => {
    await selectProfile('00000000-0000-4000-8000-000000000001');
    await page.goto(`${server.origin}/projects?receive=1`);
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Receive a project').first().waitFor();
    await page.waitForURL((url) => !url.search.includes('receive='));
    const code = dialog.getByTestId('receive-code');
    await page.waitForFunction(() => /^[A-Z2-9]{4}-[A-Z2-9]{4}$/.test(document.querySelector('[data-testid="receive-code"]')?.textContent ?? ''));
    await dialog.getByText(/^Waiting for the project \(valid until \d{1,2}:\d{2}/).waitFor();
    assert.equal(await dialog.getByTestId('receive-address').textContent(), service.endpoint);
    await dialog.getByText('Closing this window cancels the code.').waitFor();
    await screenshot('receive-waiting');

    // Someone sends a project from the other service with this code.
    const { token } = await far.fixture('session', { action: 'issue' });
    await far.fixture('seed', { projects: [{ id: 'project-pulsar', name: 'Pulsar <b>log</b>', ownerId: 'user-demo' }] });
    const sent = await fetch(`${far.endpoint}/projects/project-pulsar/move`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ destinationApiBase: service.endpoint, destinationLabel: 'Local service', code: await code.textContent(), includeHistory: false }),
    });
    assert.equal(sent.status, 200, await sent.clone().text());
    await dialog.getByTestId('receive-arrived').getByText('Pulsar <b>log</b> arrived').waitFor({ timeout: 20_000 });
    assert.equal(await dialog.locator('b').count(), 0);
    await screenshot('receive-arrived');
    await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
    const row = page.getByTestId('project-row').filter({ hasText: 'Pulsar <b>log</b>' });
    await row.waitFor();

    // What arrived keeps its report, read from the project's Storage page.
    await page.getByRole('button', { name: 'Actions for Pulsar <b>log</b>' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    await page.waitForURL(/\/config/);
    const storage = page.url().replace(/\/config.*$/, '/config/storage');
    await page.goto(storage);
    const restored = page.getByTestId('storage-restored');
    await restored.getByText(/^Restored from a backup on /).waitFor({ timeout: 20_000 });
    await restored.getByText('Preset Project · 0 notes, 0 tasks, 0 threads · 1 things need you').waitFor();
    await restored.scrollIntoViewIfNeeded();
    await screenshot('storage-restored');
    await restored.getByRole('button', { name: 'See report' }).click();
    await page.getByRole('dialog').getByText('Restored as a new project').waitFor();
  });
});
