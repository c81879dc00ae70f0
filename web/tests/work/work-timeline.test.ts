import { describe, expect, it } from 'vitest'
import type { Job } from '../../app/utils/jobs/job-helpers'
import { buildWorkTimeline, jsonValues, type TimelineItem, type WorkEntry } from '../../app/utils/jobs/work-timeline'

const start = Date.parse('2026-03-01T10:00:00Z')
const at = (seconds: number) => new Date(start + seconds * 1000).toISOString()
const job = (fields: Partial<Job> = {}): Job =>
  ({ id: 'j', kind: 'do', state: 'running', startedAt: at(0), actor: { model: 'gpt-x' }, ...fields })

let serial = 0
const call = (name: string, args: Record<string, unknown>, fields: Partial<WorkEntry> = {}): WorkEntry =>
  ({ id: `c${++serial}`, callId: `call${serial}`, at: at(serial), kind: 'call', name, status: 'completed', arguments: JSON.stringify(args), ...fields })
const read = (path: string) => call('file_read', { path })
const text = (value: string): WorkEntry => ({ id: `t${++serial}`, at: at(serial), kind: 'text', text: value })
const kinds = (items: TimelineItem[]) => items.map(item => item.kind)
const repeats = (items: TimelineItem[]) => items.filter(item => item.kind === 'repeat')

