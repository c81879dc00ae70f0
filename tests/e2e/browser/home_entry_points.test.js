import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { startReferenceService } from './harness/devservice.js';
import { servedInterfaceAndService } from './harness/suite.js';

// Home and the thread without a project, in Chromium, for a user who signed in with "Sign in" and
// "Approve": the waiting run in "Now", a question with an image that becomes a thread once, and moving it.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const shots = process.env.QUORBITAL_SCREENSHOTS;

let browser;
let page;

async function screenshot(name) {
  if (!shots) return;
  await mkdir(shots, { recursive: true });
  // Let the menus and dialogs finish their transitions before the picture.
  await page.waitForTimeout(400);
  await page.screenshot();
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

// Opens the project's conversation drawer on the thread of that title, from the rail's list.
async function openInDrawer(title) {
  await page.goto(`${server.origin}/v2/projects/${project}/ideas`);
  const drawer = page.getByTestId('conversation-drawer');
  const strip = page.getByTestId('strip-assistant');
  await strip.waitFor();
  if (await strip.getAttribute('aria-pressed') !== 'true') await strip.click();
  await drawer.getByTestId('research-dialog').waitFor();
  await page.getByTestId('conversation-row').filter({ hasText: title }).getByRole('link').first().click();
  return drawer;
}

const chatSends = async () => (await answeredRequests(service))
  .filter((request) => request.method === 'POST' && /research-chat$|research\/chat$/.test(request.path));

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  const token = await storedToken(page, localProfileId);
  const answer = await fetch(`${service.endpoint}/config`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
  });
  assert.equal(answer.status, 200);
});

after(async () => {
  await browser?.close();
});

