import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The Work place in Chromium, tried the way a new user would: reading the job tree of the last
// day, filtering it, opening a job's timeline and stopping the run a piece of work belongs to.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const workPath = `/v2/projects/${project}/work`;

let browser;
let page;

const minutesAgo = (minutes) => new Date(Date.now() - minutes * 60_000).toISOString();
const clearRequests = () => fetch(`${service.origin}/__fixture/requests`, { method: 'DELETE' });
const requestLog = async (method, part) => {
  const answer = await fetch(`${service.origin}/__fixture/requests`).then((response) => response.json());
  return answer.requests.filter((request) => request.method === method && request.path.includes(part));
};

const todo = { id: 'todo-1', kind: 'todo' };
const reads = Array.from({ length: 8 }, (_, index) => ({
  id: `r${index}`, callId: `read-${index}`, at: minutesAgo(20 - index), kind: 'call', name: 'file_read', status: 'completed',
  arguments: JSON.stringify({ path: 'src/login.ts' }), result: 'export function login() {}',
}));

const doJob = {
  id: 'do-1', parentId: 'job_run_1', kind: 'do', state: 'running', title: 'Write the login form', intent: todo, startedAt: minutesAgo(25), updatedAt: minutesAgo(1),
  actor: { model: 'model-large' }, input: { todoId: 'todo-1', doneWhen: 'The form signs in', evidence: [{ id: 'e1', condition: 'a passing test' }] },
};

async function seedJobs() {
  await service.fixture('jobs', {
    projectId: project,
    jobs: [
      { id: 'job_run_1', kind: 'run', state: 'running', title: 'Add login', intent: { id: 'intent-1' }, startedAt: minutesAgo(40), updatedAt: minutesAgo(1), cost: { calls: 2, costUsd: 0.4 } },
      { id: 'plan-1', parentId: 'job_run_1', kind: 'plan', state: 'done', startedAt: minutesAgo(39), finishedAt: minutesAgo(35), updatedAt: minutesAgo(35) },
      ...[1, 2, 3].map((n) => ({
        id: `check-${n}`, parentId: 'job_run_1', kind: 'check', state: 'done', outcome: n === 3 ? 'done' : 'failed', title: 'Login form', intent: todo,
        startedAt: minutesAgo(34 - n), finishedAt: minutesAgo(33 - n), updatedAt: minutesAgo(33 - n), cost: { costUsd: 0.1 },
      })),
      doJob,
      { id: 'ask-1', parentId: 'do-1', kind: 'review', state: 'waiting', title: 'Naming', startedAt: minutesAgo(5), updatedAt: minutesAgo(2), output: { waiting: { text: 'Pick a name', code: 'question' } } },
      { id: 'report-1', parentId: 'job_run_1', kind: 'report', state: 'done', startedAt: minutesAgo(30), finishedAt: minutesAgo(29), updatedAt: minutesAgo(29),
        output: { steps: [{ title: 'Form', result: 'done' }, { title: 'Styles', result: 'partial', reason: 'no dark colours' }], files: [{ path: 'src/login.ts' }] } },
      { id: 'reply-1', kind: 'turn', state: 'done', sessionId: 'thread-x', input: { message: 'Why so slow?' }, startedAt: minutesAgo(60), finishedAt: minutesAgo(59), updatedAt: minutesAgo(59) },
      { id: 'wake-1', kind: 'orchestrate', state: 'done', sessionId: 'thread-x', input: { message: '[Roadmap event: blocked] Step two waits' }, startedAt: minutesAgo(50), finishedAt: minutesAgo(49), updatedAt: minutesAgo(49) },
    ],
    work: {
      'check-1': [{ id: 'k1', at: minutesAgo(33), kind: 'text', text: 'The first check found **no test**.' }],
      'do-1': [
        { id: 't1', at: minutesAgo(24), kind: 'text', text: 'Reading the **login** code first.' },
        ...reads,
        { id: 't2', at: minutesAgo(10), kind: 'text', text: '{"status": "partial", "summary": "The form renders", "unmetRequirementIds": ["e1"]}' },
        { id: 'c1', at: minutesAgo(9), kind: 'command', verb: 'steer', by: 'planner', text: 'Use the shared button' },
      ],
    },
  });
}

before(async () => {
  await new Promise((resolve) => { const wait = () => (service.endpoint ? resolve() : setTimeout(wait, 50)); wait(); });
  await seedJobs();
  ({ browser, page } = await signInAsNewUser(server, service, { path: workPath }));
});

