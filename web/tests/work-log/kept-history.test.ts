import { describe, expect, it } from 'vitest'
import { keptShownConversation, shownConversation, type TaskRunEvent } from '../../app/utils/research/conversation-list'
import { researchEventKey, ResearchEventSet } from '../../app/utils/research/research-events'
import type { ResearchEvent, ResearchMessage } from '../../app/utils/research/types'
import { ResearchEventLines, researchEventExecutionMessages, WorkGroupList, workGroups, WorkMessageList, type WorkEntry, type WorkGroup } from '../../app/utils/research/work-log'

// A thread's history read again after every change gives what reading it afresh gives, while the
// parts a change does not touch stay the very same objects.

const at = (second: number) => new Date(Date.UTC(2026, 0, 1, 9, 0, 0) + second * 1000).toISOString()
const researchEvent = (sequence: number, type: string, metadata: Record<string, unknown> = {}, fields: Partial<ResearchEvent> = {}): ResearchEvent =>
  ({ id: `e${sequence}`, sessionId: 's', researchRunId: 'run', sequence, type, metadata, createdAt: at(sequence), ...fields })
const started = (sequence: number, call: string, tool = 'shell_execute') => researchEvent(sequence, 'tool_call.started', { toolCallId: call, toolName: tool, arguments: { command: `make ${call}` } })
const completed = (sequence: number, call: string, tool = 'shell_execute') => researchEvent(sequence, 'tool_call.completed', { toolCallId: call, toolName: tool, output: `done ${call}` })
const text = (sequence: number, words: string) => researchEvent(sequence, 'agent.text', { text: words })
const stored = (id: string, second: number, role: ResearchMessage['role'] = 'user'): ResearchMessage => ({ id, role, content: id, timestamp: at(second) })
const taskCall = (sequence: number, second: number, status: string): TaskRunEvent =>
  ({ id: `t${sequence}`, runId: 'task-run', sequence, type: 'agent.tool_call', createdAt: at(second), metadata: { name: 'read_file', toolCallId: 'tc', status } })

interface Reading { messages?: ResearchMessage[], events: ResearchEvent[], tasks?: TaskRunEvent[] }

const a = [text(1, 'Looking'), started(2, 'c1'), completed(3, 'c1'), started(4, 'c2')]
const cases: Array<[string, Reading[]]> = [
  ['a log growing one live event at a time', [
    { events: a.slice(0, 1) }, { events: a.slice(0, 2) }, { events: a.slice(0, 3) }, { events: a },
    { events: [...a, completed(5, 'c2'), text(6, 'Done')] },
  ]],
  ['a call completing after later calls started', [
    { events: [started(1, 'c1'), started(2, 'c2')] }, { events: [started(1, 'c1'), started(2, 'c2'), completed(3, 'c1')] },
  ]],
  ['an event replaced in the middle by a higher sequence', [
    { events: a }, { events: [a[0]!, { ...a[1]!, sequence: 9, type: 'tool_call.failed' }, a[2]!, a[3]!] },
  ]],
  ['a history read afresh and shorter', [{ events: a }, { events: a.slice(0, 2) }, { events: [] }, { events: a }]],
  ['events out of order, then in order', [
    { events: [a[2]!, a[0]!] }, { events: [a[2]!, a[0]!, a[1]!] }, { events: [a[2]!, a[0]!, a[1]!, a[3]!] },
  ]],
  ['equal sequences of two runs', [
    { events: [text(1, 'a'), { ...text(1, 'b'), id: 'other', researchRunId: 'run-2' }] },
    { events: [text(1, 'a'), { ...text(1, 'b'), id: 'other', researchRunId: 'run-2' }, { ...text(1, 'c'), id: 'third' }] },
  ]],
  ['a run that completes', [
    { events: [researchEvent(1, 'run.started'), text(2, 'x')] },
    { events: [researchEvent(1, 'run.started'), text(2, 'x'), researchEvent(3, 'run.completed')] },
  ]],
  ['messages between the events, arriving later', [
    { messages: [stored('u1', 0)], events: a.slice(0, 2) },
    { messages: [stored('u1', 0), stored('a1', 10, 'assistant')], events: a.slice(0, 2) },
    { messages: [stored('u1', 0), stored('a1', 10, 'assistant')], events: a },
    { messages: [stored('u1', 0), stored('u2', 3), stored('a1', 10, 'assistant')], events: a },
  ]],
  ['events of one time', [
    { events: [text(1, 'a'), { ...text(2, 'b'), createdAt: at(1) }] },
    { events: [text(1, 'a'), { ...text(2, 'b'), createdAt: at(1) }, text(3, 'c')] },
  ]],
  ['a linked task run', [
    { events: a.slice(0, 2), tasks: [taskCall(1, 20, 'running')] },
    { events: a, tasks: [taskCall(1, 20, 'running'), taskCall(2, 21, 'completed')] },
  ]],
]

