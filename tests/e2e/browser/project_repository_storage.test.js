import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { keepScreenshots as keepScreenshotsOf } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// A project's folder, repository, stacks and remembered commands, and the space it takes, as its
// owner sees and changes them.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const keepScreenshots = (page, name) => keepScreenshotsOf(page, 'project-repository', name);

let browser;
let page;
let token;
let outside;

async function call(method, path, body) {
  const answer = await fetch(`${service.endpoint}${path}`, {
    method,
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return answer.json();
}

const folderKey = async (id) => (await call('GET', `/projects/${id}/config`)).find((entry) => entry.key === 'project_directory')?.value;
const projectPatches = async (id) => (await answeredRequests(service)).filter((request) => request.method === 'PATCH' && request.path === `/api/v1/projects/${id}`);

async function until(read, done, what) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`never: ${what} (last: ${JSON.stringify(await read())})`);
}

// A repository outside the workspace with code in it, to clone by a file:// address.
function sourceRepository() {
  const folder = mkdtempSync(join(outside, 'satellite-'));
  writeFileSync(join(folder, 'README.md'), '# Satellite\n\nTracks passes.\n');
  writeFileSync(join(folder, 'package.json'), JSON.stringify({ name: 'satellite', dependencies: { vue: '3' } }));
  const git = (args) => execFileSync('git', args, { cwd: folder });
  git(['init', '-q', '-b', 'master']);
  git(['add', '.']);
  git(['-c', 'user.name=T', '-c', 'user.email=t@example.test', 'commit', '-q', '-m', 'first']);
  return folder;
}

before(async () => {
  outside = mkdtempSync(join(tmpdir(), 'qb-repository-walk-'));
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  token = await storedToken(page, localProfileId);
});

after(async () => {
  await browser?.close();
  rmSync(outside, { recursive: true, force: true });
});

describe('the repository and stacks page', () => {
  it('changes the folder only when confirmed, and moves the files there', async () => {
    const project = await call('POST', '/projects', { name: 'Folder walk' });
    writeFileSync(join(service.workspaceDir, project.directory, 'notes.md'), 'kept');
    await page.goto(`${server.origin}/projects/${project.id}/config/repository`);
    const folder = page.locator('#project-directory');
    await until(() => folder.inputValue(), (value) => value === project.directory, 'the folder shown');
    await page.getByTestId('git-none').waitFor();
    assert.equal(await page.getByTestId('repository-empty-card').count(), 0);

    await folder.fill(`  ${project.directory}  `);
    await page.waitForTimeout(1200);
    assert.equal(await page.getByRole('dialog').count(), 0, 'the same folder asks nothing');

    await folder.fill('');
    await page.getByText('Choose a folder.').first().waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0, 'a blank folder is refused without asking');

    await folder.fill('moved/folder-walk');
    const dialog = page.getByRole('dialog', { name: 'Change the project folder?' });
    await dialog.getByText('Agents will work in “moved/folder-walk”.', { exact: false }).waitFor();
    await keepScreenshots(page, 'confirm-folder');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await until(() => folder.inputValue(), (value) => value === project.directory, 'the old folder back');
    assert.deepEqual(await projectPatches(project.id), [], 'declining saves nothing');

    await folder.fill('moved/folder-walk');
    await dialog.getByRole('button', { name: 'Change folder' }).click();
    await until(() => folderKey(project.id), (value) => value === 'moved/folder-walk', 'the folder key follows the folder');
    assert.equal(readFileSync(join(service.workspaceDir, 'moved/folder-walk/notes.md'), 'utf8'), 'kept');
    assert.equal(existsSync(join(service.workspaceDir, project.directory)), false);

    await page.getByRole('button', { name: 'Start one' }).click();
    await until(() => page.getByTestId('git-status-line').textContent().catch(() => ''), (text) => text.includes('main · 1 changed file'), 'a new repository with the moved note unstaged');
    writeFileSync(join(service.workspaceDir, 'moved/folder-walk/package.json'), JSON.stringify({ scripts: { test: 'node --test' }, dependencies: { vue: '3' } }));
    await page.getByRole('button', { name: 'Detect again' }).click();
    const stacks = page.getByTestId('project-stacks');
    await stacks.getByTestId('stacks-summary').getByText('Node.js (Vue)').waitFor();
    await stacks.getByText('npm test').waitFor();
    await stacks.getByText('Run without asking').waitFor();
    await stacks.getByText('npm ls').waitFor();
    await keepScreenshots(page, 'folder-changed');
  });

  it('clones a repository into a project without a folder, opened with the clone address', async () => {
    await service.fixture('seed', { projects: [{ id: 'project-no-folder', name: 'No folder yet', ownerId: 'user-demo' }] });
    const source = sourceRepository();
    await page.goto(`${server.origin}/projects/project-no-folder/config/repository?clone=${encodeURIComponent(`file://${source}`)}`);
    const card = page.getByTestId('repository-empty-card');
    await card.getByText('No repository').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Start one' }).count(), 0, 'no repository to start without a folder');
    assert.equal(await card.getByRole('textbox', { name: 'Repository address' }).inputValue(), `file://${source}`);
    await keepScreenshots(page, 'empty-card');

    await card.getByTestId('repository-clone-form').getByRole('button', { name: 'Clone' }).click();
    await page.getByRole('dialog', { name: 'Change the project folder?' }).getByRole('button', { name: 'Change folder' }).click();
    const cloned = await until(() => folderKey('project-no-folder'), (value) => typeof value === 'string' && value.startsWith('satellite-'), 'the clone as the folder');
    assert.ok(existsSync(join(service.workspaceDir, cloned, 'package.json')));
    await until(() => page.getByTestId('git-status-line').textContent().catch(() => ''), (text) => text.includes('master · clean'), 'the cloned branch');
    assert.equal(await card.count(), 0, 'the empty card leaves once a folder is connected');
    await keepScreenshots(page, 'cloned');
  });

  it('shows a clone failure under the form', async () => {
    await service.fixture('seed', { projects: [{ id: 'project-no-folder-2', name: 'Still no folder', ownerId: 'user-demo' }] });
    await page.goto(`${server.origin}/projects/project-no-folder-2/config/repository`);
    const card = page.getByTestId('repository-empty-card');
    await card.getByRole('button', { name: 'Clone' }).click();
    const form = card.getByTestId('repository-clone-form');
    const submit = form.getByRole('button', { name: 'Clone' });
    assert.equal(await submit.isDisabled(), true, 'a blank address cannot be cloned');
    await form.getByRole('textbox', { name: 'Repository address' }).fill('ftp://example.test/repo.git');
    await submit.click();
    await form.getByText('Only file:// and https:// addresses can be cloned.').waitFor();
  });

  it('forgets a remembered command', async () => {
    const project = await call('POST', '/projects', { name: 'Commands walk' });
    await call('POST', `/projects/${project.id}/config`, [{ key: 'shell_allowed_commands', value: ['npm*', 'git status'] }]);
    await page.goto(`${server.origin}/projects/${project.id}/config/repository`);
    await page.getByTestId('remembered-commands').waitFor();
    await page.getByRole('button', { name: 'Forget npm*' }).click();
    const stored = async () => (await call('GET', `/projects/${project.id}/config`)).find((entry) => entry.key === 'shell_allowed_commands')?.value;
    await until(stored, (value) => JSON.stringify(value) === JSON.stringify(['git status']), 'the command forgotten');
    assert.equal(await page.getByRole('button', { name: 'Forget npm*' }).count(), 0);
    await page.getByRole('button', { name: 'Forget git status' }).click();
    await page.getByTestId('remembered-none').waitFor();
    await keepScreenshots(page, 'commands');
  });
});

