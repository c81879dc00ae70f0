import { describe, expect, it } from 'vitest'
import { sessionNavigationOf, sessionNavigationPath } from '../../app/utils/activity/session-navigation'

const tap = (sessionNavigation: unknown, actionId = 'tap') => ({ actionId, notification: { extra: { sessionNavigation } } })

describe('notification taps', () => {
  it.each<[string, ReturnType<typeof tap>, string | null]>([
    ['a thread of a project', tap({ profileId: 'p', sessionId: 's1', projectId: 'proj' }), '/projects/proj/threads/s1'],
    ['a thread without a project', tap({ profileId: 'p', sessionId: 's1' }), '/threads/s1'],
    ['a thread whose project is null', tap({ profileId: 'p', sessionId: 's1', projectId: null }), '/threads/s1'],
    ['ids that need encoding, each as one segment', tap({ profileId: 'p', sessionId: 'a/b?c', projectId: '../x y' }), '/projects/..%2Fx%20y/threads/a%2Fb%3Fc'],
    ['an action other than tap', tap({ profileId: 'p', sessionId: 's1' }, 'dismiss'), null],
    ['a list', tap([{ profileId: 'p', sessionId: 's1' }]), null],
    ['a numeric session id', tap({ profileId: 'p', sessionId: 7 }), null],
    ['no profile id', tap({ sessionId: 's1' }), null],
    ['a numeric project id', tap({ profileId: 'p', sessionId: 's1', projectId: 3 }), null],
    ['no navigation', tap(undefined), null],
  ])('%s', (_case, action, path) => {
    const navigation = sessionNavigationOf(action)
    expect(navigation && sessionNavigationPath(navigation)).toBe(path)
  })

  it('ignores a notification without extras', () => {
    expect(sessionNavigationOf({ actionId: 'tap', notification: {} })).toBeNull()
  })
})
