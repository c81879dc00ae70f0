import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startReferenceService } from './harness/devservice.js';
import { answeredRequests, assertBuiltInterface, localProfileId, signInAsNewUser, storedToken, webDist } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { serveStaticDirectory } from './harness/static_server.js';

// Backing a project up from the projects list and restoring the file as a new project, in
// Chromium, as a new user: the archive is a real download, the restore a real upload.

const farProfileId = '6c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';

let server;
let service;
let far;
let browser;
let page;
let downloads;

const screenshot = (name) => keepScreenshots(page, 'project-backup', name);

before(async () => {
  assertBuiltInterface();
  downloads = await mkdtemp(join(tmpdir(), 'qb-e2e-backup-'));
  server = await serveStaticDirectory(webDist);
  [service, far] = await Promise.all([startReferenceService(), startReferenceService()]);
  // Its folder holds a commit that was never pushed and a file that was never committed.
  const folder = join(service.workspaceDir, 'comet');
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, 'README.md'), '# Comet\n');
  const git = (...args) => execFileSync('git', args, { cwd: folder });
  git('init', '-q', '-b', 'master');
  git('add', '.');
  git('-c', 'user.name=T', '-c', 'user.email=t@example.test', 'commit', '-q', '-m', 'first');
  await writeFile(join(folder, 'notes.txt'), 'draft\n');
  await service.fixture('seed', {
    projects: [{ id: 'project-comet', name: 'Comet tracker', purpose: 'Tracks comets', directory: 'comet', ownerId: 'user-demo' }],
  });
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  const token = await storedToken(page, localProfileId);
  const changed = await fetch(`${service.endpoint}/projects/project-comet`, {
    method: 'PATCH', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify({ gitUrl: 'file:///srv/comet.git' }),
  });
  assert.equal(changed.status, 200);
  // The save picker needs a user's answer; a plain download is what a browser without it does.
  await page.addInitScript(() => { window.showSaveFilePicker = undefined; });
});

after(async () => {
  await browser?.close();
  await Promise.all([service?.stop(), far?.stop()]);
  await server?.close();
  if (downloads) await rm(downloads, { recursive: true, force: true });
});

