import { describe, expect, it } from 'vitest'
import {
  activeJobPath, buildJobTree, editedContract, findJob, flattenJobs, jobCommandText, jobContract, jobPathTo,
  jobProblemText, jobReport, jobStatusLook, jobTimeText, jobTitle, jobWhyText, steerTarget, type Job,
} from '../../app/utils/jobs/job-helpers'

const job = (id: string, fields: Partial<Job> = {}): Job =>
  ({ id, kind: 'do', state: 'done', startedAt: '2026-03-01T10:00:00Z', ...fields })

describe('job tree', () => {
  const jobs = [
    job('run', { kind: 'run', state: 'running', cost: { calls: 1, costUsd: 0.5 } }),
    job('do', { parentId: 'run', state: 'running', startedAt: '2026-03-01T10:02:00Z', cost: { calls: 2, promptTokens: 10, completionTokens: 5, costUsd: 0.25 } }),
    job('plan', { parentId: 'run', kind: 'plan', startedAt: '2026-03-01T10:01:00Z' }),
    job('ask', { parentId: 'do', kind: 'check', state: 'waiting', cost: { promptTokens: 3 } }),
    job('lost', { parentId: 'gone', startedAt: '2026-03-01T09:00:00Z' }),
  ]

  it('makes a waiting grandchild the waiting point of its running parent and grandparent', () => {
    const roots = buildJobTree(jobs)
    expect(roots.map(node => node.id)).toEqual(['lost', 'run'])
    const run = roots[1]!
    expect(run.children.map(node => node.id)).toEqual(['plan', 'do'])
    expect([run.treeState, run.waitingOn]).toEqual(['waiting', 'ask'])
    expect([findJob(roots, 'do')!.treeState, findJob(roots, 'do')!.waitingOn]).toEqual(['waiting', 'ask'])
    expect(run.totalCost).toEqual({ calls: 3, promptTokens: 13, completionTokens: 5, costUsd: 0.75 })
  })

  it('keeps the state of ended jobs and lets running children make an active parent running', () => {
    const roots = buildJobTree([
      job('ended', { kind: 'run', state: 'done' }), job('child', { parentId: 'ended', state: 'waiting' }),
      job('queued', { kind: 'run', state: 'queued' }), job('busy', { parentId: 'queued', state: 'running' }),
    ])
    expect(roots.map(node => [node.id, node.treeState])).toEqual([['ended', 'done'], ['queued', 'running']])
  })

  it('finds paths and the active path, and where a message goes', () => {
    const roots = buildJobTree(jobs)
    expect(jobPathTo(roots, 'ask').map(node => node.id)).toEqual(['run', 'do', 'ask'])
    expect(jobPathTo(roots, 'nothing')).toEqual([])
    expect(activeJobPath(roots).map(node => node.id)).toEqual(['run', 'do', 'ask'])
    expect(steerTarget(jobPathTo(roots, 'ask'))?.id).toBe('do')
    expect(steerTarget(jobPathTo(roots, 'plan'))?.id).toBe('run')
  })

  it('flattens a tree as the service sends it', () => {
    const flat = flattenJobs([{ id: 'a', kind: 'run', state: 'done', children: [{ id: 'b', kind: 'do', state: 'done', children: [] }] }])
    expect(flat.map(entry => [entry.id, entry.parentId])).toEqual([['a', null], ['b', 'a']])
    expect(flat[0]).not.toHaveProperty('children')
  })
})

describe('job titles', () => {
  const runA = job('a', { kind: 'run', title: 'Ship it', intent: { id: 'i1' } })
  const runB = job('b', { kind: 'run', title: 'Ship it', intent: { id: 'i1' } })
  const checks = [job('c1', { kind: 'check', title: 'tests' }), job('c2', { kind: 'validate', title: 'tests' })]

  it.each([
    ['two runs of one intent', runB, [runA, runB], 'Ship it · try 2'],
    ['a single run', runA, [runA], 'Ship it'],
    ['a roadmap', job('r', { kind: 'roadmap', title: 'Q3' }), [], 'Q3'],
    ['a reply with a message', job('t', { kind: 'turn', input: { message: 'Why?' } }), [], 'Agent reply · to “Why?”'],
    ['a reply without a message', job('t', { kind: 'turn', input: { message: '  ' } }), [], 'Agent reply'],
    ['a wake-up for a waiting step', job('o', { kind: 'orchestrate', input: { message: '[Roadmap event: blocked] A step waits' } }), [], 'Agent woke up · a step is waiting'],
    ['a wake-up for a spent budget', job('o', { kind: 'orchestrate', input: { message: '[Roadmap event: budget_spent]' } }), [], 'Agent woke up · budget is spent'],
    ['a wake-up for another reason', job('o', { kind: 'orchestrate', input: { message: '[Roadmap event: other]' } }), [], 'Agent woke up'],
    ['a title starting with the word', job('p', { kind: 'plan', title: 'plan the rest' }), [], 'plan the rest'],
    ['a title after the word', job('f', { kind: 'remediate', title: 'the tests' }), [], 'Fix · the tests'],
    ['an empty title', job('p', { kind: 'web_research_round', title: '' }), [], 'Research round'],
    ['an unknown kind', job('x', { kind: 'compile', title: 'all' }), [], 'compile · all'],
    ['the second of equal texts', checks[1]!, checks, 'Check · tests'],
  ])('%s', (_name, subject, siblings, title) => {
    expect(jobTitle(subject, siblings.length ? siblings : [subject])).toBe(title)
  })

  it('counts siblings of one kind with the same text', () => {
    const plans = [job('p1', { kind: 'plan' }), job('p2', { kind: 'plan' })]
    expect(plans.map(entry => jobTitle(entry, plans))).toEqual(['Plan · 1', 'Plan · 2'])
  })
})

