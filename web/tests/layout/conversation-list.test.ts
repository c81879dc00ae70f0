import { describe, expect, it } from 'vitest'
import {
  applyMessageEvent, conversationAge, conversationCount, conversationGroups, targetRunsOf, visibleGroups,
  type ConversationSessionInput,
} from '../../app/utils/conversation-list'
import type { ActivitySnapshot } from '../../app/utils/activity/activity-snapshot'

const minute = 60_000
const now = Date.parse('2026-12-27T12:00:00Z')
const at = (minutesAgo: number) => new Date(now - minutesAgo * minute).toISOString()

function snapshot(roadmaps: unknown[]): ActivitySnapshot {
  return { generatedAt: at(0), projects: [{ projectId: 'p1', projectName: 'P', roadmaps, taskRuns: [] }] }
}

const nine: ConversationSessionInput[] = Array.from({ length: 9 }, (_, index) => ({
  id: `s${index + 1}`, title: `Conversation ${index + 1}`, lastUpdated: at(index * 10),
}))

describe('the rail\'s conversation list', () => {
  it('shows two targets and six brainstorms of nine conversations until all are shown', () => {
    const runs = targetRunsOf(snapshot([
      { id: 'r1', originSessionId: 's9', state: 'running', updatedAt: at(1) },
      { id: 'r2', originSessionId: 's5', state: 'done', updatedAt: at(2) },
    ]), 'p1')
    const groups = conversationGroups(nine, runs)
    const recent = visibleGroups(groups, false)
    expect(recent.targets.map(row => row.id)).toEqual(['s5', 's9'])
    expect(recent.brainstorms.map(row => row.id)).toEqual(['s1', 's2', 's3', 's4', 's6', 's7'])
    expect(conversationCount(groups)).toBe(9)
    expect(conversationCount(visibleGroups(groups, true))).toBe(9)
  })

  it('leaves out sessions that a task execution made', () => {
    const groups = conversationGroups([
      { id: 'a', metadata: { source: 'task-execution' } },
      { id: 'b', metadata: { source: 'composer' } },
    ], new Map())
    expect(groups.brainstorms.map(row => row.id)).toEqual(['b'])
  })

  it.each([
    ['waiting for a review', { state: 'waiting', waitingReason: 'review' }, true],
    ['paused', { state: 'waiting', waitingReason: 'paused' }, false],
    ['running', { state: 'running' }, false],
  ])('a target whose newest run is %s needs the user: %s', (_name, run, needsUser) => {
    const runs = targetRunsOf(snapshot([
      { id: 'old', originSessionId: 's1', state: 'waiting', waitingReason: 'question', updatedAt: at(50) },
      { id: 'new', originSessionId: 's1', updatedAt: at(5), ...run },
    ]), 'p1')
    expect(conversationGroups(nine.slice(0, 1), runs).targets[0]!.needsUser).toBe(needsUser)
  })

  it('takes targets only from the project\'s own entry of the snapshot', () => {
    expect(targetRunsOf(snapshot([{ originSessionId: 's1', updatedAt: at(1) }]), 'other').size).toBe(0)
    expect(targetRunsOf(null, 'p1').size).toBe(0)
  })

  it.each([
    [0.5, 'layout.conversations.ageNow', 0],
    [59, 'layout.conversations.ageMinutes', 59],
    [90, 'layout.conversations.ageHours', 2],
    [23 * 60 + 20, 'layout.conversations.ageHours', 23],
    [36 * 60, 'layout.conversations.ageDays', 2],
    [-5, 'layout.conversations.ageNow', 0],
  ])('reads an age of %s minutes as %s %i', (minutesAgo, key, count) => {
    expect(conversationAge(now - minutesAgo * minute, now)).toEqual({ key, count })
  })

  it('moves a conversation up on a newer message, and ignores older, incomplete and deleting events', () => {
    const sessions = nine.slice(0, 3).map(session => ({ ...session }))
    expect(applyMessageEvent(sessions, { sessionId: 's3', timestamp: at(-1) })).toBe('moved')
    expect(sessions.map(session => session.id)).toEqual(['s3', 's1', 's2'])
    expect(applyMessageEvent(sessions, { sessionId: 's2', timestamp: at(60) })).toBe('ignored')
    expect(applyMessageEvent(sessions, { sessionId: 's2' })).toBe('ignored')
    expect(applyMessageEvent(sessions, { timestamp: at(0) })).toBe('ignored')
    expect(applyMessageEvent(sessions, { sessionId: 's2', timestamp: at(-5), operation: 'delete' })).toBe('ignored')
    expect(sessions.map(session => session.id)).toEqual(['s3', 's1', 's2'])
    expect(applyMessageEvent(sessions, { sessionId: 'elsewhere', timestamp: at(0) })).toBe('unknown-session')
  })
})
