import { describe, expect, it } from 'vitest'
import { executionDuration, executionLabel, executionLook, partLabel, transcriptOf } from '../../app/utils/tasks/executions'

const now = Date.parse('2026-12-20T12:00:00.000Z')
const ago = (milliseconds: number) => new Date(now - milliseconds).toISOString()

describe('the duration of an execution', () => {
  it.each([
    ['running for 61 seconds', { status: 'running', startedAt: ago(61_000) }, '1m 1s'],
    ['running, a completion time is ignored', { status: 'running', startedAt: ago(5_000), completedAt: ago(4_000) }, '5s'],
    ['under a second', { status: 'success', startedAt: ago(2_000), completedAt: ago(1_150) }, '850ms'],
    ['under a minute', { status: 'failed', startedAt: ago(60_000), completedAt: ago(1_000) }, '59s'],
    ['over an hour', { status: 'success', startedAt: ago(3_725_000), completedAt: ago(0) }, '62m 5s'],
    ['without a start', { status: 'pending', createdAt: ago(1_000) }, '—'],
    ['an unreadable start', { status: 'success', startedAt: 'soon' }, '—'],
  ])('%s', (_name, execution, expected) => {
    expect(executionDuration(execution, now)).toBe(expected)
  })
})

describe('labels and looks', () => {
  it('labels an execution with its status in capitals and its start or creation time', () => {
    expect(executionLabel({ status: 'success', startedAt: 'x', createdAt: null }, 'en')).toBe('Success — —')
    expect(executionLabel({ status: 'running', createdAt: ago(0) }, 'en')).toMatch(/^Running — .*2026/)
    expect(partLabel('PLAN', 'failed', {}, 'en')).toBe('PLAN — failed — —')
  })

  it.each([
    ['success', 'success', 'i-lucide-circle-check'],
    ['failed', 'error', 'i-lucide-circle-x'],
    ['running', 'info', 'i-lucide-loader-circle'],
    ['pending', 'warning', 'i-lucide-clock'],
    ['cancelled', 'neutral', 'i-lucide-ban'],
    ['paused', 'neutral', 'i-lucide-circle'],
  ])('%s', (status, color, icon) => {
    expect(executionLook(status)).toEqual({ color, icon })
  })
})

describe('the transcript of a result', () => {
  it('keeps only entries with a text role and content, and names tool parts', () => {
    const messages = [
      { role: 'user', content: 'Do the step.' },
      { role: 'assistant' },
      { role: 'assistant', content: '' },
      { content: 'no role' },
      { role: 7, content: 'odd role' },
      'not a message',
      { role: 'assistant', content: [{ type: 'text', text: 'Reading it.' }, { type: 'tool-invocation', toolInvocation: { toolName: 'read_file' } }, { type: 'image' }] },
      { role: 'assistant', content: 'Done <script>x</script>' },
    ]
    expect(transcriptOf(messages)).toEqual([
      { role: 'user', parts: [{ kind: 'text', text: 'Do the step.' }] },
      { role: 'assistant', parts: [{ kind: 'text', text: 'Reading it.' }, { kind: 'tool', name: 'read_file' }] },
      { role: 'assistant', parts: [{ kind: 'text', text: 'Done <script>x</script>' }] },
    ])
    expect(transcriptOf(null)).toEqual([])
  })
})