describe('job looks and texts', () => {
  it.each([
    ['running', undefined, 'i-lucide-loader-circle', 'info', 'Running'],
    ['waiting', undefined, 'i-lucide-triangle-alert', 'warning', 'Waiting'],
    ['queued', undefined, 'i-lucide-clock', 'neutral', 'Queued'],
    ['cancelled', undefined, 'i-lucide-circle-slash', 'neutral', 'Stopped'],
    ['incomplete', 'impossible', 'i-lucide-ban', 'warning', 'Can’t be done as written'],
    ['incomplete', undefined, 'i-lucide-circle-x', 'error', 'Incomplete'],
    ['done', 'failed', 'i-lucide-circle-x', 'error', 'Failed'],
    ['done', 'partial', 'i-lucide-circle-dashed', 'warning', 'Partly done'],
    ['done', undefined, 'i-lucide-circle-check', 'success', 'Done'],
  ])('looks %s with outcome %s', (treeState, outcome, icon, tone, label) => {
    expect(jobStatusLook({ treeState, outcome })).toEqual({ icon, tone, label })
  })

  const now = new Date(2026, 2, 1, 12, 0, 0).getTime()
  const local = (day: number, hours: number, minutes: number, seconds = 0) => new Date(2026, 2, day, hours, minutes, seconds).toISOString()
  it.each([
    ['just started', job('a', { state: 'running', startedAt: local(1, 11, 59, 30) }), 'just now'],
    ['running for minutes', job('a', { state: 'running', startedAt: local(1, 11, 15) }), '45 min'],
    ['running for hours', job('a', { state: 'waiting', startedAt: local(1, 9, 50) }), '2 h 10 min'],
    ['ended today', job('a', { finishedAt: local(1, 9, 5) }), '09:05'],
    ['ended another day, read from its update', job('a', { updatedAt: local(27, 18, 30) }), 'Mar 27 18:30'],
  ])('time text when %s', (_name, subject, expected) => {
    expect(jobTimeText(subject, now, 'en-GB').replace(/\u202f/g, ' ')).toBe(expected.replace('Mar 27', '27 Mar'))
  })

  it.each([
    ['a restart', job('a', { output: { continuedAfterRestart: true }, kind: 'turn' }), 'Continued after a restart.'],
    ['a reply', job('a', { kind: 'turn' }), 'The agent answered a message you sent in the conversation.'],
    ['a wake-up with words', job('a', { kind: 'orchestrate', input: { message: '[Roadmap event: blocked] Step 2 waits.\n\nMore.' } }), 'The roadmap woke the agent to decide what happens next: Step 2 waits.'],
    ['a bare wake-up', job('a', { kind: 'orchestrate', input: { message: '[Roadmap event: ended]' } }), 'The roadmap woke the agent to decide what happens next.'],
    ['other work', job('a'), undefined],
  ])('why text for %s', (_name, subject, expected) => {
    expect(jobWhyText(subject)).toBe(expected)
  })

  it.each([
    ['an error', job('a', { outcome: 'failed', output: { error: 'Disk full', reason: 'x' } }), 'Disk full'],
    ['an impossible reason', job('a', { outcome: 'impossible', output: { impossible: { reason: 'No such API' } } }), 'No such API'],
    ['a plain reason', job('a', { state: 'incomplete', output: { reason: 'Ran out of time' } }), 'Ran out of time'],
    ['the bare word failed', job('a', { outcome: 'failed', output: { reason: 'failed' } }), undefined],
    ['a job that did fine', job('a', { output: { error: 'ignored' } }), undefined],
  ])('problem text for %s', (_name, subject, expected) => {
    expect(jobProblemText(subject)).toBe(expected)
  })
})

