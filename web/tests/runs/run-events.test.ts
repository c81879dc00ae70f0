import { describe, expect, it } from 'vitest'
import { mergeRunEvents, normaliseRunEvent, type TaskRunEvent } from '../../app/utils/execution/task-run'

const event = (sequence: number, eventType = 'progress'): TaskRunEvent => ({ sequence, eventType, metadata: {}, timestamp: null })
const shape = (list: TaskRunEvent[]) => list.map(held => `${held.sequence}${held.eventType === 'progress' ? '' : held.eventType}`)

describe('the events of a run', () => {
  const cases: Array<[string, number[], TaskRunEvent[], string[]]> = [
    ['appends newer events', [1, 2], [event(3), event(4)], ['1', '2', '3', '4']],
    ['inserts one event at its place', [1, 3], [event(2)], ['1', '2', '3']],
    ['replaces a held copy with a later one', [1, 2, 3], [event(2, 'b')], ['1', '2b', '3']],
    ['merges an older page in one pass', [5, 6], [event(3), event(1), event(2)], ['1', '2', '3', '5', '6']],
    ['keeps the later of two copies in one page', [4], [event(2, 'a'), event(2, 'b'), event(4, 'c')], ['2b', '4c']],
  ]
  for (const [name, held, incoming, expected] of cases) {
    it(name, () => {
      const list = held.map(sequence => event(sequence))
      mergeRunEvents(list, incoming)
      expect(shape(list)).toEqual(expected)
    })
  }

  it('reads stored events in either spelling and refuses ones without a safe positive sequence', () => {
    expect(normaliseRunEvent({ sequence: 2, type: 'agent.output', data: { text: 'a' }, createdAt: 'then' }))
      .toMatchObject({ sequence: 2, eventType: 'agent.output', metadata: { text: 'a' }, timestamp: 'then' })
    for (const sequence of [0, -1, 1.5, 2 ** 53, '3', null]) expect(normaliseRunEvent({ sequence, eventType: 'x' }), String(sequence)).toBeNull()
  })
})
