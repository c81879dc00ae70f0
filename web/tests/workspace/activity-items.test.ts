import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import { activityGroup, activityItems, projectActivityCounts } from '../../app/utils/activity/activity-items'
import { parseActivitySnapshot } from '../../app/utils/activity/activity-snapshot'
import { executionContinuesAt, executionStateColor, executionStateLabel, type RunStateSummary } from '../../app/utils/activity/execution-state'
import { paceLabel, paceOptions } from '../../app/utils/activity/pace'
import { matchesProjectSearch, sortProjects } from '../../app/utils/activity/project-list'
import { relativeTime } from '../../app/utils/activity/relative-time'

const t = translateEnglish

describe('run states', () => {
  const cases: Array<[run: RunStateSummary, label: string, color: string, group: string]> = [
    [{ state: 'queued' }, 'Waiting to start', 'neutral', 'running'],
    [{ state: 'running', pauseRequested: true, step: 'editing' }, 'Pausing…', 'primary', 'running'],
    [{ state: 'running', step: 'writing_tests' }, 'Running · writing tests', 'primary', 'running'],
    [{ state: 'running', step: 'ready' }, 'Running', 'primary', 'running'],
    [{ state: 'waiting', waitingReason: 'paused' }, 'Paused', 'warning', 'running'],
    [{ state: 'waiting', waitingReason: 'decision' }, 'Needs you', 'warning', 'needs-you'],
    [{ state: 'done', needsReview: true }, 'Done · review gaps', 'warning', 'ended'],
    [{ state: 'done' }, 'Done', 'success', 'ended'],
    [{ state: 'incomplete' }, 'Incomplete', 'warning', 'needs-you'],
    [{ state: 'cancelled' }, 'Cancelled', 'neutral', 'ended'],
    [{ state: 'odd', step: 'cleaning_up' }, 'cleaning up', 'neutral', 'ended'],
    [{}, 'Unknown', 'neutral', 'ended'],
  ]
  for (const [run, label, color, group] of cases) {
    it(`${JSON.stringify(run)} reads "${label}"`, () => {
      expect(executionStateLabel(run, t)).toBe(label)
      expect(executionStateColor(run)).toBe(color)
      expect(activityGroup(run)).toBe(group)
    })
  }

  it('says when a waiting run goes on by itself, only with a parsable deadline', () => {
    expect(executionContinuesAt({ state: 'waiting', waitingDeadlineAt: '2026-03-01T10:30:00Z' }, 'en-US', t)).toMatch(/^Continues by itself at Mar 1, 2026/)
    expect(executionContinuesAt({ state: 'waiting', waitingDeadlineAt: 'soon' }, 'en-US', t)).toBe('')
    expect(executionContinuesAt({ state: 'running', waitingDeadlineAt: '2026-03-01T10:30:00Z' }, 'en-US', t)).toBe('')
  })
})

