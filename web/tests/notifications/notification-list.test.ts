import { describe, expect, it } from 'vitest'
import {
  notificationViewPath, parseNotification, researchToolCallNotice, serviceNotice, unreadBadge,
  withLoadedNotifications, withNewNotification, withNotificationRead, withProfilesCleared, type ServiceNotification,
} from '../../app/utils/notification-centre'

const local = { id: 'local', name: 'Local service' }
const team = { id: 'team', name: 'Team' }

function entry(id: string, over: Partial<ServiceNotification> = {}): ServiceNotification {
  return { id, type: 'info', title: id, message: '', createdAt: '2026-01-01T10:00:00.000Z', readAt: null, data: {}, serviceProfileId: 'local', serviceProfileName: 'Local service', ...over }
}

describe('the alert of a notification', () => {
  it.each([
    ['an escalation asks for a decision', { type: 'escalation' }, 'decisions'],
    ['an error ends', { type: 'error' }, 'ended'],
    ['an ended run ends', { type: 'info', data: { kind: 'run_ended' } }, 'ended'],
    ['a task budget', { type: 'info', data: { kind: 'task_execution_budget' } }, 'budget'],
    ['an automatic research budget', { type: 'info', data: { kind: 'research_auto_budget' } }, 'budget'],
    ['anything else raises none', { type: 'info', data: { kind: 'other' } }, null],
  ])('%s', (_case, over, category) => {
    expect(serviceNotice({ title: 'T', message: 'M', data: {}, ...over } as ServiceNotification)?.category ?? null).toBe(category)
  })

  it('falls back to "Quorbital" for an empty title and names the ids it concerns', () => {
    expect(serviceNotice({ type: 'error', title: '', message: '', data: { runId: 'r1', roadmapRunId: '', sessionId: 's1', taskId: 7 } })).toEqual({
      category: 'ended', title: 'Quorbital', body: '', about: ['r1', 's1'],
    })
  })

  it.each([
    [{ sessionId: 's1', sessionTitle: '  Login flow ' }, { category: 'decisions', title: 'Login flow', body: 'Waiting.', about: ['s1'] }],
    [{ sessionTitle: '   ' }, { category: 'decisions', title: 'A thread', body: 'Waiting.', about: [] }],
  ])('of a tool call waiting in %o', (data, notice) => {
    expect(researchToolCallNotice(data, { aThread: 'A thread', waiting: 'Waiting.' })).toEqual(notice)
  })
})

describe('the list and its unread count', () => {
  it('ignores records without a text id', () => {
    expect([parseNotification({ id: 5 }, local), parseNotification({ title: 'x' }, local), parseNotification(null, local)]).toEqual([null, null, null])
    expect(parseNotification({ id: 'n1', title: '<b>x</b>', readAt: '' }, team)).toEqual({
      id: 'n1', type: '', title: '<b>x</b>', message: '', createdAt: '', readAt: null, data: {}, serviceProfileId: 'team', serviceProfileName: 'Team',
    })
  })

  it('shows a pushed notification once after the next load, counted once', () => {
    const pushed = withNewNotification({ entries: [], unreadCount: 0 }, entry('n1'))
    expect(pushed.added).toBe(true)
    expect(withNewNotification(pushed.list, entry('n1')).added).toBe(false)
    const loaded = withLoadedNotifications(pushed.list, [{ profileId: 'local', entries: [entry('n1'), entry('n0', { createdAt: '2025-12-31T10:00:00.000Z' })], unreadCount: 2 }])
    expect(loaded.entries.map(item => item.id)).toEqual(['n1', 'n0'])
    expect(loaded.unreadCount).toBe(2)
  })

  it('keeps the same id of two services apart', () => {
    const first = withNewNotification({ entries: [], unreadCount: 0 }, entry('n1')).list
    expect(withNewNotification(first, entry('n1', { serviceProfileId: 'team' })).added).toBe(true)
  })

  it('sorts the loaded entries newest first and adds the kept unread ones to the services\' counts', () => {
    const before = { entries: [entry('old', { createdAt: '2026-01-01T08:00:00.000Z' }), entry('kept-read', { readAt: 'x', createdAt: '2026-01-01T09:00:00.000Z' })], unreadCount: 1 }
    const after = withLoadedNotifications(before, [
      { profileId: 'local', entries: [entry('a', { createdAt: '2026-01-01T12:00:00.000Z' })], unreadCount: 3 },
      { profileId: 'team', entries: [entry('b', { serviceProfileId: 'team', createdAt: '2026-01-01T11:00:00.000Z' })], unreadCount: 1 },
    ])
    expect(after.entries.map(item => item.id)).toEqual(['a', 'b', 'kept-read', 'old'])
    expect(after.unreadCount).toBe(5)
  })

  it('marks only unread entries and never counts below 0', () => {
    const list = { entries: [entry('n1'), entry('n2', { readAt: 'earlier' })], unreadCount: 0 }
    const read = withNotificationRead(list, 'local:n1', 'now')
    expect(read.entries[0]!.readAt).toBe('now')
    expect(read.unreadCount).toBe(0)
    expect(withNotificationRead(list, 'local:n2', 'now')).toBe(list)
    expect(withNotificationRead({ ...list, unreadCount: 2 }, 'local:n1', 'now').unreadCount).toBe(1)
  })

  it('after a clear that failed on one service keeps only that service\'s entries and counts them again', () => {
    const list = { entries: [entry('a'), entry('b', { serviceProfileId: 'team' }), entry('c', { serviceProfileId: 'team', readAt: 'x' })], unreadCount: 9 }
    expect(withProfilesCleared(list, ['local'])).toEqual({ entries: [list.entries[1], list.entries[2]], unreadCount: 1 })
    expect(withProfilesCleared(list, ['local', 'team'])).toEqual({ entries: [], unreadCount: 0 })
  })

  it.each([[0, ''], [1, '1'], [99, '99'], [100, '99+'], [150, '99+']])('shows %i unread as "%s"', (count, badge) => {
    expect(unreadBadge(count)).toBe(badge)
  })

  it('counts 150 pushed unread notifications as "99+"', () => {
    let list = { entries: [] as ServiceNotification[], unreadCount: 0 }
    for (let index = 0; index < 150; index += 1) list = withNewNotification(list, entry(`n${index}`)).list
    expect(unreadBadge(list.unreadCount)).toBe('99+')
  })
})

describe('the view the native notifier compares against', () => {
  it.each([
    ['/v2/projects/p1/plan?tab=1', null, '/v2/projects/p1/plan?tab=1'],
    ['/v2/projects/p1/plan', 'thread-7', '/v2/projects/p1/plan#thread=thread-7'],
    ['/projects/p1/threads/thread-7', 'thread-7', '/projects/p1/threads/thread-7'],
  ])('of %s with the drawer showing %s is %s', (path, thread, view) => {
    expect(notificationViewPath(path, thread)).toBe(view)
  })
})
