// A task run reached as a user reaches it: on the page of the thread whose roadmap run holds the
// task, in the canvas's Run view, by opening the task's run.

// Seeds a thread of `ownerId` and a running roadmap started from it whose one task `taskId`
// (titled `title`) has the run `runId`. The run itself is seeded by the caller.
export async function seedThreadWithTaskRun(service, { projectId, threadId, taskId, runId, title, ownerId = 'user-demo' }) {
  await service.fixture('seed', {
    threads: [{
      id: threadId, projectId, ownerId, title: `Thread ${threadId}`,
      messages: [{ id: `${threadId}-m1`, role: 'user', content: `Please do this: ${title}.`, timestamp: '2026-03-01T09:59:00.000Z' }],
    }],
  });
  await service.fixture('runs', {
    roadmaps: [{
      id: `rm-${threadId}`, projectId, name: title, originSessionId: threadId, createdAt: '2026-03-01T09:59:30.000Z',
      status: 'running', state: 'running', currentTaskTitle: title, taskCount: 1, currentPosition: 0,
      taskScope: [{ taskId, title, childRunId: runId }],
    }],
  });
}

// Opens the thread's page and waits until the canvas lists the task whose run can be opened;
// answers that task's "Open the run of …" button.
export async function openThreadCanvas(page, origin, { projectId, threadId, title }) {
  await page.goto(`${origin}/projects/${encodeURIComponent(projectId)}/threads/${encodeURIComponent(threadId)}`);
  const button = page.getByTestId('thread-run-task').filter({ hasText: title }).getByRole('button').first();
  await button.waitFor({ timeout: 30_000 });
  return button;
}

// The thread page with the task's run opened on its Steps tab, where the run panel shows.
export async function openTaskRunSteps(page, origin, thread) {
  const button = await openThreadCanvas(page, origin, thread);
  await button.click();
  const panel = page.getByTestId('thread-task-run-steps').getByTestId('task-execution-panel');
  await panel.waitFor({ timeout: 20_000 });
  return panel;
}