describe('the thread history read again', () => {
  it.each(cases)('equals reading it afresh: %s', (_, readings) => {
    const kept = keptShownConversation()
    for (const reading of readings) {
      const args = [reading.messages ?? [], reading.events, reading.tasks ?? []] as const
      expect(kept(...args)).toEqual(shownConversation(...args))
    }
  })

  it('keeps the entries and groups a live event does not touch', () => {
    const kept = keptShownConversation()
    const before = kept([], a, [])[0]!.work!
    const after = kept([], [...a, completed(5, 'c2')], [])[0]!.work!
    expect(after).toHaveLength(3)
    after.slice(0, 2).forEach((entry, index) => expect(entry).toBe(before[index]))
    expect(after[2]).not.toBe(before[2])
    const groups = new WorkGroupList()
    const first = groups.update(before)
    const second = groups.update(after)
    expect(second).toEqual(workGroups(after))
    expect(second[0]).toBe(first[0])
    expect(second[1]).not.toBe(first[1])
  })

  it('gives the same work message again when nothing in it changed', () => {
    const kept = keptShownConversation()
    const question = stored('u1', 0)
    const first = kept([question], a, [])
    const second = kept([question, stored('a1', 60, 'assistant')], a, [])
    expect(kept([stored('u1', 0), stored('a1', 60, 'assistant')], a, [])[1]).toBe(first[1])
    expect(second[1]).toBe(first[1])
    expect(second.map(message => message.id)).toEqual(['u1', first[1]!.id, 'a1'])
  })

  it('reads only new events into lines when the history grew', () => {
    const lines = new ResearchEventLines()
    const first = lines.update(a)
    const second = lines.update([...a, text(5, 'More')])
    expect(second.slice(0, first.length)).toEqual(first)
    first.forEach((line, index) => expect(second[index]).toBe(line))
    expect(second).toEqual(researchEventExecutionMessages([...a, text(5, 'More')]))
    const work = new WorkMessageList()
    expect(work.update(second)).toEqual(new WorkMessageList().update(second))
  })
})

describe('a work log\'s groups read again', () => {
  const call = (id: string, status: 'running' | 'completed' | 'failed' = 'completed'): WorkEntry =>
    ({ kind: 'call', call: { id, tool: 'file_read', title: id, icon: 'i-lucide-file-text', status } })
  const note = (id: string): WorkEntry => ({ kind: 'text', id, text: id })
  const [t1, c1, c2, r3, c3, t2, c4] = [note('t1'), call('c1'), call('c2'), call('c3', 'running'), call('c3'), note('t2'), call('c4')]
  const cases: Array<[string, WorkEntry[][]]> = [
    ['calls joining the last group', [[t1, c1], [t1, c1, c2], [t1, c1, c2, t2], [t1, c1, c2, t2, c4]]],
    ['a running call that completes', [[t1, c1, r3], [t1, c1, c3], [t1, c1, c3, r3]]],
    ['a change in the middle', [[t1, c1, c2, t2, c4], [t1, c1, t2, c4], [t1, c2, c1, t2, c4]]],
    ['a log read afresh', [[c1, c2, t2], [], [t2, c4], [c4, c1]]],
  ]
  it.each(cases)('equals grouping afresh: %s', (_, readings) => {
    const groups = new WorkGroupList()
    let before: WorkGroup[] = []
    for (const entries of readings) {
      const now = groups.update(entries)
      expect(now).toEqual(workGroups(entries))
      // A group equal to one of last time is that very group.
      now.forEach((group, index) => { if (JSON.stringify(group) === JSON.stringify(before[index])) expect(group).toBe(before[index]) })
      before = now
    }
  })
})

// The merge as it was first written: first arrival order, the highest sequence per key, a stable sort.
function referenceMerge(lists: ResearchEvent[][]): ResearchEvent[] {
  const byKey = new Map<string, ResearchEvent>()
  for (const list of lists) {
    for (const event of list) {
      const held = byKey.get(researchEventKey(event))
      if (!held || event.sequence >= held.sequence) byKey.set(researchEventKey(event), event)
    }
  }
  return [...byKey.values()].sort((x, y) => x.sequence - y.sequence)
}

describe('merging research events as they arrive', () => {
  // A small fixed pseudo-random walk: few keys and few sequences, so replacements and ties abound.
  function lists(seed: number): ResearchEvent[][] {
    let state = seed
    const next = (limit: number) => {
      state = (state * 1103515245 + 12345) % 2147483648
      return state % limit
    }
    return Array.from({ length: 1 + next(5) }, () => Array.from({ length: next(6) }, () => {
      const key = next(7)
      return { id: `k${key}`, researchRunId: 'run', sequence: next(5), type: `t${next(100)}`, metadata: {} }
    }))
  }

  it('merges as the reference does, after every list of 40 walks', () => {
    for (let seed = 0; seed < 40; seed += 1) {
      const given = lists(seed)
      const set = new ResearchEventSet()
      given.forEach((list, index) => {
        set.add(list)
        expect(set.events(), `walk ${seed}, list ${index}`).toEqual(referenceMerge(given.slice(0, index + 1)))
      })
    }
  })
})