describe('work timeline', () => {
  it('opens with the start and the model', () => {
    expect(buildWorkTimeline(job(), [])).toEqual([{ kind: 'marker', id: 'marker:started', at: at(0), title: 'Started', text: 'gpt-x', tone: 'muted' }])
  })

  it('warns at rounds 3, 5 and 7 for eight reads of one file, the last one latest', () => {
    const items = buildWorkTimeline(job(), Array.from({ length: 8 }, () => read('./src/a.ts')))
    const found = repeats(items)
    expect(found.map(item => item.round)).toEqual([3, 5, 7])
    expect(found.map(item => item.latest)).toEqual([false, false, true])
    expect(found[0]).toMatchObject({ calls: 3, subjects: [{ label: 'a.ts', count: 3 }] })
  })

  it('counts again after a write', () => {
    const entries = [read('a.ts'), read('a.ts'), call('file_write', { path: 'a.ts' }), read('a.ts'), read('a.ts'), read('a.ts')]
    const items = buildWorkTimeline(job(), entries)
    const [repeat] = repeats(items)
    expect(repeats(items)).toHaveLength(1)
    expect(repeat).toMatchObject({ round: 3, calls: 3 })
    expect(items.indexOf(repeat!)).toBe(items.length - 1)
  })

  it('merges the states of one call at its first time', () => {
    const first = call('shell_execute', { command: 'npm test' }, { status: 'running', callId: 'x', at: at(100) })
    const last = { ...first, id: 'later', status: 'failed', at: at(104), result: 'exit 1', arguments: undefined } as WorkEntry
    const items = buildWorkTimeline(job(), [first, text('meanwhile'), last])
    expect(kinds(items)).toEqual(['marker', 'call', 'text'])
    expect(items[1]).toMatchObject({ at: at(100), status: 'failed', failed: true, durationMs: 4000, output: 'exit 1', subject: 'npm test', icon: 'i-lucide-terminal' })
  })

  it.each([
    ['two JSON objects separated by a space', '{"a": 1} {"b": ["x", "y"]}', ['data', 'data']],
    ['a result', '{"status": "done", "summary": "All good"}', ['result']],
    ['a result and a plain object', '{"status": "done", "summary": "ok"} {"b": 1}', ['data', 'data']],
    ['an array', '[1, 2]', ['text']],
    ['prose', 'Looked at **a.ts**', ['text']],
    ['JSON after prose', 'I think {"a": 1}', ['text']],
    ['broken JSON', '{"a": 1', ['text']],
    ['white space only', '  ', []],
  ])('reads %s', (_name, value, expected) => {
    expect(kinds(buildWorkTimeline(job(), [text(value)])).slice(1)).toEqual(expected)
  })

  it('gives data fields as texts, lists or JSON', () => {
    const [, data] = buildWorkTimeline(job(), [text('{"note": "hi", "files": ["a", "b"], "n": {"x": 1}}')])
    expect(data).toMatchObject({ fields: [
      { name: 'note', value: { kind: 'text', text: 'hi' } },
      { name: 'files', value: { kind: 'list', items: ['a', 'b'] } },
      { name: 'n', value: { kind: 'json', json: '{\n  "x": 1\n}' } },
    ] })
  })

  it('writes a result among other values as Markdown', () => {
    const [, item] = buildWorkTimeline(job(), [text('{"status": "partial", "summary": "Half", "unmetRequirementIds": "e2", "gaps": ["", "docs"]} [1]')])
    expect(item).toMatchObject({ kind: 'text' })
    expect((item as { markdown: string }).markdown).toBe('**Partial** — Half\n\n**Not met**\n\n- `e2`\n\n**Gaps**\n\n- docs\n\n```json\n[\n  1\n]\n```')
  })

  it('reads a result with its lists and tone', () => {
    const [, item] = buildWorkTimeline(job(), [text('{"status": "Failed", "summary": "No", "attemptedWork": "ran tests", "suggestions": []}')])
    expect(item).toMatchObject({ kind: 'result', result: { status: 'Failed', tone: 'error', did: ['ran tests'], suggestions: [] } })
  })

  it('keeps strings with braces apart from nesting', () => {
    expect(jsonValues('{"a": "}{"} {"b": "\\""}')).toEqual([{ a: '}{' }, { b: '"' }])
  })

  it('folds a run of six calls after the first three', () => {
    const entries = [read('a'), call('search_in_files', { pattern: 'x' }), read('b'), read('c'), call('shell_execute', { command: 'ls' }), call('todo_update', {}), text('end')]
    const items = buildWorkTimeline(job(), entries, { foldRepeats: true })
    expect(kinds(items)).toEqual(['marker', 'call', 'call', 'call', 'fold', 'text'])
    expect(items[4]).toMatchObject({ summary: '3 calls: 1 read, 1 command, 1 other call' })
    expect((items[4] as { calls: unknown[] }).calls).toHaveLength(3)
  })

  it('leaves five calls in a row unfolded', () => {
    const items = buildWorkTimeline(job(), ['a', 'b', 'c', 'd', 'e'].map(read), { foldRepeats: true })
    expect(kinds(items)).toEqual(['marker', 'call', 'call', 'call', 'call', 'call'])
  })

  describe('filters', () => {
    const entries = [
      text('hello'),
      { id: 'cmd1', at: at(50), kind: 'command', verb: 'stop', outcome: 'failed' },
      { id: 'cmd2', at: at(51), kind: 'command', verb: 'pause' },
      call('file_read', { path: 'x' }, { status: 'failed' }),
      call('file_read', { path: 'y' }),
      text('{"status": "blocked", "summary": "waits"}'),
      text('{"status": "done", "summary": "fine"}'),
    ] as WorkEntry[]
    const ended = job({ state: 'incomplete', finishedAt: at(99), output: { error: 'Out of time' } })

    it.each([
      ['messages', ['text', 'command', 'command', 'result', 'result']],
      ['calls', ['call', 'call']],
      ['problems', ['command', 'call', 'result', 'marker']],
      ['markers', ['marker', 'command', 'command', 'marker']],
      ['everything', ['marker', 'text', 'command', 'command', 'call', 'call', 'result', 'result', 'marker']],
    ] as const)('%s', (show, expected) => {
      expect(kinds(buildWorkTimeline(ended, entries, { show }))).toEqual(expected)
    })

    it('says the command text and the end with the problem', () => {
      const items = buildWorkTimeline(ended, entries)
      expect(items[2]).toMatchObject({ kind: 'command', text: 'You stopped it (not done: refused).', failed: true })
      expect(items.at(-1)).toMatchObject({ kind: 'marker', title: 'Ended without finishing', text: 'Out of time', tone: 'error' })
    })
  })

  it.each([
    [{ state: 'waiting', updatedAt: at(9), output: { waiting: { text: 'Pick a name' } } }, 'Waiting for you', 'warn'],
    [{ state: 'cancelled', finishedAt: at(9) }, 'Stopped', 'muted'],
    [{ state: 'done', outcome: 'partial', finishedAt: at(9) }, 'Partly done', 'ok'],
    [{ state: 'done', outcome: 'impossible', finishedAt: at(9) }, 'Ended without finishing', 'error'],
    [{ state: 'done', finishedAt: at(9) }, 'Done', 'ok'],
  ])('ends %j with its marker', (fields, title, tone) => {
    expect(buildWorkTimeline(job(fields as Partial<Job>), []).at(-1)).toMatchObject({ kind: 'marker', title, tone })
  })

  it('gives a running job no end marker', () => {
    expect(buildWorkTimeline(job({ finishedAt: at(9) }), [])).toHaveLength(1)
  })
})