describe('activity items', () => {
  const snapshot = parseActivitySnapshot({
    generatedAt: '2026-03-01T12:00:00Z',
    projects: [
      {
        projectId: 'p/1', projectName: 'Alpha',
        roadmaps: [
          { id: 'r1', name: 'Beyond the end', state: 'running', taskCount: 5, currentPosition: 9, currentTaskTitle: 'Ship', originSessionId: 's/../x', updatedAt: '2026-03-01T11:00:00Z' },
          { id: 'r2', name: 'Finished', state: 'done', taskCount: 4, incompleteCount: 1, targetType: 'milestone', targetId: 'm 1', completedAt: '2026-03-01T11:30:00Z' },
          { id: 'r3', name: 'No time', state: 'queued', taskCount: 2, targetType: 'specification', targetId: 'spec-1' },
        ],
        taskRuns: [{ runId: 'tr1', taskId: 't#1', taskTitle: 'Write tests', state: 'waiting', waitingReason: 'decision', waitingDeadlineAt: '2026-03-01T11:45:00Z' }],
      },
      { projectId: 'broken', roadmaps: 'no', taskRuns: [] },
    ],
  })

  const items = activityItems([{ profileId: 'prof', serviceName: 'Local', snapshot }], t)

  it('lists every roadmap and task run, newest first, with stable keys', () => {
    expect(items.map(item => [item.key, item.kind, item.group, item.sortAt])).toEqual([
      ['prof:run:tr1', 'task-run', 'needs-you', Date.parse('2026-03-01T11:45:00Z')],
      ['prof:roadmap:r2', 'roadmap', 'ended', Date.parse('2026-03-01T11:30:00Z')],
      ['prof:roadmap:r1', 'roadmap', 'running', Date.parse('2026-03-01T11:00:00Z')],
      ['prof:roadmap:r3', 'roadmap', 'running', 0],
    ])
  })

  it('describes each item and links it, every id as one encoded segment', () => {
    const byKey = Object.fromEntries(items.map(item => [item.key, item]))
    expect(byKey['prof:roadmap:r1']).toMatchObject({ detail: 'Task 5 of 5: Ship', path: '/projects/p%2F1/threads/s%2F..%2Fx', projectName: 'Alpha', serviceName: 'Local' })
    expect(byKey['prof:roadmap:r2']).toMatchObject({ detail: '4 tasks · 1 incomplete', path: '/v2/projects/p%2F1/plan?item=milestone%3Am%201' })
    expect(byKey['prof:roadmap:r3']).toMatchObject({ detail: 'Task 1 of 2', path: '/v2/projects/p%2F1/plan?target=spec-1' })
    expect(byKey['prof:run:tr1']).toMatchObject({ title: 'Write tests', detail: 'Task run', path: '/v2/projects/p%2F1/steps/t%231' })
  })

  it('merges the services, newest first across them', () => {
    const other = parseActivitySnapshot({
      generatedAt: 'x',
      projects: [{ projectId: 'q', roadmaps: [{ id: 'late', state: 'done', taskCount: 1, completedAt: '2026-03-02T00:00:00Z' }], taskRuns: [] }],
    })
    const merged = activityItems([{ profileId: 'a', serviceName: 'A', snapshot }, { profileId: 'b', serviceName: 'B', snapshot: other }], t)
    expect(merged[0]).toMatchObject({ key: 'b:roadmap:late', detail: '1 task' })
    expect(merged).toHaveLength(5)
  })

  it('counts a project\'s runs that need the user and that run', () => {
    expect(projectActivityCounts(snapshot, 'p/1')).toEqual({ needsYou: 1, running: 2 })
    expect(projectActivityCounts(snapshot, 'missing')).toEqual({ needsYou: 0, running: 0 })
  })
})

describe('relative time', () => {
  const now = Date.parse('2026-03-31T12:00:00Z')
  const ago = (ms: number) => new Date(now - ms).toISOString()
  const minute = 60_000
  const cases: Array<[time: string | null, text: string]> = [
    [null, ''],
    ['not a time', ''],
    [ago(20_000), 'just now'],
    [new Date(now + 5 * minute).toISOString(), 'just now'],
    [ago(59 * minute), '59 min ago'],
    [ago(90 * minute), '2 h ago'],
    [ago(36 * 60 * minute), '2 days ago'],
    [ago(24 * 60 * minute), 'yesterday'],
    [ago(30 * 24 * 60 * minute), 'Mar 1, 2026'],
  ]
  for (const [time, text] of cases) {
    it(`${time} reads "${text}"`, () => {
      expect(relativeTime(time, now, t, 'en-US')).toBe(text)
    })
  }
})

describe('paces and project lists', () => {
  it('offers the three paces and names only those', () => {
    expect(paceOptions(t).map(option => [option.value, option.label])).toEqual([['planning', 'Propose'], ['act', 'Step by step'], ['auto', 'Do it']])
    expect(paceLabel('auto', t)).toBe('Do it')
    expect(paceLabel('fast', t)).toBeUndefined()
  })

  it('sorts by name or newest and searches name, description and purpose', () => {
    const projects = [
      { name: 'beta', updatedAt: '2026-01-02', purpose: 'Ship the Widget' },
      { name: 'Alpha', createdAt: '2026-01-03' },
      { name: 'gamma', updatedAt: '2026-01-01', description: 'Old' },
    ]
    expect(sortProjects(projects, 'name').map(project => project.name)).toEqual(['Alpha', 'beta', 'gamma'])
    expect(sortProjects(projects, 'newest').map(project => project.name)).toEqual(['Alpha', 'beta', 'gamma'])
    expect(projects.filter(project => matchesProjectSearch(project, '  widget ')).map(project => project.name)).toEqual(['beta'])
    expect(projects.filter(project => matchesProjectSearch(project, '   '))).toHaveLength(3)
  })
})