describe('command lines', () => {
  it.each([
    [{ verb: 'pause', by: 'agent' }, '*The agent paused it.*'],
    [{ verb: 'resume', by: 'planner' }, '*The planner resumed it.*'],
    [{ verb: 'stop', by: 'me' }, '*You stopped it.*'],
    [{ verb: 'rerun' }, '*You ran it again.*'],
    [{ verb: 'accept' }, '*You accepted it.*'],
    [{ verb: 'answer' }, '*You answered it.*'],
    [{ verb: 'steer', text: 'Use the cache' }, '*You sent it a message: “Use the cache”.*'],
    [{ verb: 'revert', reason: 'wrong file' }, '*You undid its changes — wrong file.*'],
    [{ verb: 'edit' }, '*You changed what it must do.*'],
    [{ verb: 'budget' }, '*You gave it more budget.*'],
    [{ verb: 'replan', text: 'Skip docs' }, '*You asked to replan the rest: “Skip docs”.*'],
    [{ verb: 'replanned', by: 'planner' }, '*The planner rewrote the steps that were left.*'],
    [{ verb: 'replan_failed', by: 'planner' }, '*The planner could not replan the rest.*'],
    [{ verb: 'wiggle' }, '*You wiggle.*'],
    [{}, '*You sent a command.*'],
    [{ verb: 'stop', outcome: 'failed' }, '*You stopped it (not done: refused).*'],
    [{ verb: 'pause', outcome: 'failed', error: 'It already ended.' }, '*You paused it (not done: It already ended).*'],
  ])('%j', (entry, expected) => {
    expect(jobCommandText(entry)).toBe(expected)
  })
})

describe('contracts and reports', () => {
  const todo = job('d', {
    kind: 'do', intent: { id: 't', kind: 'todo' },
    input: { todoId: 't1', title: 'Add login', doneWhen: 'Tests pass', evidence: [{ id: 'e1', condition: 'unit tests' }, { id: 3 }], scope: ['src/', 4], version: 2 },
  })

  it('reads what a to-do job must do', () => {
    expect(jobContract(todo)).toEqual({ todoId: 't1', title: 'Add login', doneWhen: 'Tests pass', evidence: [{ id: 'e1', condition: 'unit tests' }], scope: ['src/'], version: 2 })
    expect(jobContract({ ...todo, input: { todoId: 't1', version: 1 } })).toEqual({ todoId: 't1' })
    expect(jobContract({ ...todo, kind: 'plan' })).toBeUndefined()
    expect(jobContract({ ...todo, intent: { kind: 'step' } })).toBeUndefined()
  })

  it('gives a new evidence line the id of its position and keeps known ones', () => {
    const contract = jobContract(todo)!
    expect(editedContract(contract, '  Tests pass ', 'unit tests\n\n  screenshot of login \n', 'src/\n docs/ \n')).toEqual({
      doneWhen: 'Tests pass',
      evidence: [{ id: 'e1', condition: 'unit tests' }, { id: 'e2', condition: 'screenshot of login' }],
      scope: ['src/', 'docs/'],
    })
  })

  it('says how many steps were done, with the partial ones and the open questions', () => {
    const report = jobReport(job('r', {
      kind: 'report',
      output: {
        steps: [{ title: 'A', result: 'done' }, { title: 'B', result: 'partial', reason: 'half' }, { title: 'C', result: 'not_started' }],
        files: [{ path: 'a.ts' }, { path: 'b.ts', action: 'added' }, { name: 'x' }],
        lessons: [{ title: 'Cache', reason: 'slow', suggestions: 'warm it' }, { title: 'no reason' }],
        openQuestions: ['B: finish it?', 'Ship on Friday?'],
      },
    }))!
    expect(report.headline).toBe('1 of 3 steps done; 1 partial')
    expect(report.notDone).toEqual([{ title: 'B', reason: 'half' }, { title: 'C', reason: 'not started' }])
    expect(report.files).toEqual([{ path: 'a.ts', action: 'changed' }, { path: 'b.ts', action: 'added' }])
    expect(report.lessons).toEqual([{ title: 'Cache', reason: 'slow', suggestions: ['warm it'] }])
    expect(report.openQuestions).toEqual(['Ship on Friday?'])
  })

  it.each([
    [{ total: 1, done: 1 }, '1 of 1 step done'],
    [{ total: 4 }, '0 of 4 steps done'],
    [{}, undefined],
  ])('headline without steps from %j', (output, headline) => {
    expect(jobReport(job('r', { kind: 'report', output }))?.headline).toBe(headline)
  })
})

