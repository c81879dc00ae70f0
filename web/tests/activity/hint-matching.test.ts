import { describe, expect, it } from 'vitest'
import {
  backgroundActivityKey, hintMatches, parseBackgroundHint, type BackgroundActivityContext, type BackgroundHint,
} from '../../app/utils/activity/background-context'

const profile = 'profile-a'
const thread: BackgroundActivityContext = { profileId: profile, teamId: 'team-a', projectId: 'p1', kind: 'research', sessionId: 's1' }
const taskRun: BackgroundActivityContext = { profileId: profile, teamId: 'team-a', projectId: 'p1', kind: 'task-execution', targetType: 'task', targetId: 't1' }
const roadmap: BackgroundActivityContext = { profileId: profile, teamId: null, projectId: 'p1', kind: 'roadmap', runId: 'r1', targetType: 'specification', targetId: 'spec-1' }

describe('hint matching', () => {
  it.each<[string, BackgroundActivityContext, BackgroundHint, boolean]>([
    ['a hint naming only the profile', thread, { profileId: profile }, true],
    ['another profile', thread, { profileId: 'profile-b' }, false],
    ['the same team', thread, { profileId: profile, teamId: 'team-a' }, true],
    ['another team of the same profile', thread, { profileId: profile, teamId: 'team-b' }, false],
    ['a stream without a team, for an entry of a team', thread, { profileId: profile, teamId: null }, false],
    ['a stream without a team, for an entry without one', roadmap, { profileId: profile, teamId: null }, true],
    ['another project', thread, { profileId: profile, projectId: 'p2' }, false],
    ['the same session', thread, { profileId: profile, projectId: 'p1', sessionId: 's1' }, true],
    ['another session', thread, { profileId: profile, sessionId: 's2' }, false],
    ['a session, for an entry without one', taskRun, { profileId: profile, sessionId: 's9' }, true],
    ['another run', roadmap, { profileId: profile, runId: 'r2' }, false],
    ['a run, for an entry without one', thread, { profileId: profile, runId: 'r2' }, true],
    ['another target type', roadmap, { profileId: profile, targetType: 'task' }, false],
    ['another target', roadmap, { profileId: profile, targetId: 'spec-2' }, false],
    ['the task a task entry follows', taskRun, { profileId: profile, taskId: 't1' }, true],
    ['another task, for a task entry', taskRun, { profileId: profile, taskId: 't2' }, false],
    ['a task, for an entry whose target is no task', roadmap, { profileId: profile, taskId: 't2' }, true],
  ])('%s', (_case, context, hint, matches) => {
    expect(hintMatches(context, hint)).toBe(matches)
  })

  it('reads a native hint, treating empty texts as absent and keeping a null team', () => {
    expect(parseBackgroundHint({ profileId: profile, teamId: null, eventId: '7', eventType: 'task:updated', projectId: '', sessionId: null, taskId: 't1' }))
      .toEqual({ profileId: profile, teamId: null, eventId: '7', eventType: 'task:updated', taskId: 't1' })
  })

  it.each([['no payload', null], ['a list', [profile]], ['no profile', { projectId: 'p1' }], ['an empty profile', { profileId: '' }]])(
    'ignores a hint with %s', (_case, payload) => {
      expect(parseBackgroundHint(payload)).toBeNull()
    },
  )
})

describe('entry keys', () => {
  it('are the JSON list of the fields in order, absent and empty ones as null', () => {
    expect(backgroundActivityKey({ profileId: profile, teamId: '', projectId: 'p1', kind: 'roadmap', targetType: 'task', targetId: 't1' }))
      .toBe('["profile-a",null,"p1","roadmap",null,null,"task","t1"]')
  })

  it('tell contexts apart whose texts would run together', () => {
    const a = backgroundActivityKey({ profileId: 'a', projectId: 'b:c', kind: 'research', sessionId: 'd' })
    const b = backgroundActivityKey({ profileId: 'a', projectId: 'b', kind: 'research', sessionId: 'c:d' })
    expect(a).not.toBe(b)
  })
})
