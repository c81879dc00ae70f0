import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';
import { openTaskRunSteps, seedThreadWithTaskRun } from './harness/thread_run_view.js';

// A task run's panel in Chromium, opened from the canvas of the thread whose roadmap run holds the
// task: its activity on virtual rows, the changed files with a diff fetched once, the timeline, and
// the TODO plan; everything the service wrote shown as text.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const runId = 'tr-look';
const thread = { projectId: project, threadId: 'thread-roadmap-look', taskId: 'task-1', runId, title: 'Write the parser' };
const start = Date.parse('2026-03-01T10:00:00.000Z');
const at = (seconds) => new Date(start + seconds * 1000).toISOString();

let browser;
let page;

const olderEvents = Array.from({ length: 300 }, (_, index) => ({
  eventType: index % 3 === 0 ? 'agent.tool_call' : index % 3 === 1 ? 'todo.status_changed' : 'agent.output',
  metadata: index % 3 === 0 ? { label: `Read file src/part-${index}.ts` }
    : index % 3 === 1 ? { todoId: 'todo-parse', from: 'pending', to: 'in_progress' }
      : { role: 'executor', text: `Looked at part ${index} <img src=x onerror="window.__hit=1">` },
  timestamp: at(index),
}));

const longDiff = ['diff --git a/src/parser.ts b/src/parser.ts', '--- a/src/parser.ts', '+++ b/src/parser.ts', '@@ -1,600 +1,600 @@',
  ...Array.from({ length: 600 }, (_, index) => (index % 5 === 0 ? `+added line ${index} <b>bold</b>` : index % 7 === 0 ? `-old line ${index}` : ` same line ${index}`))].join('\n');

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1280, height: 900 } }));
  await service.fixture('runs', {
    taskRuns: [{
      id: runId, projectId: project, taskId: 'task-1', sessionId: 'thread-look', status: 'failed', state: 'incomplete', createdAt: at(0),
      taskSnapshot: { title: 'Write the parser' },
      todos: [
        { id: 'todo-parse', title: 'Parse the input', status: 'completed', completionCondition: 'All fixtures parse', evidenceIds: ['ev-1'] },
        { id: 'todo-test', title: 'Test the parser', status: 'blocked', diagnostic: { reason: 'missing_fixture' } },
      ],
      evidence: [{ id: 'ev-1', todoId: 'todo-parse', summaryLength: 1234 }],
      validationReport: { verdict: 'needs_remediation', checks: [{ id: 'todo:todo-parse', status: 'passed', summary: 'Parses' }], findings: [] },
    }],
  });
  await service.fixture('task-run-events', {
    runId,
    events: [...olderEvents.slice(0, -1), {
      eventType: 'research.review.completed', summary: 'Reviewed the parser',
      metadata: { verdict: 'findings', findings: ['No test for <script>empty input</script>'], diagnostics: ['Lint was slow'] }, timestamp: at(299),
    }, {
      eventType: 'checkpoint.validation', type: 'checkpoint.validation', message: 'Checkpoint saved',
      metadata: { summary: 'Validation checkpoint', stage: 'final_validation', verdict: 'needs_remediation' }, timestamp: at(400),
    }],
  });
  await service.fixture('run-debug', {
    runId,
    record: {
      startedAt: at(0), endedAt: at(600), eventCount: 301,
      phases: [{ step: 'planning', startedAt: at(0), endedAt: at(60) }, { step: 'running', startedAt: at(60), endedAt: at(500) }, { step: 'validating', startedAt: at(500), endedAt: at(600) }],
      todos: [{ todoId: 'todo-parse', position: 0, title: 'Parse the input', status: 'completed', attempts: 1, startedAt: at(60), endedAt: at(300) },
        { todoId: 'todo-test', position: 1, title: 'Test the parser', status: 'blocked', attempts: 2, startedAt: at(300), endedAt: at(500) }],
      usageByRole: [{ role: 'executor', calls: 12, promptTokens: 120_000, completionTokens: 8000, costUsd: 0.4321 }, { role: 'planner', calls: 1, promptTokens: 900, completionTokens: 300, costUsd: null }],
      tools: [{ toolName: 'file_read', calls: 40, failures: 0, durationMs: 2300 }, { toolName: 'run_tests', calls: 3, failures: 2, durationMs: 95_000 }],
    },
  });
  await service.fixture('run-changes', {
    runId,
    changes: {
      available: true, source: 'final', stacks: [{ label: 'Node', frameworks: ['Vitest'], root: 'web' }],
      files: [{ path: 'src/parser.ts', status: 'modified', byAgent: true }, { path: 'docs/<i>notes</i>.md', status: 'added' },
        { path: 'logo.png', previousPath: 'old-logo.png', status: 'renamed', changedBeforeRun: true }],
      notes: [{ noteId: 'note-1', title: 'Parser design', kind: 'note', version: 2, action: 'updated' }],
    },
    diffs: { 'src/parser.ts': longDiff, 'logo.png': 'diff --git a/old-logo.png b/logo.png\nBinary files a/old-logo.png and b/logo.png differ\n' },
  });
  await seedThreadWithTaskRun(service, thread);
  await openTaskRunSteps(page, server.origin, thread);
});