after(async () => {
  await browser?.close();
});

const row = (id) => page.locator(`[data-job-row="${id}"]`);
const detail = () => page.getByTestId('work-detail');

describe('the Work place', () => {
  it('shows the tree with its waiting point, tries and thread group, and selects what waits', async () => {
    await page.goto(`${server.origin}${workPath}?job=gone`);
    await row('job_run_1').waitFor();
    assert.equal(await page.getByTestId('work-counts').textContent(), '2 running · 1 need you');
    assert.match(await row('job_run_1').textContent(), /waiting on ↓/);
    assert.match(await row('ask-1').textContent(), /needs you/);
    await row('check-3').getByText('3 tries').waitFor();
    assert.equal(await row('check-1').count(), 0);
    await page.getByRole('treeitem').filter({ hasText: 'Conversation' }).getByText('2 jobs').waitFor();
    await detail().getByRole('heading', { name: 'Review · Naming' }).waitFor();
    await keepScreenshots(page, 'work', 'tree');
  });

  it('shows a check\'s earlier tries, each opening its own timeline, and a report\'s headline', async () => {
    await row('check-3').click();
    await detail().getByText('Try 3').waitFor();
    assert.equal(await detail().getByTestId('work-earlier-try').count(), 2);
    await detail().getByTestId('work-earlier-try').first().getByRole('button').click();
    await detail().getByTestId('work-earlier-try').first().getByText('The first check found').waitFor();
    await keepScreenshots(page, 'work', 'tries');
    await row('report-1').click();
    await detail().getByText('1 of 2 steps done; 1 partial').waitFor();
    await detail().getByText('Styles · no dark colours').waitFor();
  });

  it('keeps the run listed through its waiting child under "Needs you"', async () => {
    await page.getByRole('group', { name: 'Show' }).getByRole('button', { name: 'Needs you' }).click();
    await row('ask-1').waitFor();
    assert.equal(await row('job_run_1').count(), 1);
    assert.equal(await row('plan-1').count(), 0);
    await page.getByRole('group', { name: 'Show' }).getByRole('button', { name: 'All' }).click();
    await row('plan-1').waitFor();
  });

  it('opens a job\'s timeline with the repeats of eight reads, and folds and filters it', async () => {
    await row('do-1').click();
    await page.waitForURL(/job=do-1/);
    await detail().getByRole('heading', { name: 'Write the login form' }).waitFor();
    await detail().getByText('Repeating itself · round 7').waitFor();
    assert.equal(await detail().locator('[data-repeat]').count(), 3);
    await detail().getByText('The planner sent it a message: “Use the shared button”.').waitFor();
    await keepScreenshots(page, 'work', 'timeline');
    await detail().getByRole('button', { name: 'Problems' }).click();
    await detail().getByText('Repeating itself · round 3').waitFor();
    assert.equal(await detail().locator('[data-kind="text"]').count(), 0);
    await detail().getByRole('button', { name: 'Everything' }).click();
  });

  it('changes what a piece of work must do, a new evidence line taking the id e2', async () => {
    await clearRequests();
    const contract = detail().getByTestId('job-contract');
    await contract.getByRole('button', { name: 'Edit' }).click();
    await contract.getByLabel('Evidence, one per line').fill('a passing test\na screenshot of the form');
    await contract.getByLabel('May change, one path per line').fill('src/login.ts');
    await contract.getByRole('button', { name: 'Save' }).click();
    await contract.getByText('a screenshot of the form').waitFor();
    const [posted] = await requestLog('POST', '/jobs/do-1/commands');
    assert.equal(posted.body.verb, 'edit');
    assert.deepEqual(posted.body.args.evidence, [{ id: 'e1', condition: 'a passing test' }, { id: 'e2', condition: 'a screenshot of the form' }]);
    await contract.getByText('v2').waitFor();
  });

  it('follows new work live, scrolled to its end', async () => {
    const later = Array.from({ length: 30 }, (_, index) => ({ id: `later-${index}`, at: minutesAgo(1), kind: 'text', text: `Later step ${index + 1}` }));
    await service.fixture('jobs', {
      projectId: project, replace: false,
      jobs: [{ ...doJob, input: { ...doJob.input, evidence: [{ id: 'e1', condition: 'a passing test' }, { id: 'e2', condition: 'a screenshot of the form' }], version: 2 }, updatedAt: new Date().toISOString() }],
      work: { 'do-1': later },
    });
    await detail().getByText('Later step 30').waitFor();
    // Scrolled to the end, the first rows leave the list.
    await detail().getByText('Later step 1', { exact: true }).waitFor({ state: 'detached' });
  });

  it('tells a running piece of work something through "Tell it…"', async () => {
    await clearRequests();
    await detail().getByRole('button', { name: 'Tell it…' }).click();
    const field = detail().getByRole('textbox', { name: 'Message to Do · Write the login form while it runs' });
    await field.fill('Reuse the shared button');
    await field.press('Enter');
    await detail().getByText('Sent to Do · Write the login form; it reads it before its next turn.').waitFor();
    const [posted] = await requestLog('POST', '/jobs/do-1/commands');
    assert.deepEqual([posted.body.verb, posted.body.args.message], ['steer', 'Reuse the shared button']);
  });

  it('points a piece of work to the question its run waits on, and answers it on the run', async () => {
    await service.fixture('decisions', {
      decisions: [{
        id: 'decision-name', projectId: project, question: 'Which name do we use?', runId: '1', source: 'run',
        options: [{ id: 'short', label: 'Short name', recommended: true }, { id: 'long', label: 'Long name' }],
      }],
    });
    const pointer = detail().getByTestId('work-ancestor-question');
    await pointer.getByText('This is part of Add login, which needs you: Which name do we use?').waitFor();
    await keepScreenshots(page, 'work', 'question-pointer');
    await pointer.getByRole('button', { name: 'Go to the question' }).click();
    await page.waitForURL(/job=job_run_1/);
    const card = detail().getByRole('region', { name: 'Decision' });
    await card.getByText('Which name do we use?').waitFor();
    assert.equal(await detail().getByTestId('work-ancestor-question').count(), 0);
    await clearRequests();
    await card.getByRole('button', { name: 'Short name' }).click();
    await card.waitFor({ state: 'detached' });
    const answers = await requestLog('POST', '/activity/decisions/decision-name/answer');
    assert.deepEqual(answers.map((request) => request.body), [{ optionId: 'short' }]);
    await row('do-1').click();
    await page.waitForURL(/job=do-1/);
  });

  it('counts the running run on the header\'s work button', async () => {
    assert.equal((await page.getByTestId('work-button').textContent()).trim(), 'Work · 1 running');
  });

  it('stops the run a piece of work belongs to, not the work itself', async () => {
    await clearRequests();
    await detail().getByRole('button', { name: 'Stop' }).first().click();
    await row('job_run_1').getByText(/\d\d:\d\d/).waitFor();
    const posted = await requestLog('POST', '/commands');
    assert.deepEqual(posted.map((request) => [request.path.split('/').at(-2), request.body.verb]), [['job_run_1', 'stop']]);
    await detail().getByRole('button', { name: 'Run again' }).waitFor();
  });

  it('gives the detail the whole width on a narrow window, with "All work" back to the list', async () => {
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.goto(`${server.origin}${workPath}?job=plan-1`);
    await detail().waitFor();
    assert.equal(await row('job_run_1').count(), 0);
    await page.getByRole('button', { name: 'All work' }).click();
    await row('job_run_1').waitFor();
    assert.doesNotMatch(page.url(), /job=/);
  });

  it('sums up a thread\'s running work in one line that opens the Work place at that job', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-work', projectId: project, ownerId: 'user-demo', title: 'Docs talk', messages: [] }] });
    await service.fixture('jobs', {
      projectId: project, replace: false, sessionId: 'thread-work',
      jobs: [{ id: 'run-docs', kind: 'run', state: 'running', title: 'Ship docs', sessionId: 'thread-work', now: 'Reading files', startedAt: minutesAgo(3), updatedAt: minutesAgo(1) }],
    });
    await page.goto(`${server.origin}/projects/${project}/threads/thread-work`);
    const line = page.getByTestId('work-line');
    await line.getByText('Ship docs — Reading files').waitFor();
    await keepScreenshots(page, 'work', 'line');
    await line.getByRole('link', { name: 'Open work' }).click();
    await page.waitForURL(/\/work\?job=run-docs/);
    await detail().getByRole('heading', { name: 'Ship docs' }).waitFor();
  });
});
