import { projectJobs, storeJobs } from './jobs.js';

// The demo project's last day of agent work: a run that planned, did a to-do, checked it three
// times, fixed it and reported, a piece of work waiting on the user, and a reply and a wake-up in
// one thread.
export function seedDemoJobs(state, projectId, now) {
  const at = (minutesAgo) => new Date(now - minutesAgo * 60_000).toISOString();
  const ended = (started, finished) => ({ startedAt: at(started), finishedAt: at(finished), updatedAt: at(finished) });
  const todo = { id: 'todo-search', kind: 'todo' };
  const contract = { todoId: 'todo-search', title: 'Search notes by title', doneWhen: 'A word finds its note', evidence: [{ id: 'e1', condition: 'a passing search test' }], scope: ['src/search/'] };
  const jobs = [
    { id: 'job_run_demo', kind: 'run', state: 'running', title: 'Quick search', intent: { id: 'intent-search' }, startedAt: at(180), updatedAt: at(2), now: 'Waiting for a naming answer', cost: { calls: 2, costUsd: 0.12 } },
    { id: 'job-plan', parentId: 'job_run_demo', kind: 'plan', state: 'done', actor: { model: 'demo-large' }, ...ended(179, 170), cost: { calls: 3, promptTokens: 9000, completionTokens: 1200, costUsd: 0.21 } },
    { id: 'job-do', parentId: 'job_run_demo', kind: 'do', state: 'done', title: 'Search notes by title', intent: todo, input: contract, actor: { model: 'demo-large' }, ...ended(169, 120), cost: { calls: 14, costUsd: 0.94 } },
    ...[1, 2, 3].map((n) => ({
      id: `job-check-${n}`, parentId: 'job_run_demo', kind: 'check', state: 'done', outcome: n < 3 ? 'failed' : 'done', title: 'Search notes by title',
      intent: todo, input: contract, actor: { model: 'demo-small' }, ...ended(120 - n * 10, 115 - n * 10),
      output: n < 3 ? { error: 'The search test still fails.' } : {}, cost: { calls: 2, costUsd: 0.05 },
    })),
    { id: 'job-fix', parentId: 'job_run_demo', kind: 'remediate', state: 'done', title: 'the failing search test', actor: { model: 'demo-large' }, ...ended(95, 80), cost: { calls: 5, costUsd: 0.3 } },
    { id: 'job-do-2', parentId: 'job_run_demo', kind: 'do', state: 'running', title: 'Rank the results', intent: { id: 'todo-rank', kind: 'todo' }, input: { todoId: 'todo-rank', doneWhen: 'Exact titles come first' }, actor: { model: 'demo-large' }, startedAt: at(60), updatedAt: at(2) },
    { id: 'job-ask', parentId: 'job-do-2', kind: 'review', state: 'waiting', title: 'Ranking name', startedAt: at(10), updatedAt: at(3), output: { waiting: { text: 'Call it “best match” or “relevance”?', code: 'question' } } },
    { id: 'job-report', parentId: 'job_run_demo', kind: 'report', state: 'done', ...ended(70, 69), output: {
      steps: [{ title: 'Search notes by title', result: 'done' }, { title: 'Rank the results', result: 'partial', reason: 'waits for a name' }],
      files: [{ path: 'src/search/index.ts' }, { path: 'src/search/index.test.ts', action: 'added' }],
      lessons: [{ title: 'Tests first', reason: 'Two checks failed on the same case.', suggestions: ['write the failing case before the fix'] }],
      openQuestions: ['Should the search include archived notes?'],
    } },
    { id: 'job-reply', kind: 'turn', state: 'done', sessionId: 'thread-demo-work', input: { message: 'Why did the check fail twice?' }, actor: { model: 'demo-large' }, ...ended(65, 64) },
    { id: 'job-wake', kind: 'orchestrate', state: 'done', sessionId: 'thread-demo-work', input: { message: '[Roadmap event: blocked] A step waits for a name.' }, actor: { model: 'demo-large' }, ...ended(9, 8) },
  ];
  const reads = Array.from({ length: 8 }, (_, index) => ({
    id: `demo-read-${index}`, callId: `demo-read-${index}`, at: at(168 - index * 2), kind: 'call', name: 'file_read', status: 'completed',
    arguments: JSON.stringify({ path: './src/search/index.ts' }), result: 'export function search(notes, word) { … }',
  }));
  storeJobs(projectJobs(state, projectId), jobs, {
    'job-do': [
      { id: 'demo-t1', at: at(169), kind: 'text', text: 'Looking at how notes are **stored** before writing the search.' },
      ...reads.slice(0, 4),
      { id: 'demo-write', callId: 'demo-write', at: at(160), kind: 'call', name: 'file_write', status: 'completed', arguments: JSON.stringify({ path: 'src/search/index.ts' }) },
      ...reads.slice(4),
      { id: 'demo-shell', callId: 'demo-shell', at: at(140), kind: 'call', name: 'shell_execute', status: 'completed', arguments: JSON.stringify({ command: 'npm test -- search' }), result: '1 passing' },
      { id: 'demo-cmd', at: at(130), kind: 'command', verb: 'steer', by: 'user', text: 'Match whole words only' },
      { id: 'demo-result', at: at(121), kind: 'text', text: '{"status": "completed", "summary": "Titles are searched word by word.", "attemptedWork": ["indexed titles", "added a test"]} {"status": "partial", "summary": "Ranking is left for later.", "gaps": "ranking"}' },
    ],
    'job-do-2': [{ id: 'demo-rank', at: at(59), kind: 'text', text: '{"files": ["src/search/rank.ts"], "plan": "exact, prefix, then contains"}' }],
  });
  // The run's question, answered on the run or found from the work under it.
  state.liveVoice.decisions.set('decision-demo-naming', {
    id: 'decision-demo-naming', projectId, source: 'run', runId: 'demo', question: 'Call it “best match” or “relevance”?',
    cause: 'The ranking needs a name people see.', targetName: 'Quick search',
    options: [{ id: 'best-match', label: 'Best match', recommended: true }, { id: 'relevance', label: 'Relevance' }],
  });
}
