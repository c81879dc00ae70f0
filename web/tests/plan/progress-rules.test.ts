import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import {
  activeRunLine, agentActivityItems, archiveSentence, archiveSize, endedRunLine, lastVisitKey, parseLastVisit, progressGroups,
  progressSummary, runPlanPath, runShare, sinceLastVisitSections, type ProgressRun,
} from '../../app/utils/progress-rules'

const t = translateEnglish
const run = (id: string, fields: Partial<ProgressRun>): ProgressRun => ({ id, name: id, ...fields })

describe('groups of runs', () => {
  const runs = [
    run('blocked', { status: 'blocked', state: 'waiting' }),
    run('paused', { status: 'paused', state: 'waiting', waitingReason: 'paused' }),
    run('going', { status: 'running', state: 'running' }),
    run('later', { status: 'queued', state: 'queued' }),
    run('old', { status: 'completed', state: 'done', completedAt: '2026-01-01' }),
    run('new', { status: 'cancelled', state: 'cancelled', updatedAt: '2026-03-01' }),
  ]

  it('puts each run where it belongs, ended ones newest first', () => {
    const groups = progressGroups(runs)
    expect(Object.fromEntries(Object.entries(groups).map(([key, list]) => [key, list.map(entry => entry.id)]))).toEqual({
      needsYou: ['blocked'], running: ['paused', 'going'], queued: ['later'], ended: ['new', 'old'],
    })
  })

  it.each([
    [runs, '1 needs you · 2 running · 1 queued'],
    [[...runs, run('b2', { status: 'blocked', state: 'waiting' })], '2 need you · 2 running · 1 queued'],
    [runs.slice(4), 'Nothing running'],
  ])('summary %#: %s', (list, line) => {
    expect(progressSummary(progressGroups(list), t)).toBe(line)
  })
})

describe('lines of rows', () => {
  it.each([
    [{ state: 'waiting', waitingReason: 'paused', currentPosition: 1, taskCount: 4 }, 'Paused at step 2 of 4'],
    [{ state: 'waiting', currentPosition: 0, taskCount: 2, currentTaskTitle: 'Login' }, 'Waiting for your decision at step 1 of 2: Login'],
    [{ state: 'queued', taskCount: 1 }, '1 step, not started'],
    [{ state: 'queued', taskCount: 3 }, '3 steps, not started'],
    [{ state: 'queued', taskCount: 0 }, 'Waiting for steps'],
    [{ state: 'running', currentPosition: 7, taskCount: 5 }, 'Step 5 of 5'],
    [{ state: 'running', currentPosition: 2, taskCount: 5, currentTaskTitle: 'Tests' }, 'Step 3 of 5 · Tests'],
  ] as Array<[Partial<ProgressRun>, string]>)('active %j reads %s', (fields, line) => {
    expect(activeRunLine(run('r', fields), t)).toBe(line)
  })

  it.each([
    [{ state: 'cancelled', currentPosition: 1, taskCount: 3 }, 'Stopped at step 2 of 3'],
    [{ state: 'incomplete', currentPosition: 2, taskCount: 3 }, 'Ended incomplete at step 3 of 3'],
    [{ state: 'done', incompleteCount: 2, taskCount: 5 }, 'Done · 2 of 5 steps incomplete'],
    [{ state: 'done', taskCount: 1 }, 'Done · 1 step'],
    [{ state: 'done', taskCount: 6 }, 'Done · 6 steps'],
  ] as Array<[Partial<ProgressRun>, string]>)('ended %j reads %s', (fields, line) => {
    expect(endedRunLine(run('r', fields), t)).toBe(line)
  })

  it.each([[7, 5, 1], [2, 5, 0.4], [3, 0, 0]])('position %i of %i fills %f', (currentPosition, taskCount, share) => {
    expect(runShare(run('r', { currentPosition, taskCount }))).toBe(share)
  })

  it.each([
    [{ targetType: 'task', targetId: 't/1' }, '/v2/projects/p/plan?item=task%3At%2F1'],
    [{ targetType: 'milestone', targetId: 'm' }, '/v2/projects/p/plan?item=milestone%3Am'],
    [{ targetType: 'specification', targetId: 's' }, '/v2/projects/p/plan?target=s'],
    [{}, '/v2/projects/p/plan'],
  ] as Array<[Partial<ProgressRun>, string]>)('%j opens %s in Plan', (fields, path) => {
    expect(runPlanPath('p', run('r', fields))).toBe(path)
  })
})

