import { describe, expect, it } from 'vitest'
import { mergeExecutionMessages, researchEventExecutionMessages, ResearchEventLines, researchExecutionMessage, workEntryOf, WorkMessageList } from '../../app/utils/research/work-log'
import { mergeResearchEvents } from '../../app/utils/research/research-events'
import type { ResearchEvent } from '../../app/utils/research/types'

// The execution lines of research events, made in one pass, are what merging their messages gives.
let sequence = 0
const event = (type: string, metadata: Record<string, unknown> = {}, fields: Partial<ResearchEvent> = {}): ResearchEvent => {
  sequence += 1
  return { id: `e${sequence}`, researchRunId: 'run-1', sequence, type, metadata, createdAt: new Date(sequence * 1000).toISOString(), ...fields }
}

const bareMessage = (entry: ResearchEvent) => ({ ...researchExecutionMessage(entry), content: '' })

describe('execution lines of research events', () => {
  const started = event('tool_call.started', { toolCallId: 'c1', toolName: 'createTask', arguments: { title: 'A' } })
  const completed = event('tool_call.completed', { toolCallId: 'c1', toolName: 'createTask', output: { title: 'A' } })
  const cases: Array<[string, ResearchEvent[]]> = [
    ['a call started then completed', [started, completed]],
    ['a call whose completion arrived first', [completed, started]],
    ['the same call id in two runs', [started, { ...completed, id: 'other', researchRunId: 'run-2' }]],
    ['a run that started and completed', [event('run.started'), event('agent.text', { text: 'Looking' }), event('run.completed')]],
    ['events without ids', [event('agent.text', { text: 'a' }, { id: undefined }), event('interaction.pending', {}, { id: undefined })]],
    ['three events of one call', [started, event('tool_call.running', { toolCallId: 'c1', progress: 1 }), completed]],
    ['equal sequences', [started, { ...completed, sequence: started.sequence }]],
  ]
  it.each(cases)('%s', (_, events) => {
    expect(researchEventExecutionMessages(events)).toEqual(mergeExecutionMessages(events.map(bareMessage)))
  })

  it('keeps events in order and sorts only when they are not', () => {
    const [a, b, c] = [event('agent.text', { text: 'a' }), event('agent.text', { text: 'b' }), event('agent.text', { text: 'c' })]
    expect(mergeResearchEvents([a, b], [c]).map(entry => entry.id)).toEqual([a.id, b.id, c.id])
    expect(mergeResearchEvents([c, a], [b]).map(entry => entry.id)).toEqual([a.id, b.id, c.id])
    expect(mergeResearchEvents([a, { ...b, id: a.id, sequence: c.sequence + 1 }], [c]).map(entry => entry.sequence)).toEqual([c.sequence, c.sequence + 1])
  })
  it('keeps the lines and entries of unchanged events when the history is read again, and makes new ones for changed keys', () => {
    const call = [event('tool_call.started', { toolCallId: 'k', toolName: 'file_read' }), event('tool_call.completed', { toolCallId: 'k', toolName: 'file_read', output: '[1,2]' })]
    const text = event('agent.text', { text: 'Reading' })
    const lines = new ResearchEventLines()
    const work = new WorkMessageList()
    const first = lines.update([text, ...call])
    const firstWork = work.update(first)
    const again = lines.update([text, ...call])
    expect(again[0]).toBe(first[0])
    expect(again[1]).toBe(first[1])
    expect(work.update(again)[0]).toBe(firstWork[0])
    const later = event('tool_call.failed', { toolCallId: 'k', toolName: 'file_read', error: 'gone' })
    const changed = lines.update([text, ...call, later])
    expect(changed[0]).toBe(first[0])
    expect(changed[1]).not.toBe(first[1])
    expect(changed[1]!.researchEvent!.type).toBe('tool_call.failed')
    const changedWork = work.update(changed)[0]!.work!
    expect(changedWork[0]).toBe(firstWork[0]!.work![0])
    expect(changedWork[1]).not.toBe(firstWork[0]!.work![1])
    expect(changedWork[1]).toEqual(workEntryOf(changed[1]!, 1))
  })
})
