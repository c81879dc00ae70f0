import { demoIds } from './store/seed.js';

// A first look at a thread's canvas: the thread "Build the checkout" started a roadmap run of
// three tasks; the first one's task run is at work, the other two wait and can still be moved.
const thread = 'demo-canvas-thread';

export async function seedDemoThreadRun(control) {
  const project = demoIds.personalProject;
  const titles = ['Build the card form', 'Validate card numbers', 'Send the receipt'];
  const tasks = [];
  for (const title of titles) tasks.push((await control('task', { projectId: project, title, status: 'todo' })).body.task);
  await control('task', { projectId: project, title: 'Refund an order', status: 'todo' });
  await control('seed', {
    threads: [{
      id: thread, projectId: project, ownerId: demoIds.user, title: 'Build the checkout',
      messages: [
        { id: 'demo-canvas-ask', role: 'user', content: 'Build the checkout, one step after another.' },
        { id: 'demo-canvas-answer', role: 'assistant', content: 'I started a run of the three checkout steps; it is working on the card form.' },
      ],
    }],
  });
  const [card] = tasks;
  await control('runs', {
    taskRuns: [{
      id: 'demo-canvas-task-run', projectId: project, taskId: card.id, sessionId: thread, status: 'running', state: 'running',
      taskTitle: card.title,
      todos: [
        { id: 'demo-todo-1', title: 'Lay out the card form', status: 'completed' },
        { id: 'demo-todo-2', title: 'Submit the card to the payment provider', status: 'in_progress' },
      ],
      budget: { limits: { costUsd: 2, modelCalls: 40 }, spent: { costUsd: 0.4, modelCalls: 12 } },
    }],
    roadmaps: [{
      id: 'demo-canvas-run', projectId: project, name: 'Build the checkout', originSessionId: thread, status: 'running', state: 'running',
      targetType: 'list', targetId: null, taskCount: tasks.length, currentPosition: 0, currentTaskTitle: card.title,
      taskScope: tasks.map((task, index) => ({ taskId: task.id, title: task.title, childRunId: index === 0 ? 'demo-canvas-task-run' : null })),
      budgetView: { limits: { costUsd: 10, activeMinutes: 120 }, spent: { costUsd: 0.4, activeMinutes: 18 } },
    }],
  });
}