after(async () => {
  await browser?.close();
});

describe('the activity of a run', () => {
  it('shows the newest event alone and the earlier ones on virtual rows, with checkpoints marked and service text as text', async () => {
    const activity = page.getByTestId('run-activity');
    await activity.getByTestId('run-activity-newest').getByText('Validation checkpoint').waitFor();
    const inspections = (await answeredRequests(service)).filter((request) => /\/task-executions\/[^/]+\/(debug|changes)/.test(request.path));
    assert.deepEqual(inspections, [], 'the closed popovers asked for nothing');
    assert.equal(await activity.getByTestId('run-activity-newest').getByText('Checkpoint', { exact: true }).count(), 1);
    await activity.getByTestId('run-activity-earlier').click();
    const rows = activity.getByTestId('run-activity-rows').getByTestId('run-activity-entry');
    await rows.first().waitFor();
    const drawn = await rows.count();
    assert.ok(drawn > 3 && drawn < 100, `${drawn} rows drawn of 300`);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    assert.equal(await activity.locator('img').count(), 0);

    await activity.getByTestId('run-activity-earlier').scrollIntoViewIfNeeded();
    await keepScreenshots(page, 'run-panel', 'activity');
    const list = activity.getByTestId('run-activity-rows');
    for (let page = 0; page < 5 && await activity.getByTestId('run-activity-load-older').count() > 0; page += 1) {
      await list.evaluate((element) => { element.scrollTop = element.scrollHeight; });
      await activity.getByTestId('run-activity-load-older').click();
      await activity.getByText(`${Math.min(301, 200 + page * 100)} loaded`).waitFor();
    }
    await activity.getByText('Earlier activity (300)').waitFor();
    await list.evaluate((element) => { element.scrollTop = element.scrollHeight; });
    await activity.getByText('Read file src/part-0.ts').waitFor();
    assert.ok(await rows.count() < 100);
  });

  it('keeps the rows in view where they were when a live event arrives while the list is scrolled', async () => {
    const activity = page.getByTestId('run-activity');
    const list = activity.getByTestId('run-activity-rows');
    const box = await list.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let step = 0; step < 6; step += 1) {
      await page.mouse.wheel(0, -500);
      await page.waitForTimeout(50);
    }
    await page.waitForTimeout(300);
    const firstInView = () => list.evaluate((element) => {
      const top = element.getBoundingClientRect().top;
      const entry = [...element.querySelectorAll('[data-testid=run-activity-entry]')].find((row) => row.getBoundingClientRect().bottom > top + 8);
      return { text: entry.textContent, offset: Math.round(entry.getBoundingClientRect().top - top) };
    });
    const before = await firstInView();
    await service.fixture('task-run-events', { runId, live: true, events: [{ eventType: 'agent.tool_call', metadata: { label: 'A live call arrived' } }] });
    await activity.getByTestId('run-activity-newest').getByText('A live call arrived').waitFor();
    await page.waitForTimeout(300);
    const after = await firstInView();
    assert.equal(after.text, before.text);
    assert.ok(Math.abs(after.offset - before.offset) <= 2, `moved from ${before.offset} to ${after.offset}`);
    await activity.getByText('Earlier activity (301)').waitFor();
  });
});