describe('archives', () => {
  it.each([
    ['Archived', 2, 1, 'Archived 2 roadmaps and 1 task run.'],
    ['Restored', 1, 0, 'Restored 1 roadmap and 0 task runs.'],
  ] as const)('%s %i and %i', (verb, roadmaps, taskRuns, sentence) => {
    expect(archiveSentence(verb, { roadmaps, taskRuns })).toBe(sentence)
  })

  it.each([[10, '1 KB'], [2560, '3 KB'], [1024 * 1024, '1.0 MB'], [5_400_000, '5.1 MB']])('%i bytes read %s', (bytes, text) => {
    expect(archiveSize(bytes)).toBe(text)
  })
})

describe('agent activity', () => {
  it('merges suggestions and entries newest first with their targets', () => {
    const items = agentActivityItems('p', [{ id: 'i1', title: 'Idea', status: 'pending', generatedAt: '2026-01-02' }], [
      { kind: 'review', id: 'a', title: 'Reviewed', createdAt: '2026-01-03', taskId: 't', runId: 'r' },
      { kind: 'wake', id: 'b', title: 'Woke', createdAt: '2026-01-01', threadId: 'th' },
    ], t)
    expect(items.map(item => [item.id, item.icon, item.detail, item.to, item.threadId])).toEqual([
      ['review:a', 'i-lucide-clipboard-check', '', '/v2/projects/p/steps/t?run=r', null],
      ['insight:i1', 'i-lucide-sparkles', 'Suggestion in Ideas', '/v2/projects/p/ideas', null],
      ['wake:b', 'i-lucide-bell', '', null, 'th'],
    ])
  })
})

describe('since the last visit', () => {
  it('keys the record by service, user and project', () => {
    expect(lastVisitKey(' https://svc.example/ ', 'u:1', 'p/1')).toBe('quorbital:last-visit:v1:https%3A%2F%2Fsvc.example%3Au%3A1:p%2F1')
  })

  it.each([['2026-01-01T10:00:00Z', '2026-01-01T10:00:00Z'], ['yesterday', null], [null, null]])('stored %s is %s', (value, kept) => {
    expect(parseLastVisit(value)).toBe(kept)
  })

  const since = '2026-01-01T00:00:00Z'
  const note = (id: string, createdAt: string, updatedAt = createdAt) => ({ id, title: id, createdAt, updatedAt })
  it('collapses four new notes into one link and lists up to three items', () => {
    const sections = sinceLastVisitSections({
      projectId: 'p', since,
      decisions: [{ question: 'Which database?' }],
      runs: [{ id: 'r', name: 'Search', status: 'running', currentTaskTitle: 'Index' }, { id: 'e', name: 'Old', status: 'completed' }],
      notes: ['a', 'b', 'c', 'd'].map(id => note(id, '2026-01-02T00:00:00Z')).concat(note('old', '2025-12-01T00:00:00Z')),
      insights: [{ id: 'i', title: 'Try caching', status: 'pending', generatedAt: '2026-01-03T00:00:00Z' }, { id: 'x', title: 'Old', status: 'pending', generatedAt: '2025-01-01T00:00:00Z' }],
    })
    expect(sections).toEqual([
      { key: 'needs-you', links: [{ label: 'Which database?', to: '/v2/projects/p/progress' }] },
      { key: 'running', links: [{ label: 'Search: Index', to: '/v2/projects/p/progress' }] },
      { key: 'notes', links: [{ label: '4 new notes', to: '/v2/projects/p/ideas' }] },
      { key: 'suggestions', links: [{ label: 'Try caching', to: '/v2/projects/p/ideas/i' }] },
    ])
  })

  it('lists changed notes after new ones and leaves empty sections out', () => {
    const sections = sinceLastVisitSections({
      projectId: 'p', since, decisions: [], runs: [], insights: [],
      notes: [note('changed', '2025-12-01T00:00:00Z', '2026-01-05T00:00:00Z'), note('new', '2026-01-02T00:00:00Z')],
    })
    expect(sections).toEqual([{ key: 'notes', links: [{ label: 'new', to: '/v2/projects/p/notes/new' }, { label: 'changed', to: '/v2/projects/p/notes/changed' }] }])
  })
})
