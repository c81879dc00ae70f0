import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { readSettings } from '../src/cli.js';
import { startDevservice } from './support/service_process.js';
import { signIn } from './support/sign_in.js';

describe('demo records', () => {
  let service;
  let token;
  before(async () => {
    service = await startDevservice({ args: ['--demo-records'] });
    token = await signIn(service);
  });
  after(() => service?.stop());

  const api = (path) => service.api('GET', path, { token });

  it('offer a waiting run, the approval its thread waits on, and a change set to review', async () => {
    const activity = (await api('/activity')).body;
    const runs = activity.projects.flatMap((project) => project.roadmaps);
    assert.deepEqual(runs.map((run) => [run.name ?? run.roadmapName, run.state, run.waitingReason]).filter(([name]) => name === 'Ship the checkout'),
      [['Ship the checkout', 'waiting', 'shell_approval']]);
    const calls = (await api('/chat/sessions/demo-approval-thread/research-tool-calls')).body.data;
    assert.deepEqual(calls.map((call) => [call.name, call.args.command]), [['approveShellCommand', 'npm test']]);
    const messages = (await api('/chat/sessions/demo-change-set-thread/messages')).body.messages;
    const changeSet = messages.flatMap((message) => message.attachments ?? []).find((attachment) => attachment.kind === 'research-change-set');
    assert.deepEqual(changeSet.changes.map((change) => change.id), ['demo-spec', 'demo-milestone', 'demo-task']);
  });

  it('offer a thread whose roadmap run works on the first of its three tasks, the others still movable', async () => {
    const { data } = (await api('/projects/project-demo-personal/roadmap-executions?originSessionId=demo-canvas-thread')).body;
    assert.deepEqual(data.map((run) => [run.name, run.status, run.taskScope.map((item) => [item.title, item.childRunId])]), [[
      'Build the checkout', 'running',
      [['Build the card form', 'demo-canvas-task-run'], ['Validate card numbers', null], ['Send the receipt', null]],
    ]]);
    const { run } = (await api('/task-executions/demo-canvas-task-run')).body;
    assert.deepEqual([run.status, run.sessionId, run.roadmapTaskId], ['running', 'demo-canvas-thread', data[0].taskScope[0].taskId]);
  });

  it('are refused by a build without the test controls', () => {
    assert.throws(() => readSettings(['--demo-records'], {}, { fixturesAvailable: false }), /Demo records are not available/);
    assert.equal(readSettings([], {}, { fixturesAvailable: true }).demoRecords, false);
  });
});