describe('the changed files of a run', () => {
  it('lists the files, opens a diff fetched once, and shows a binary file without its content', async () => {
    await page.getByTestId('run-changes-open').click();
    const changes = page.getByTestId('run-changes');
    await changes.getByText('As saved when the run ended').waitFor();
    await changes.getByText('Project files only: generated, built, temporary and deploy files are left out for Node (Vitest) in web.').waitFor();
    await changes.getByText('docs/<i>notes</i>.md').waitFor();
    await changes.getByText('old-logo.png → logo.png').waitFor();
    assert.equal(await changes.locator('i').count(), 0);
    await page.getByTestId('run-changes-open').getByText('Changed files (4)').waitFor();
    assert.equal((await changes.getByRole('heading').first().textContent()).trim(), 'Changed files (4)', 'the heading counts the three files and the note as the button does');

    const parser = changes.getByTestId('run-changed-file').filter({ hasText: 'src/parser.ts' });
    await parser.click();
    const diff = changes.getByTestId('unified-diff');
    await diff.waitFor();
    await diff.getByText('+120').waitFor();
    const rows = await diff.getByTestId('diff-row').count();
    assert.ok(rows > 10 && rows < 200, `${rows} diff rows drawn of 604`);
    assert.equal(await diff.locator('b').count(), 0);
    await keepScreenshots(page, 'run-panel', 'changes');
    await parser.click();
    await parser.click();
    await diff.waitFor();
    const fetched = (await answeredRequests(service)).filter((request) => request.path.endsWith('/changes/diff'));
    assert.equal(fetched.length, 1);

    await changes.getByTestId('run-changed-file').filter({ hasText: 'logo.png' }).click();
    await changes.getByText('Binary file: content is not shown.').waitFor();
    await page.keyboard.press('Escape');
    await changes.waitFor({ state: 'detached' });
  });
});

describe('the timeline of a run', () => {
  it('draws the phases and TODOs and lists model usage and tools', async () => {
    await page.getByTestId('run-timeline-open').click();
    const timeline = page.getByTestId('run-timeline');
    await timeline.getByText('10 min 0 s · 301 events').waitFor();
    assert.equal(await timeline.getByTestId('run-timeline-phase').count(), 3);
    const widths = await timeline.getByTestId('run-timeline-phase').evaluateAll((bars) => bars.map((bar) => bar.style.width));
    assert.deepEqual(widths.map((width) => Number.parseFloat(width).toFixed(1)), ['10.0', '73.3', '16.7']);
    await timeline.getByText('2. Test the parser').waitFor();
    await timeline.getByTestId('run-timeline-usage').getByText('$0.4321').waitFor();
    await timeline.getByTestId('run-timeline-usage').getByText('—').waitFor();
    await timeline.getByTestId('run-timeline-tools').getByText('1 min 35 s').waitFor();
    await keepScreenshots(page, 'run-panel', 'timeline');
    await page.keyboard.press('Escape');
  });
});

describe('the TODO plan of a run', () => {
  it('shows each TODO\'s badges and, opened, its condition, diagnostics link and evidence', async () => {
    const plan = page.getByTestId('run-todo-list');
    await plan.getByText('1 of 2 completed').waitFor();
    const parse = plan.getByTestId('run-todo').filter({ hasText: 'Parse the input' });
    await parse.getByTestId('run-todo-validation').getByText('validation passed').waitFor();
    await parse.getByTestId('run-todo-verification').getByText('verification pending').waitFor();
    await plan.getByTestId('run-todo').filter({ hasText: 'Test the parser' }).getByText('missing fixture').first().waitFor();
    await parse.getByRole('button').first().click();
    const details = parse.getByTestId('run-todo-details');
    await details.getByText('All fixtures parse').waitFor();
    assert.equal(await details.getByTestId('run-todo-diagnostics').getAttribute('href'), `/v2/projects/${project}/steps/task-1?run=${runId}&tab=work`);
    const evidence = details.getByTestId('run-todo-evidence').getByRole('link', { name: 'Evidence summary (1,234 characters)' });
    assert.equal(await evidence.getAttribute('href'), `/projects/${project}/tasks/task-1/todo/todo-parse?evidenceId=ev-1`);
    await keepScreenshots(page, 'run-panel', 'todos');
  });
});

describe('the run panel in Russian', () => {
  it('names the activity, the changed files, the timeline and the plan in the interface language', async () => {
    const russian = await signInAsNewUser(server, service, { path: '/projects', viewport: { width: 1280, height: 900 }, locale: 'ru-RU' });
    try {
      const panel = await openTaskRunSteps(russian.page, server.origin, thread);
      await panel.getByTestId('run-activity-heading').getByText('Ход выполнения').waitFor({ timeout: 20_000 });
      await panel.getByTestId('run-activity-earlier').getByText('Ранее (99+)').waitFor();
      await panel.getByTestId('run-todo-list').getByText('Выполнено 1 из 2').waitFor();
      await panel.getByTestId('run-timeline-open').getByText('Временная шкала и отладка').waitFor();
      await panel.getByTestId('run-changes-open').click();
      await russian.page.getByTestId('run-changes').getByText('Сохранено при завершении запуска').waitFor();
      await keepScreenshots(russian.page, 'run-panel', 'russian');
    } finally {
      await russian.browser.close();
    }
  });
});
