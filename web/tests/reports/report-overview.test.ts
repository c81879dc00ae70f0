import { describe, expect, it } from 'vitest'
import { executionLabel, highestPressure, latestErrors, longestExecutions, topTasks } from '../../app/utils/report-overview'

describe('the reports overview', () => {
  it('ranks five tasks by tokens without the unassigned key', () => {
    const perTask = { unassigned: { totalTokens: 999 }, a: { totalTokens: 1 }, b: { totalTokens: 5 }, c: { totalTokens: 3 }, d: { totalTokens: 4 }, e: { totalTokens: 2 }, f: { totalTokens: 6 } }
    expect(topTasks(perTask).map(task => task.taskId)).toEqual(['f', 'b', 'd', 'c', 'e'])
  })

  it.each([
    [{ id: '1', taskId: 't', action: 'plan' }, 't · plan'], [{ id: '1', taskId: 't', agentType: 'coder' }, 't · coder'], [{ id: '1', taskId: 't' }, 't'],
    [{ id: '1', agentType: 'coder' }, 'coder'], [{ id: '1' }, 'Agent execution'],
  ])('labels %j as %s', (entry, label) => {
    expect(executionLabel(entry)).toBe(label)
  })

  it('keeps only timed executions, longest first', () => {
    const entries = [{ id: 'a', executionTimeMs: 5 }, { id: 'b', executionTimeMs: null }, { id: 'c', executionTimeMs: 9 }]
    expect(longestExecutions(entries).map(entry => entry.id)).toEqual(['c', 'a'])
  })

  it('lists at most eight failures with an error text, newest first, named by their source', () => {
    const agents = Array.from({ length: 6 }, (_, index) => ({ id: `a${index}`, action: index ? 'plan' : null, createdAt: `2026-12-0${index + 1}T00:00:00Z`, error: index === 5 ? '' : 'broke' }))
    const tools = Array.from({ length: 5 }, (_, index) => ({ id: `t${index}`, toolName: index ? 'read_file' : null, createdAt: `2026-12-1${index}T00:00:00Z`, error: 'failed' }))
    const lines = latestErrors(agents, tools)
    expect(lines).toHaveLength(8)
    expect(lines[0]!.id).toBe('t4')
    expect(lines.find(line => line.id === 't0')?.source).toBe('Tool')
    expect(lines.some(line => line.id === 'a5')).toBe(false)
  })

  it('ranks context-window measurements by ratio', () => {
    expect(highestPressure([{ callId: 'a', usageRatio: 0.2 }, { callId: 'b', usageRatio: 0.9 }, { callId: 'c' }]).map(item => item.callId)).toEqual(['b', 'a'])
  })
})