describe('work place list', () => {
  const at = (minutes: number) => new Date(Date.parse('2026-03-01T10:00:00Z') + minutes * 60_000).toISOString()

  it('groups a reply and a wake-up of one thread at the place of its newest job', async () => {
    const { workMasterEntries } = await import('../../app/utils/jobs/work-master')
    const roots = buildJobTree([
      job('reply', { kind: 'turn', sessionId: 's1', startedAt: at(1), cost: { costUsd: 0.1 } }),
      job('run', { kind: 'run', startedAt: at(2) }),
      job('wake', { kind: 'orchestrate', sessionId: 's1', startedAt: at(3), state: 'running', cost: { costUsd: 0.2 } }),
      job('alone', { kind: 'turn', startedAt: at(0) }),
    ])
    const entries = workMasterEntries(roots)
    expect(entries.map(entry => (entry.kind === 'group' ? `group:${entry.group.jobs.map(node => node.id)}` : entry.node.id)))
      .toEqual(['group:reply,wake', 'run', 'alone'])
    const group = entries[0]!.kind === 'group' ? entries[0]!.group : undefined
    expect([group?.state, group?.newest.id, group?.costUsd.toFixed(2)]).toEqual(['running', 'wake', '0.30'])
  })

  it('makes three checks of one to-do one row headed by the newest', async () => {
    const { workTries } = await import('../../app/utils/jobs/work-master')
    const [run] = buildJobTree([
      job('run', { kind: 'run' }),
      ...[1, 2, 3].map(n => job(`check${n}`, { parentId: 'run', kind: 'check', title: 'login', intent: { id: 't1', kind: 'todo' }, startedAt: at(n) })),
      job('other', { parentId: 'run', kind: 'check', title: 'login', intent: { id: 't2', kind: 'todo' }, startedAt: at(5) }),
      job('turn', { parentId: 'run', kind: 'turn', startedAt: at(6) }),
    ])
    expect(workTries(run!.children).map(entry => [entry.head.id, entry.tries.length])).toEqual([['check3', 3], ['other', 1], ['turn', 1]])
  })

  it.each([
    ['all', '', ['run', 'do', 'ask']],
    ['needs', '', ['ask']],
    ['running', '', ['run', 'do']],
    ['problems', '', []],
    ['all', '  DO ', ['do']],
  ] as const)('filters %s named %j', async (state, name, expected) => {
    const { workFilter } = await import('../../app/utils/jobs/work-master')
    const jobs = [job('run', { kind: 'run', state: 'running', title: 'Ship' }), job('do', { state: 'running' }), job('ask', { kind: 'check', state: 'waiting' })]
    expect(jobs.filter(workFilter(name, state)).map(entry => entry.id)).toEqual(expected)
  })

  it('counts running and waiting jobs, roadmaps aside', async () => {
    const { workHeaderCounts } = await import('../../app/utils/jobs/work-master')
    expect(workHeaderCounts([job('a', { state: 'running' }), job('r', { kind: 'roadmap', state: 'running' }), job('w', { state: 'waiting' })])).toBe('1 running · 1 need you')
    expect(workHeaderCounts([])).toBe('0 running')
  })
})

describe('work line of a thread', () => {
  it.each([
    ['what waits under a run', [job('r', { kind: 'run', state: 'running', title: 'Ship', cost: { costUsd: 1.5 } }), job('d', { parentId: 'r', state: 'waiting', title: 'form' })], 'Ship › Do · form — waiting on you', '$1.50'],
    ['a running run with its now text', [job('r', { kind: 'run', state: 'running', title: 'Ship', now: 'Reading files' })], 'Ship — Reading files', ''],
    ['a running run without one', [job('r', { kind: 'run', state: 'running', title: 'Ship' })], 'Ship — running', ''],
    ['work under a roadmap, named alone', [job('m', { kind: 'roadmap', state: 'running', title: 'Q3' }), job('r', { parentId: 'm', kind: 'run', state: 'running', title: 'Ship' })], 'Ship — running', ''],
    ['the last ended run', [job('a', { kind: 'run', title: 'One' }), job('b', { kind: 'run', title: 'Two', outcome: 'failed', startedAt: '2026-03-01T11:00:00Z' })], 'Two — failed', ''],
  ])('%s', async (_name, jobs, text, cost) => {
    const { workLine } = await import('../../app/utils/jobs/work-line')
    expect(workLine(buildJobTree(jobs))).toMatchObject({ text, cost })
  })

  it('is absent without runs or roadmaps', async () => {
    const { workLine } = await import('../../app/utils/jobs/work-line')
    expect(workLine(buildJobTree([job('t', { kind: 'turn' })]))).toBeUndefined()
  })
})
