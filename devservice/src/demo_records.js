import { demoIds } from './store/seed.js';
import { seedDemoThreadRun } from './demo_thread_run.js';

// What a first look with `scripts/run --demo-service` shows: a roadmap run waiting for a command
// approval on Home, the thread whose agent asks for it, and a thread with a change set to review.
// Seeded through the test controls, so the records are the ones the tests script.
const approvalThread = 'demo-approval-thread';
const changeSetThread = 'demo-change-set-thread';

export async function seedDemoRecords(routes, { workspaceDir }) {
  const control = (name, body) => {
    const route = routes.find((candidate) => candidate.method === 'POST' && candidate.path === `/__fixture/${name}`);
    return route.handler({ body });
  };
  const project = demoIds.personalProject;
  const changes = [
    {
      id: 'demo-spec', ref: 'spec', operation: 'add', target: { kind: 'specification' }, path: '/',
      after: { title: 'Checkout', description: 'Paying for an order in one step.' }, reason: 'The shop has no way to pay yet.',
    },
    {
      id: 'demo-milestone', ref: 'beta', operation: 'add', target: { kind: 'milestone' }, path: '/',
      after: { title: 'Card payments', specificationId: 'ref:spec' }, reason: 'The first payment method people ask for.',
    },
    {
      id: 'demo-task', operation: 'add', target: { kind: 'task' }, path: '/',
      after: { title: 'Show the card form', milestoneId: 'ref:beta' }, reason: 'Where the payment starts.',
    },
  ];
  await control('seed', {
    threads: [
      { id: approvalThread, projectId: project, ownerId: demoIds.user, title: 'Run the tests of the checkout', messages: [] },
      {
        id: changeSetThread, projectId: project, ownerId: demoIds.user, title: 'Plan the checkout',
        messages: [
          { id: 'demo-question', role: 'user', content: 'Plan a checkout for the shop.' },
          {
            id: 'demo-proposal', role: 'assistant', content: 'Here is a plan for the checkout: a target, its first phase and a step.',
            attachments: [{ kind: 'research-change-set', changeSetId: 'demo-changes', changes, summary: { added: 3, updated: 0, removed: 0 } }],
          },
        ],
      },
    ],
  });
  await control('tool-call', {
    sessionId: approvalThread,
    name: 'approveShellCommand',
    args: {
      command: 'npm test', cwd: `${workspaceDir}/personal-demo-project`,
      reasons: ['runs the project\'s scripts'], rememberPatterns: ['npm test*'],
    },
    outcome: { approved: true, applied: true },
  });
  await control('runs', {
    roadmaps: [{
      id: 'demo-run', projectId: project, name: 'Ship the checkout', state: 'waiting', status: 'running',
      waitingReason: 'shell_approval', originSessionId: approvalThread, taskCount: 3, currentTaskTitle: 'Run the tests',
    }],
  });
  await seedDemoThreadRun(control);
}