describe('backing up and restoring a project in Chromium', () => {
  let archive;

  it('downloads a backup chosen in the dialog, a real archive with its manifest', async () => {
    await page.goto(`${server.origin}/projects`);
    await page.getByTestId('project-row').filter({ hasText: 'Comet tracker' }).waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: 'Actions for Comet tracker' }).click();
    await page.getByRole('menuitem', { name: 'Download backup' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Back up Comet tracker').waitFor();
    await dialog.getByText('With history').click();
    const rows = dialog.getByTestId('backup-contents').locator('li[data-included]');
    assert.deepEqual(await rows.evaluateAll((items) => items.map((item) => item.dataset.included)), ['true', 'true', 'true', 'true', 'true', 'true', 'true', 'false']);
    await dialog.getByText('ZIP', { exact: true }).click();
    await screenshot('backup-dialog');
    // Cancelling the save dialog keeps the choices open for another try.
    await page.evaluate(() => { window.showSaveFilePicker = async () => { throw new DOMException('The user aborted a request.', 'AbortError'); }; });
    await dialog.getByTestId('backup-download').click();
    await dialog.getByTestId('backup-download').waitFor();
    await page.waitForFunction(() => !document.querySelector('[data-testid="backup-download"]')?.hasAttribute('disabled'));
    assert.equal(await page.getByText('Backup downloaded').count(), 0);
    assert.equal(await dialog.getByRole('radio', { name: 'ZIP' }).isChecked(), true);
    await page.evaluate(() => { window.showSaveFilePicker = undefined; });
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByTestId('backup-download').click()]);
    assert.equal(download.suggestedFilename(), 'comet_tracker.zip');
    archive = join(downloads, 'comet_tracker.zip');
    await download.saveAs(archive);
    await page.getByText('Backup downloaded').waitFor();
    await dialog.waitFor({ state: 'detached' });
    const listing = execFileSync('python3', ['-c', 'import sys,zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', archive]).toString();
    assert.ok(listing.split('\n').includes('manifest.json'));
    const sent = (await answeredRequests(service)).find((request) => request.path === '/api/v1/projects/project-comet/backup');
    assert.deepEqual(sent.query, { format: 'zip', includeWorkspaceFiles: 'false', preset: 'history' });
  });

  it('warns of work that exists only in the folder until its files go in', async () => {
    await page.goto(`${server.origin}/projects`);
    await page.getByTestId('project-row').filter({ hasText: 'Comet tracker' }).first().waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: 'Actions for Comet tracker' }).first().click();
    await page.getByRole('menuitem', { name: 'Download backup' }).click();
    const dialog = page.getByRole('dialog');
    const warnings = dialog.getByTestId('backup-git-warnings');
    await warnings.getByText('Work that exists only in this folder').waitFor();
    await warnings.getByText('1 file changed and not committed').waitFor();
    await warnings.getByText('The branch is not pushed anywhere.').waitFor();
    await warnings.getByText('Push it first, or switch on “Include the project’s files”.').waitFor();
    await screenshot('backup-git-warnings');
    await dialog.getByRole('switch', { name: "Include the project's files" }).click();
    await warnings.waitFor({ state: 'detached' });
    await dialog.getByText('Copies the folder as files. A larger file; a repository is still better fetched.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('restores the file as a new project and shows the report with the way to its files', async () => {
    assert.ok(archive, 'the backup of the first test');
    await page.goto(`${server.origin}/projects?restore=1`);
    const dialog = page.getByRole('dialog');
    await dialog.getByText('A backup file made by Quorbital (.tar.gz or .zip)').waitFor();
    await page.waitForURL((url) => !url.search.includes('restore='));
    await dialog.getByTestId('restore-file-input').setInputFiles(archive);
    await dialog.getByText('comet_tracker.zip').waitFor();
    assert.equal(await dialog.getByTestId('restore-file-size').textContent(), '1 KB');
    await dialog.getByTestId('restore-destination').getByText(/· personal$/).waitFor();
    await screenshot('restore-ready');
    await dialog.getByTestId('restore-start').click();
    const report = dialog.getByTestId('restore-report');
    await report.waitFor();
    await dialog.getByText('Restore report').waitFor();
    await report.getByText(/Preset With history, made .* · now on .* · personal, owned by you/).waitFor();
    await report.getByText('The project files are not here yet').waitFor();
    const getFiles = report.getByRole('link', { name: 'Get the files…' });
    const address = new URL(await getFiles.getAttribute('href'), server.origin);
    assert.match(address.pathname, /^\/projects\/project-[^/]+\/config\/repository$/);
    assert.equal(address.searchParams.get('clone'), 'file:///srv/comet.git');
    await screenshot('restore-report');
    await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
    await page.getByTestId('project-row').filter({ hasText: 'Comet tracker' }).nth(1).waitFor();
  });

  it('restores the file into a team of another service, which becomes the active one', async () => {
    assert.ok(archive, 'the backup of the first test');
    const { token } = await far.fixture('session', { action: 'issue' });
    await page.evaluate(({ profile, sessionToken }) => {
      const key = 'quorbital-service-profiles-v1';
      const registry = JSON.parse(window.localStorage.getItem(key));
      registry.profiles = registry.profiles.filter((known) => known.id !== profile.id).concat(profile);
      window.localStorage.setItem(key, JSON.stringify(registry));
      window.localStorage.setItem(`quorbital-service-session-token:${profile.id}`, sessionToken);
    }, { profile: { id: farProfileId, name: 'Far service', kind: 'remote', remoteType: 'team', endpoint: far.endpoint }, sessionToken: token });
    await page.goto(`${server.origin}/projects`);
    await page.getByTestId('projects-restore').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByTestId('restore-file-input').setInputFiles(archive);
    await dialog.getByTestId('restore-destination').click();
    const options = page.getByRole('option');
    await options.filter({ hasText: 'Far service · team Demo team' }).waitFor({ timeout: 20_000 });
    await screenshot('restore-destinations');
    await options.filter({ hasText: 'Far service · team Demo team' }).click();
    await dialog.getByTestId('restore-start').click();
    const report = dialog.getByTestId('restore-report');
    await report.getByText(/now on Far service · team Demo team, owned by you/).waitFor();
    await report.getByRole('link', { name: 'Get the files…' }).waitFor();
    const restores = (await answeredRequests(far)).filter((request) => request.method === 'POST' && request.path === '/api/v1/projects/backup/restore');
    assert.equal(restores.length, 1);
    assert.equal(restores[0].status, 201);
    assert.equal(await page.evaluate(() => JSON.parse(window.localStorage.getItem('quorbital-service-profiles-v1')).activeProfileId), farProfileId);
  });
});