describe('the storage page', () => {
  it('shows what the project takes and archives its finished work', async () => {
    const project = await call('POST', '/projects', { name: 'Storage walk' });
    await call('POST', '/chat/sessions', { projectId: project.id, metadata: {} });
    await service.fixture('runs', {
      roadmaps: [{ id: 'rm-storage', projectId: project.id, status: 'completed', state: 'done' }],
      taskRuns: [
        { id: 'tr-storage-1', projectId: project.id, taskId: 'task-s', roadmapRunId: 'rm-storage', status: 'completed', taskTitle: 'First try', createdAt: '2026-01-01T00:00:00.000Z' },
        { id: 'tr-storage-2', projectId: project.id, taskId: 'task-s', roadmapRunId: 'rm-storage', status: 'completed', taskTitle: 'Second try', createdAt: '2026-01-02T00:00:00.000Z' },
      ],
    });
    await page.goto(`${server.origin}/projects/${project.id}/config/storage`);
    await page.getByTestId('storage-total').waitFor();
    await page.getByTestId('storage-row-threads').getByText('In the database: 1').waitFor();
    await page.getByTestId('storage-row-runs').getByText('In the database: 2', { exact: false }).waitFor();
    await page.getByTestId('storage-row-archives').getByText('None yet').waitFor();
    await page.getByTestId('storage-largest').getByText('Second try').waitFor();
    await keepScreenshots(page, 'storage');

    await page.getByRole('button', { name: 'Archive finished work now' }).click();
    await page.getByText('Archived: 1 roadmaps, 1 task runs.').waitFor();
    await page.getByTestId('storage-row-archives').getByText('Files: 1, oldest', { exact: false }).waitFor();
    await page.getByTestId('storage-row-runs').getByText('In the database: 1', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Archive finished work now' }).click();
    await page.getByText('Nothing is finished and old enough to archive.').waitFor();
    await keepScreenshots(page, 'storage-archived');
  });
});
