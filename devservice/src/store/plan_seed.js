import { addMilestone, addSpecification, addTask, planOf } from './plans.js';
import { addAgentActivity, addInsight, recordsOf } from './plan_records.js';
import { seedDemoExecutions } from './task_executions.js';

// The demo project's plan: an open target with three phases and an archived one, a phase of no
// target, drafts from a conversation, steps in every status, a run of the open target and one of a
// phase, tries with checks, suggestions, what the agent did on its own and an archive of old runs.

const statusCycle = ['done', 'done', 'in_progress', 'review', 'todo', 'todo', 'backlog'];

const at = (base, minutes) => new Date(base + minutes * 60_000).toISOString();

function addSteps(plan, projectId, milestoneId, titles, base, offset) {
  return titles.map((title, index) => addTask(plan, {
    projectId, milestoneId, title, status: statusCycle[(offset + index) % statusCycle.length],
  }, at(base, offset + index)));
}

const runThread = 'thread-demo-search-run';

// What a try did, as its stored events: a sentence of the agent and one finished tool call.
function workLogOf(runId, timestamp) {
  const executionId = `${runId}-exec`;
  return [
    { sequence: 1, eventType: 'agent.output', metadata: { executionId, text: 'Ranking titles before bodies in the search index.' }, timestamp },
    { sequence: 2, eventType: 'agent.tool_call', metadata: { executionId, toolCallId: 'call-1', name: 'shell_execute', status: 'completed', arguments: { command: 'npm test -- search' }, outputTail: '12 passed' }, timestamp },
  ];
}

function seedRuns(state, project, ids, base) {
  state.threads.set(runThread, {
    id: runThread, projectId: project.id, teamId: project.teamId ?? null, ownerId: project.ownerId, title: 'Search that finds',
    metadata: {}, createdAt: at(base, 100), lastUpdated: at(base, 120),
  });
  state.messages.set(runThread, []);
  const run = (id, fields) => state.roadmapRuns.set(id, {
    id, projectId: project.id, teamId: project.teamId, ownerId: project.ownerId, events: [], needsReview: false,
    createdAt: at(base, 100), updatedAt: at(base, 120), incompleteCount: 0, ...fields,
  });
  run('roadmap-demo-search', {
    name: 'Search that finds', status: 'running', state: 'running', step: 'running', pace: 'act', originSessionId: runThread,
    targetType: 'specification', targetId: ids.search, specificationId: ids.search,
    taskCount: 12, currentPosition: 4, currentTaskId: ids.current.id, currentTaskTitle: ids.current.title,
  });
  run('roadmap-demo-phase', {
    name: 'Import phase', status: 'blocked', state: 'waiting', waitingReason: 'decision', pace: 'planning',
    targetType: 'milestone', targetId: ids.loosePhase, taskCount: 3, currentPosition: 1, currentTaskTitle: 'Map the old fields',
  });
  run('roadmap-demo-ended', {
    name: 'First sketch', status: 'completed', state: 'done', targetType: 'specification', targetId: ids.search,
    specificationId: ids.search, taskCount: 2, currentPosition: 2, createdAt: at(base, 10), completedAt: at(base, 60),
  });
  const tries = [
    { id: 'taskrun-demo-1', state: 'done', status: 'completed', step: 'completed', createdAt: at(base, 30), verdict: 'failed', failed: true },
    { id: 'taskrun-demo-2', state: 'running', status: 'running', step: 'running', createdAt: at(base, 110), verdict: null, failed: false },
  ];
  for (const entry of tries) {
    state.taskRuns.set(entry.id, {
      id: entry.id, projectId: project.id, teamId: project.teamId, roadmapTaskId: ids.current.id, taskTitle: ids.current.title,
      roadmapRunId: 'roadmap-demo-search', sessionId: runThread, state: entry.state, status: entry.status, step: entry.step, needsReview: false,
      createdAt: entry.createdAt, remediationAttempts: entry.failed ? 0 : 1, events: workLogOf(entry.id, entry.createdAt),
      todos: [
        { id: 'todo-1', title: 'Read the index code', status: 'done', skills: ['code-review@2'] },
        { id: 'todo-2', title: 'Rank by title first', status: entry.failed ? 'done' : 'in_progress', skills: ['write-tests'] },
      ],
      validationReport: {
        verdict: entry.verdict,
        findings: entry.failed ? ['Titles with accents are not found.'] : [],
        checks: [
          { id: 'tests.search', status: entry.failed ? 'failed' : 'passed', summary: 'Search tests pass', assessorExplanation: entry.failed ? 'Two of twelve tests failed: accented titles.' : '' },
          { id: 'ranking.titles', status: 'passed', summary: 'Titles rank before bodies' },
          { id: 'run.status', status: 'passed', summary: 'The run ended cleanly' },
        ],
      },
    });
  }
}