describe('home and the thread without a project in Chromium', () => {
  it('lists a waiting run with its reason under "Now" and opens its thread', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-run', projectId: project, ownerId: 'user-demo', title: 'Run thread', messages: [] }] });
    await service.fixture('runs', {
      roadmaps: [{ id: 'run-wait', projectId: project, name: 'Ship checkout', state: 'waiting', waitingReason: 'shell_approval', originSessionId: 'thread-run' }],
    });
    await page.goto(`${server.origin}/`);
    const item = page.getByTestId('home-needs-you').filter({ hasText: 'Ship checkout' });
    await item.waitFor({ timeout: 20_000 });
    assert.equal(await page.title(), 'Home - Quorbital');
    assert.match(await item.textContent(), /Asks to run a command\./);
    await item.click();
    await page.waitForURL(`**/projects/${project}/threads/thread-run`);
  });

  it('sends "hello" with an image from home once, lands on the thread, and a reload sends nothing', async () => {
    await page.goto(`${server.origin}/`);
    const box = page.locator('#home-question');
    await box.waitFor();
    // Dictation and Live need the desktop program; a plain browser offers neither.
    assert.equal(await page.getByTestId('composer-dictate').count() + await page.getByTestId('composer-live').count(), 0);
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 48;
      canvas.getContext('2d').fillRect(0, 0, 64, 48);
      const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], 'sketch.png', { type: 'image/png' }));
      document.getElementById('home-question')
        .dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    });
    await page.getByTestId('composer-image').waitFor();
    await page.waitForFunction(() => !document.querySelector('[aria-label="Adding the image"]'));
    await box.fill('hello');
    const before = (await chatSends()).length;
    await box.press('Enter');
    await page.waitForURL(/\/threads\/(?!new)[^/?]+$/, { timeout: 20_000 });
    const sends = (await chatSends()).slice(before);
    assert.equal(sends.length, 1);
    assert.match(sends[0].body.userMessage, /^hello/);
    assert.equal(sends[0].body.images.length, 1);
    const threadUrl = page.url();

    await page.reload();
    await page.getByTestId('free-thread-page').waitFor();
    await page.getByTestId('research-dialog').waitFor();
    await page.waitForTimeout(1000);
    assert.equal(page.url(), threadUrl);
    assert.equal((await chatSends()).length, before + 1);
  });

  it('moves the thread into a project and lands on that project\'s thread', async () => {
    const threadId = page.url().split('/threads/')[1];
    await page.getByTestId('free-thread-move').click();
    await page.getByRole('menuitem', { name: 'Personal demo project' }).click();
    await page.waitForURL(`**/projects/${project}/threads/${threadId}`);
    const move = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.path.endsWith(`/chat/sessions/${threadId}/project`));
    assert.equal(move.body.projectId, project);
  });

  it('opens a thread link of the rail in the conversation drawer while it is shown, and leaves the page where it is', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-drawer', projectId: project, ownerId: 'user-demo', title: 'Drawer thread', messages: [] }] });
    const ideas = `/v2/projects/${project}/ideas`;
    await page.goto(`${server.origin}${ideas}`);
    await page.getByTestId('strip-assistant').click();
    await page.getByTestId('conversation-drawer').getByTestId('research-dialog').waitFor();
    await page.getByTestId('conversation-row').filter({ hasText: 'Drawer thread' }).getByRole('link').first().click();
    await page.getByTestId('conversation-drawer').getByText('Drawer thread').first().waitFor();
    assert.equal(new URL(page.url()).pathname, ideas);
  });

  it('lists the thread\'s drafts in the drawer and drops one that gains a milestone', async () => {
    await service.fixture('plan', { projectId: project, tasks: [{ title: 'Write tests', originSessionId: 'thread-drawer' }] });
    const { task } = await service.fixture('task', { projectId: project, title: 'Fix login', originSessionId: 'thread-drawer' });
    await page.reload();
    const line = page.getByTestId('conversation-drawer').getByTestId('drafts-line');
    await line.getByText('Write tests').waitFor();
    await line.getByText('Fix login').waitFor();
    await service.fixture('task', { projectId: project, id: task.id, milestoneId: 'milestone-1' });
    await line.getByText('Fix login').waitFor({ state: 'detached' });
    assert.equal(await line.getByText('Write tests').count(), 1);
  });

  it('shows the runs and the projects of two services, each named with its service', async () => {
    const second = await startReferenceService();
    const profile = { id: '5b0e2c6a-71d4-4f38-9e1a-2c7d9b3f4e10', name: 'Far service', kind: 'remote', remoteType: 'personal', endpoint: second.endpoint };
    const setProfile = (entry, token) => page.evaluate(({ entry, token }) => {
      const key = 'quorbital-service-profiles-v1';
      const registry = JSON.parse(window.localStorage.getItem(key));
      registry.profiles = registry.profiles.filter((known) => known.id !== entry.id);
      if (token) registry.profiles.push(entry);
      window.localStorage.setItem(key, JSON.stringify(registry));
      if (token) window.localStorage.setItem(`quorbital-service-session-token:${entry.id}`, token);
      else window.localStorage.removeItem(`quorbital-service-session-token:${entry.id}`);
    }, { entry, token });
    try {
      const { token } = await second.fixture('session', { action: 'issue' });
      await second.fixture('seed', { projects: [{ id: 'project-far', name: 'Far project' }] });
      await second.fixture('runs', { roadmaps: [{ id: 'run-far', projectId: 'project-far', name: 'Far roadmap', state: 'running' }] });
      await setProfile(profile, token);
      await page.goto(`${server.origin}/`);
      const running = page.getByTestId('home-running').filter({ hasText: 'Far roadmap' });
      await running.waitFor({ timeout: 20_000 });
      assert.match(await running.textContent(), /Far service · Far project/);
      await page.getByTestId('home-needs-you').filter({ hasText: 'Ship checkout' }).waitFor();
      const recent = page.getByTestId('home-recent-projects');
      await recent.getByText('From all services').waitFor();
      const far = recent.getByTestId('project-row').filter({ hasText: 'Far project' });
      await far.waitFor();
      assert.equal(await recent.getByRole('row').filter({ hasText: 'Far project' }).getByText('Far service').count(), 1);
      assert.equal(await recent.getByRole('button', { name: 'Actions for Far project' }).count(), 0);
    } finally {
      await setProfile(profile, null);
      await second.stop();
    }
  });

  it('deletes a project from Home\'s recent projects after asking', async () => {
    await service.fixture('seed', { projects: [{ id: 'project-gone', name: 'Gone project' }] });
    await page.goto(`${server.origin}/`);
    const recent = page.getByTestId('home-recent-projects');
    await recent.getByTestId('project-row').filter({ hasText: 'Gone project' }).waitFor({ timeout: 20_000 });
    await recent.getByRole('button', { name: 'Actions for Gone project' }).click();
    await page.getByRole('menuitem', { name: 'Delete…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Delete project \'Gone project\'?').waitFor();
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await recent.getByTestId('project-row').filter({ hasText: 'Gone project' }).waitFor({ state: 'detached' });
    const deletes = (await answeredRequests(service)).filter((request) => request.method === 'DELETE' && request.path.endsWith('/projects/project-gone'));
    assert.equal(deletes.length, 1);
  });

  it('shows the drawer thread\'s work target, runs it as a roadmap of that thread and removes it', async () => {
    await service.fixture('seed', {
      threads: [{
        id: 'thread-target', projectId: project, ownerId: 'user-demo', title: 'Target thread', messages: [],
        metadata: { workTarget: { kind: 'milestone', id: 'milestone-checkout', title: 'Checkout' } },
      }],
    });
    const drawer = await openInDrawer('Target thread');
    const line = drawer.getByTestId('work-target-line');
    await line.getByText('Works on the phase Checkout').waitFor({ timeout: 20_000 });
    const [start] = await Promise.all([
      page.waitForRequest((request) => request.method() === 'POST' && new URL(request.url()).pathname === `/api/v1/projects/${project}/roadmap-executions`),
      line.getByRole('button', { name: 'Run' }).click(),
    ]);
    assert.deepEqual(JSON.parse(start.postData()), { targetType: 'milestone', targetId: 'milestone-checkout', originSessionId: 'thread-target' });
    await line.getByRole('button', { name: 'Remove' }).click();
    await line.waitFor({ state: 'detached' });
    const removals = (await answeredRequests(service)).filter((request) => request.method === 'DELETE' && request.path.endsWith('/chat/sessions/thread-target/work-target'));
    assert.equal(removals.length, 1);
  });

  it('draws only the activity rows in view when many runs are going, and shows later ones on scrolling', async () => {
    await service.fixture('runs', {
      roadmaps: Array.from({ length: 150 }, (_, index) => ({ id: `run-many-${index}`, projectId: project, name: `Busy run ${index}`, state: 'running' })),
    });
    await page.goto(`${server.origin}/`);
    const activity = page.getByTestId('home-activity');
    await activity.getByTestId('home-activity-counts').filter({ hasText: /1\d\d running/ }).waitFor({ timeout: 20_000 });
    const drawn = await activity.getByTestId('home-running').count();
    assert.ok(drawn > 0 && drawn < 40, `${drawn} rows drawn`);
    const before = new Set(await activity.getByTestId('home-running').allTextContents());
    await activity.locator('.overflow-y-auto').first().evaluate((list) => { list.scrollTop = list.scrollHeight; });
    await page.waitForFunction((shown) => [...document.querySelectorAll('[data-testid=home-running]')]
      .some((row) => !shown.includes(row.textContent)), [...before]);
    assert.ok(await activity.getByTestId('home-running').count() < 40);
  });

  it('draws the recent projects below a long "Now" once they are scrolled into view', async () => {
    await service.fixture('runs', {
      roadmaps: Array.from({ length: 150 }, (_, index) => ({ id: `run-many-${index}`, projectId: project, name: `Busy run ${index}`, state: 'running' })),
    });
    await page.setViewportSize({ width: 1280, height: 600 });
    try {
      // The first visit reads the runs while the list is still short; coming back, Home has them at once.
      await page.goto(`${server.origin}/`);
      const counts = page.getByTestId('home-activity-counts').filter({ hasText: /1\d\d running/ });
      await counts.waitFor({ timeout: 20_000 });
      const recent = page.getByTestId('home-recent-projects');
      await recent.getByRole('link', { name: /^All projects · \d+$/ }).click();
      await page.waitForURL('**/projects');
      await page.locator('a[href="/"]').first().click();
      await counts.waitFor();
      await recent.getByRole('link', { name: /^All projects · \d+$/ }).waitFor();
      assert.equal(await recent.getByTestId('project-row').count(), 0);
      await recent.scrollIntoViewIfNeeded();
      await recent.getByTestId('project-row').filter({ hasText: 'Personal demo project' }).waitFor();
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('follows the drawer thread\'s roadmap run live: its sentence, its budget, its decisions answered in place, and Do it asks once while it runs', async () => {
    const thread = 'thread-running';
    await service.fixture('seed', {
      threads: [{
        id: thread, projectId: project, ownerId: 'user-demo', title: 'Running thread',
        messages: [{ id: 'focused', role: 'user', content: 'Work on checkout', attachments: [{ kind: 'research-focus', target: { kind: 'milestone', id: 'milestone-checkout' } }] }],
      }],
    });
    await service.fixture('runs', {
      roadmaps: [{
        id: 'rm-drawer', projectId: project, name: 'Checkout run', originSessionId: thread, status: 'running', state: 'running',
        targetType: 'milestone', targetId: 'milestone-checkout',
        taskCount: 3, currentPosition: 1, currentTaskTitle: 'Add the pay button',
        budgetView: { limits: { costUsd: 10 }, spent: { costUsd: 8.5 } },
      }],
    });
    const answer = (id, optionId) => ({ path: `/decisions/${id}/answer`, method: 'POST', body: { optionId } });
    await service.fixture('decisions', {
      decisions: [
        { id: 'd-run', projectId: project, threadId: thread, roadmapId: 'rm-drawer', source: 'roadmap', question: 'Keep the old checkout page?', options: [{ id: 'keep', label: 'Keep it', answer: answer('d-run', 'keep') }] },
        { id: 'd-talk', projectId: project, threadId: thread, source: 'conversation', question: 'Asked in the conversation itself', options: [] },
        { id: 'd-other', projectId: project, threadId: 'thread-drawer', source: 'roadmap', question: 'Another thread\'s question', options: [] },
      ],
    });
    const drawer = await openInDrawer('Running thread');
    await drawer.getByText('Working on task 2 of 3: Add the pay button').waitFor({ timeout: 20_000 });
    // The message that turned to the run's target names it by the run.
    await drawer.getByText('Focus: Checkout run').waitFor();

    const budget = drawer.getByTestId('drawer-budget');
    assert.equal((await budget.textContent()).trim(), '85%');
    assert.match(await budget.getAttribute('aria-label'), /^Budget · .+: .+/);
    await budget.click();
    await page.getByTestId('execution-budget-bars').waitFor();
    await screenshot('drawer-run-budget');
    await budget.click();
    await page.getByTestId('execution-budget-bars').waitFor({ state: 'detached' });

    const decisions = drawer.getByTestId('decisions-here');
    await decisions.getByText('Keep the old checkout page?').waitFor({ timeout: 20_000 });
    assert.equal(await decisions.getByTestId('decision-card').count(), 1);
    assert.equal(await decisions.getByRole('button', { name: 'Keep it' }).count(), 1);
    // The work target line gives way to the run.
    assert.equal(await drawer.getByTestId('work-target-line').count(), 0);
    await screenshot('drawer-run-decisions');
    await decisions.getByRole('button', { name: 'Keep it' }).click();
    await decisions.waitFor({ state: 'detached', timeout: 10_000 });
    const answers = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path.includes('/decisions/'));
    assert.deepEqual(answers.map((request) => [request.path, request.body]), [['/api/v1/decisions/d-run/answer', { optionId: 'keep' }]]);

    const pace = drawer.getByRole('button', { name: 'Pace' });
    const choose = async (label) => {
      await pace.click();
      await page.getByRole('menuitemcheckbox', { name: label }).click();
    };
    const confirmTitle = page.getByText('Switch to Do it while the target runs?');
    await choose('Do it');
    await confirmTitle.waitFor();
    await screenshot('drawer-run-confirm-auto');
    await page.getByRole('dialog').getByRole('button', { name: 'Do it' }).click();
    await confirmTitle.waitFor({ state: 'detached' });
    await choose('Propose');
    await choose('Do it');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="conversation-drawer"] button')].some((button) => button.textContent.trim() === 'Do it'));
    assert.equal(await confirmTitle.count(), 0);
    const saved = (await answeredRequests(service))
      .filter((request) => request.method === 'PATCH' && request.path.endsWith(`/chat/sessions/${thread}/action-mode`))
      .map((request) => request.body.actionMode);
    assert.deepEqual(saved, ['auto', 'planning', 'auto']);

    // The run pauses: the status line follows the live run.
    await service.fixture('roadmap-updates', {
      runId: 'rm-drawer', updates: [{ sequence: 1, delta: { state: 'waiting', waitingReason: 'paused' }, status: 'paused', store: true }],
    });
    await drawer.getByText('Paused at task 2 of 3').waitFor({ timeout: 10_000 });
  });
});

