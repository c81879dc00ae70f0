import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// A thread's work log in Chromium: the agent's text between groups of tool calls with readable
// titles, the places a group changed, a running call on its own, and input and output without the
// secrets an agent put into them.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const user = 'user-demo';

let browser;
let page;

const call = (type, toolCallId, toolName, metadata = {}) => ({ type, metadata: { toolCallId, toolName, ...metadata } });

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  await service.fixture('seed', {
    threads: [{
      id: 'thread-work',
      projectId: project,
      ownerId: user,
      title: 'Deploying',
      messages: [{ id: 'ask', role: 'user', content: 'Deploy it', timestamp: '2026-01-01T09:00:00.000Z' }],
      researchEvents: [
        { type: 'run.started', metadata: {} },
        { type: 'agent.text', metadata: { text: 'Looking at the **build**.' } },
        call('tool_call.completed', 'c1', 'shell_execute', {
          arguments: { command: 'deploy --token s3cr3t-value --env prod | tee log' },
          output: 'deployed; admin password=hunter2 kept',
        }),
        call('tool_call.completed', 'c2', 'file_read', { arguments: { filename: 'src/app.ts', start_line: 10 }, output: 'export {}' }),
        call('tool_call.completed', 'c3', 'knowledge_store', { arguments: { title: 'Cache' }, output: 'Saved' }),
        call('tool_call.started', 'c4', 'file_edit', { arguments: { filename: 'src/app.ts' } }),
      ],
    }, {
      id: 'thread-long-work', projectId: project, ownerId: user, title: 'Long work', messages: [], researchEvents: longLog,
    }],
  });
});

const longLog = Array.from({ length: 200 }, (_, index) => (index % 2
  ? call('tool_call.completed', `long-${index}`, 'file_read', { arguments: { filename: `src/file-${index}.ts` }, output: 'ok' })
  : { type: 'agent.text', metadata: { text: `Step ${index}` } }));

after(async () => {
  await browser?.close();
});

describe('the work log of a thread', () => {
  it('groups the calls under readable titles, links the places changed and hides secrets in input and output', async () => {
    await page.goto(`${server.origin}/projects/${project}/threads/thread-work`);
    const log = page.getByTestId('work-log').first();
    await log.waitFor();
    await assert.doesNotReject(log.getByText('Looking at the').waitFor());

    const groups = log.getByTestId('work-call-group');
    assert.equal(await groups.count(), 2);
    const summary = groups.first().getByTestId('work-group-summary');
    assert.equal((await summary.textContent()).trim(),
      '3 tool calls · Ran shell command — passed · Read src/app.ts (from line 10) · and 1 more');
    assert.equal(await groups.nth(1).getAttribute('data-status'), 'running');
    assert.equal((await groups.nth(1).getByTestId('work-call-title').textContent()).trim(), 'Updated src/app.ts');

    const places = log.getByTestId('work-places');
    assert.equal((await places.textContent()).trim(), '1 note added · Ideas');
    assert.match(await places.getByRole('link').getAttribute('href'), new RegExp(`/projects/${project}/ideas`));

    // The summary's tooltip names every call on a line of its own, pointed at or focused.
    await summary.hover();
    const tooltip = page.locator('[data-slot=content] [data-slot=text]');
    await tooltip.waitFor();
    assert.deepEqual((await tooltip.innerText()).split('\n').map(line => line.trim()).filter(Boolean),
      ['Ran shell command — passed', 'Read src/app.ts (from line 10)', 'Knowledge Store']);
    await page.mouse.move(0, 0);
    await tooltip.waitFor({ state: 'hidden' });

    // The calls are drawn only once the group is opened, by keyboard.
    assert.equal(await groups.first().getByTestId('work-call').count(), 0);
    await summary.focus();
    await tooltip.waitFor();
    await page.keyboard.press('Enter');
    const shell = groups.first().getByTestId('work-call').first();
    await shell.waitFor();
    assert.equal(await shell.getByTestId('work-call-detail').count(), 0);
    await shell.getByRole('button').first().click();
    const input = await shell.getByTestId('work-call-input').textContent();
    const output = await shell.getByTestId('work-call-output').textContent();
    assert.match(input, /deploy \[redacted\] --env prod \| tee log/);
    assert.match(output, /deployed; admin \[redacted\] kept/);
    const shown = await page.locator('body').textContent();
    assert.ok(!shown.includes('s3cr3t-value') && !shown.includes('hunter2'), 'no secret is on the page');

    await keepScreenshots(page, 'work-log', 'open-group');
  });

  it('draws only the groups in view of a long log and reaches its end by scrolling', async () => {
    await page.goto(`${server.origin}/projects/${project}/threads/thread-long-work`);
    const rows = page.getByTestId('work-log-rows');
    await rows.waitFor();
    const drawn = await rows.getByTestId('work-call-group').count();
    assert.ok(drawn > 0 && drawn < 60, `only the groups in view are drawn (${drawn} of 100)`);
    await rows.evaluate((element) => { element.scrollTop = element.scrollHeight; });
    await rows.getByText('Read src/file-199.ts').waitFor();
  });
});
