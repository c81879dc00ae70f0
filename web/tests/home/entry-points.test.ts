import { describe, expect, it } from 'vitest'
import { pickUpEntries } from '../../app/utils/home/pick-up'
import { renewThreadPageKey, threadPageKey } from '../../app/utils/research/thread-page-keys'
import { draftsOf, firstOpenDraft, withTaskEvent } from '../../app/utils/research/drafts'
import { activityCountsLine, activityReason } from '../../app/utils/home/activity'
import { translateEnglish as t } from '../../i18n/translate'
import { defaultPaceOf } from '../../app/utils/research/threadPace'

describe('pick-up entries', () => {
  it('lists threads and projects by time as text, newest first, skipping what is not a record', () => {
    const entries = pickUpEntries(
      [{ id: 't1', title: ' ', lastUpdated: '2026-12-20T10:00:00Z' }, 'junk', { id: 't2', title: 'Idea', lastUpdated: '2026-12-22T09:00:00Z' }],
      [{ id: 'p1', name: 'Alpha', updatedAt: '2026-12-21T00:00:00Z' }, { id: 'p2', name: 'Beta', createdAt: '2026-12-23T00:00:00Z' }, null],
      'Untitled thread',
    )
    expect(entries.map(entry => [entry.title, entry.to])).toEqual([
      ['Beta', '/projects/p2/dashboard'], ['Idea', '/threads/t2'], ['Alpha', '/projects/p1/dashboard'], ['Untitled thread', '/threads/t1'],
    ])
  })
})

describe('thread page keys', () => {
  const route = (id: string, sessionId: string) => ({ params: { id, sessionId } })

  it('keeps the new page with its thread and gives the next new thread a page of its own', () => {
    const first = threadPageKey(route('p1', 'new'))
    expect(first).toMatch(/^thread:p1:new#\d+$/)
    renewThreadPageKey('p1', 's1')
    expect(threadPageKey(route('p1', 's1'))).toBe(first)
    const second = threadPageKey(route('p1', 'new'))
    expect(second).not.toBe(first)
    expect(threadPageKey(route('p1', 's9'))).toBe('thread:p1:s9')
  })
})

describe('default pace', () => {
  it.each([
    [[{ key: 'RESEARCH_ACTION_MODE', value: 'act' }], 'act'],
    [[{ key: 'RESEARCH_ACTION_MODE', value: 'faster' }], 'planning'],
    [[], 'planning'],
  ])('%j starts a thread in %s', (configs, pace) => expect(defaultPaceOf(configs)).toBe(pace))
})

describe('home activity', () => {
  it.each([
    [{ state: 'incomplete' }, 'Stopped incomplete: its work is kept and can be continued.'],
    [{ state: 'done' }, 'Done, with open gaps to review.'],
    [{ state: 'waiting', waitingReason: 'shell_approval' }, 'Asks to run a command.'],
    [{ state: 'waiting', waitingReason: 'content_review' }, 'Asks about flagged content from outside.'],
    [{ state: 'waiting', waitingReason: 'decision' }, 'Waiting for your decision.'],
  ])('%j reads "%s"', (item, reason) => expect(activityReason(item, t)).toBe(reason))

  it('counts what needs the user, what runs and what ended', () => {
    expect(activityCountsLine([{ group: 'needs-you' }, { group: 'running' }, { group: 'running' }], t)).toBe('1 need you · 2 running')
    expect(activityCountsLine([{ group: 'ended' }], t)).toBe('0 need you · 0 running · 1 ended today')
  })
})

describe('drafts of a thread', () => {
  const drafts = draftsOf([
    { id: 'b', title: 'B', originSessionId: 's1', createdAt: '2026-12-02' },
    { id: 'a', title: 'A', originSessionId: 's1', createdAt: '2026-12-01', status: 'done' },
    { id: 'm', title: 'M', originSessionId: 's1', milestoneId: 'ms' },
    { id: 'x', title: 'X', originSessionId: 's2' },
    'junk',
  ], 's1')

  it('keeps the thread\'s tasks without milestone, oldest first', () => {
    expect(drafts.map(draft => draft.id)).toEqual(['a', 'b'])
    expect(firstOpenDraft(drafts)?.id).toBe('b')
  })

  it.each([
    ['task:created', { task: { id: 'c', title: 'C', originSessionId: 's1', createdAt: '2026-12-03' } }, ['a', 'b', 'c']],
    ['task:updated', { task: { id: 'b', title: 'B', originSessionId: 's1', milestoneId: 'ms' } }, ['a']],
    ['task:created', { task: { id: 'y', originSessionId: 's2' } }, ['a', 'b']],
    ['task:deleted', { task: { id: 'a' } }, ['b']],
  ])('%s %j leaves %j', (type, data, ids) => {
    expect(withTaskEvent(drafts, type, data, 's1').map(draft => draft.id)).toEqual(ids)
  })
})
