import { describe, expect, it } from 'vitest'
import { mergeById, researchEventMessages, shownConversation, taskRunEventMessage } from '../../app/utils/research/conversation-list'
import { workMessages } from '../../app/utils/research/work-log'
import type { ResearchEvent, ResearchMessage } from '../../app/utils/research/types'

const at = (second: number) => new Date(Date.UTC(2026, 0, 1, 9, 0, second)).toISOString()
const message = (id: string | undefined, second: number, content = id ?? '', role: ResearchMessage['role'] = 'user'): ResearchMessage =>
  ({ ...(id ? { id } : {}), role, content, timestamp: at(second) })

describe('merging the shown list', () => {
  it('lets later sources replace earlier ones by id and appends messages without id', () => {
    const merged = mergeById([message('a', 1, 'old'), message(undefined, 2, 'local')], [message('a', 1, 'new'), message('b', 3)])
    expect(merged.map(entry => entry.content)).toEqual(['new', 'b', 'local'])
  })

  it('sorts by time and merges tool calls of one run and call id into the first place', () => {
    const call = (sequence: number, second: number, status: string, label?: string) => ({
      id: `e${sequence}`, runId: 'run-1', sequence, type: 'agent.tool_call', createdAt: at(second),
      metadata: { name: 'read_file', toolCallId: 'call-1', status, ...(label ? { label } : {}) },
    })
    const shown = shownConversation([message('u1', 1), message('a1', 9, 'answer', 'assistant')], [],
      [call(2, 3, 'running', 'Reading'), call(5, 6, 'completed')])
    expect(shown.map(entry => entry.id)).toEqual(['u1', 'work:e5', 'a1'])
    const work = shown[1]!.work!
    expect(work).toHaveLength(1)
    expect(work[0]).toMatchObject({ kind: 'call', call: { id: 'e5', title: 'Used read file', status: 'completed', toolCallId: 'call-1', icon: 'i-lucide-wrench' } })
  })
})

describe('task-run events as messages', () => {
  it.each([
    [{ runId: 'r', sequence: 3, type: 'agent.output', createdAt: at(1), metadata: { text: 'Planning', role: 'planner' } },
      { id: 'r:3', content: 'Planning', taskExecutionEvent: { type: 'agent.output', output: { role: 'planner', todoId: null } } }],
    [{ id: 'x', runId: 'r', sequence: 4, eventType: 'agent.output', timestamp: at(2), createdAt: at(1), metadata: { text: 'Hi' } },
      { id: 'x', timestamp: at(2), taskExecutionEvent: { type: 'agent.output', output: { role: 'executor' } } }],
    [{ runId: 'r', sequence: 5, type: 'agent.tool_call', createdAt: at(1), metadata: { label: 'Ran the tests', name: 'shell' } },
      { content: 'Ran the tests' }],
  ])('turns event %# into a message', (event, expected) => {
    expect(taskRunEventMessage(event)).toMatchObject({ role: 'execution', ...expected })
  })

  it.each([
    [{ runId: 'r', sequence: 1, type: 'agent.output', createdAt: at(1), metadata: { text: '  ' } }],
    [{ runId: 'r', sequence: 1, type: 'agent.tool_call', createdAt: at(1), metadata: {} }],
    [{ runId: 'r', sequence: 1, type: 'agent.output', metadata: { text: 'no time' } }],
    [{ runId: 'r', sequence: 1, type: 'run.status', createdAt: at(1), metadata: { text: 'other' } }],
  ])('drops event %#', (event) => {
    expect(taskRunEventMessage(event)).toBeNull()
  })
})

describe('research events and work groups', () => {
  const event = (sequence: number, type: string, metadata: Record<string, unknown> = {}): ResearchEvent =>
    ({ id: `ev${sequence}`, researchRunId: 'run', sequence, type, metadata, createdAt: at(sequence) })

  it('keeps one line per merge key and no completed-run line', () => {
    const lines = researchEventMessages([
      event(1, 'run.started'), event(2, 'tool_call.started', { toolCallId: 't', toolName: 'search_code' }),
      event(3, 'tool_call.completed', { toolCallId: 't', toolName: 'search_code' }), event(4, 'run.completed'),
    ])
    expect(lines.map(line => [line.id, line.researchEvent?.type])).toEqual([['research-event:run:tool:t', 'tool_call.completed']])
    expect(lines[0]!.content).toBe('Search Code')
  })

  it('groups consecutive work and lets anything else end a group', () => {
    const work = (id: string, second: number): ResearchMessage => ({
      ...message(id, second, id, 'execution'), researchEvent: { researchRunId: 'r', sequence: second, type: 'tool_call.completed', metadata: {} },
    })
    const planner: ResearchMessage = {
      ...message('p', 4, 'plan', 'execution'), taskExecutionEvent: { runId: 'r', sequence: 4, type: 'agent.output', output: { role: 'planner' } },
    }
    const grouped = workMessages([message('u', 1), work('w1', 2), work('w2', 3), planner, work('w3', 5)])
    expect(grouped.map(entry => [entry.id, entry.work?.length])).toEqual([['u', undefined], ['work:w1', 2], ['p', undefined], ['work:w3', 1]])
  })
})