export function seedDemoPlan(state, project, now) {
  const plan = planOf(state, project.id);
  const base = Date.parse(now) - 3 * 24 * 60 * 60_000;
  const projectId = project.id;
  const search = addSpecification(plan, {
    projectId, kind: 'feature', title: 'Search that finds', status: 'active',
    description: 'People find any note by a word of its title or text.',
    content: { objectives: ['A word of a title finds its note', 'Results appear within a second'] },
  }, at(base, 0));
  const archived = addSpecification(plan, {
    projectId, kind: 'feature', title: 'Old export', status: 'archived', description: 'Replaced by the new export.', content: { objectives: [] },
  }, at(base, 1));
  const phases = [
    ['Index', ['Choose the index format', 'Index titles', 'Index note texts', 'Rebuild the index on start', 'Measure index size', 'Index tags']],
    ['Query', ['Split the query into words', 'Rank by title first', 'Highlight matches', 'Handle accents', 'Search as you type', 'Show no-result help', 'Search by tag', 'Sort results by date']],
    ['Polish', ['Keyboard shortcut for search', 'Remember recent searches', 'Empty state text', 'Search in Russian', 'Search inside attachments', 'Document the search words']],
  ];
  let offset = 0;
  const steps = [];
  phases.forEach(([title, titles], index) => {
    const milestone = addMilestone(plan, { projectId, specificationId: search.id, title, order: index + 1 }, at(base, 2 + index));
    steps.push(...addSteps(plan, projectId, milestone.id, titles, base, offset));
    offset += titles.length;
  });
  const exportPhase = addMilestone(plan, { projectId, specificationId: archived.id, title: 'CSV files', order: 1 }, at(base, 5));
  addSteps(plan, projectId, exportPhase.id, ['Write CSV rows', 'Quote separators'], base, offset);
  offset += 2;
  const loosePhase = addMilestone(plan, { projectId, specificationId: null, title: 'Import from the old tool', order: 1 }, at(base, 6));
  addSteps(plan, projectId, loosePhase.id, ['Map the old fields', 'Import attachments', 'Report skipped notes'], base, offset);
  offset += 3;
  addSteps(plan, projectId, null, ['Update the README', 'Tidy the settings page'], base, offset);
  offset += 2;
  for (const title of ['Try a fuzzy match', 'Ask users about filters', 'Look at search logs']) {
    addTask(plan, { projectId, title, status: 'todo', originSessionId: 'thread-demo-ideas' }, at(base, offset));
    offset += 1;
  }
  const current = steps.find((step) => step.title === 'Rank by title first');
  current.status = 'in_progress';
  seedRuns(state, project, { search: search.id, loosePhase: loosePhase.id, current }, base);
  seedDemoExecutions(state, project, { ...current, originSessionId: runThread }, Date.parse(now));
  const records = recordsOf(state, projectId);
  addInsight(records, { projectId, kind: 'search', title: 'Index note titles separately', status: 'pending', summary: 'Titles decide most searches.', description: 'Titles decide most searches.\nA separate index keeps them fast.', sourceStage: 'planning' }, at(base, 200));
  addInsight(records, { projectId, kind: 'notes', title: 'Check the ferry notes', status: 'pending', summary: 'One note waits to be checked.', description: 'A note about ferry timetables is marked to be checked.', sourceStage: 'note_check' }, at(base, 210));
  addInsight(records, { projectId, title: 'Cache the last query', status: 'resolved' }, at(base, 150));
  addAgentActivity(records, { projectId, kind: 'review', title: 'Reviewed the first try', detail: 'Two checks failed', targetName: current.title, taskId: current.id, runId: 'taskrun-demo-1' }, at(base, 70));
  addAgentActivity(records, { projectId, kind: 'decision', title: 'Chose to rank titles first', detail: 'From the index phase', targetName: 'Search that finds' }, at(base, 90));
  addAgentActivity(records, { projectId, kind: 'wake', title: 'Woke to continue the search run', detail: 'After the pause ended' }, at(base, 105));
  records.archives.push({ name: 'runs-demo-1.tar.gz', createdAt: at(base, 5), sizeBytes: 2_400_000, roadmaps: [], taskRuns: [] });
}
