import { describe, expect, it } from 'vitest'
import { timelineAxis, timelineBar, timelineCost, timelineDuration, timelineView } from '../../app/utils/execution/run-timeline'
import { diffSign, parseUnifiedDiff } from '../../app/utils/execution/unified-diff'

const start = '2026-03-01T10:00:00.000Z'
const at = (seconds: number) => new Date(Date.parse(start) + seconds * 1000).toISOString()

describe('timeline bars', () => {
  const axis = timelineAxis(start, at(100), 0)!
  const cases: Array<[string, string | null, string | null, { left: number, width: number } | null]> = [
    ['an interval inside the run', at(10), at(30), { left: 10, width: 20 }],
    ['a very short one, widened to half a percent', at(50), at(50.1), { left: 50, width: 0.5 }],
    ['one starting before the run, clamped to its start', at(-10), at(20), { left: 0, width: 30 }],
    ['one reaching past the end, cut at 100 %', at(90), at(150), { left: 90, width: 10 }],
    ['one starting after the end', at(150), at(160), { left: 100, width: 0 }],
    ['an unparsable start', 'soon', at(20), null],
    ['an unparsable end', at(10), 'later', null],
  ]
  it.each(cases)('%s', (_name, from, to, expected) => {
    const bar = timelineBar(axis, from, to, 0)
    if (expected === null) expect(bar).toBeNull()
    else expect({ left: bar!.left, width: bar!.width }).toEqual({ left: expect.closeTo(expected.left, 6), width: expect.closeTo(expected.width, 6) })
  })

  it('draws a phase without an end up to now, and a run without an end up to now', () => {
    const now = Date.parse(at(200))
    const view = timelineView({ startedAt: start, phases: [{ step: 'planning', startedAt: start, endedAt: at(50) }, { step: 'running', startedAt: at(50) }] }, now)
    expect(view.durationMs).toBe(200_000)
    expect(view.phases.map(phase => [phase.bar!.left, phase.bar!.width])).toEqual([[0, 25], [25, 75]])
    expect(view.phases[1]!.tooltip).toBe('running · 2 min 30 s')
  })

  it('keeps the axis at least 1 ms long and has none without a readable start', () => {
    expect(timelineAxis(start, start, 0)!.length).toBe(1)
    expect(timelineAxis('never', start, 0)).toBeNull()
    expect(timelineView({ startedAt: 'never', phases: [{ step: 'running', startedAt: start }] }, 0).phases[0]!.bar).toBeNull()
  })
})

describe('timeline colours, legend, TODO rows and tables', () => {
  const record = {
    startedAt: start, endedAt: at(60), eventCount: 42,
    phases: ['planning', 'ready', 'running', 'validating', 'paused', 'running', 'needs_reconciliation', 'completed', 'warming_up'].map((step, index) => ({ step, startedAt: at(index), endedAt: at(index + 1) })),
    todos: [{ todoId: 't1', position: 0, title: 'Parse', status: 'completed', attempts: 1, startedAt: at(1), endedAt: at(5) },
      { todoId: 't2', position: 1, title: 'Test', status: 'blocked', attempts: 3, startedAt: 'bad' }, { todoId: 't3', position: 2, title: 'Ship', status: 'in_progress', attempts: 0 }],
    usageByRole: [{ role: 'executor', calls: 3, promptTokens: 1200, completionTokens: 80, costUsd: 0.01234 }, { role: 'planner', calls: 1, costUsd: null }],
    tools: [{ toolName: 'file_read', calls: 5, failures: 0, durationMs: 1500 }],
  }
  const view = timelineView(record, 0)

  it('colours phases by step and lists each step once in the legend', () => {
    expect(view.phases.map(phase => phase.color)).toEqual(['info', 'info', 'primary', 'secondary', 'warning', 'primary', 'warning', 'success', 'neutral'])
    expect(view.legend.map(entry => entry.label)).toEqual(['planning', 'ready', 'running', 'validating', 'paused', 'needs reconciliation', 'completed', 'warming up'])
  })

  it('numbers TODO rows from one, colours them by status and counts attempts', () => {
    expect(view.todos.map(todo => [todo.label, todo.color, todo.tooltip, todo.bar === null])).toEqual([
      ['1. Parse', 'success', 'completed · 1 attempt', false],
      ['2. Test', 'warning', 'blocked · 3 attempts', true],
      ['3. Ship', 'primary', 'in progress · 0 attempts', true],
    ])
    expect(view.eventCount).toBe(42)
  })

  it('shows costs with four decimals and "—" without a price', () => {
    expect(view.usage.map(row => timelineCost(row.costUsd))).toEqual(['$0.0123', '—'])
    expect(view.usage[1]!.promptTokens).toBeNull()
  })

  it('reads a record that is not one as empty', () => {
    expect(timelineView('nonsense', 0)).toMatchObject({ durationMs: null, eventCount: null, phases: [], todos: [], usage: [], tools: [] })
  })

  const durations: Array<[number, string]> = [
    [0.4, '0 ms'], [999.4, '999 ms'], [999.6, '1 s'], [1499, '1 s'], [59_400, '59 s'], [59_600, '1 min 0 s'], [61_000, '1 min 1 s'],
    [3_599_000, '59 min 59 s'], [3_600_000, '1 h 0 min'], [9_000_000, '2 h 30 min'],
  ]
  it.each(durations)('states %d ms as %s', (ms, text) => expect(timelineDuration(ms)).toBe(text))
  it('states a missing duration as "—", never NaN', () => expect([undefined, Number.NaN, -5].map(timelineDuration)).toEqual(['—', '—', '—']))
})

describe('unified diffs', () => {
  it('numbers context, added and deleted lines from the hunk header', () => {
    const parsed = parseUnifiedDiff('diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -10,3 +20,4 @@ fn\n keep\n-old\n+new\n+more\n tail\n')
    expect(parsed.lines.map(line => [line.kind, line.text, line.oldNumber, line.newNumber])).toEqual([
      ['meta', 'diff --git a/x b/x', null, null],
      ['meta', '--- a/x', null, null],
      ['meta', '+++ b/x', null, null],
      ['hunk', '@@ -10,3 +20,4 @@ fn', null, null],
      ['context', 'keep', 10, 20],
      ['delete', 'old', 11, null],
      ['add', 'new', null, 21],
      ['add', 'more', null, 22],
      ['context', 'tail', 12, 23],
    ])
    expect([parsed.added, parsed.deleted, parsed.binary]).toEqual([2, 1, false])
  })

  it('shows a backslash line after an added line as a note without numbers', () => {
    const parsed = parseUnifiedDiff('@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file')
    expect(parsed.lines.at(-1)).toEqual({ kind: 'note', text: '\\ No newline at end of file', oldNumber: null, newNumber: null })
    expect(parsed.lines.map(line => diffSign(line.kind))).toEqual(['', '-', '+', ''])
  })

  it('ends a hunk at the next file, whose header lines are meta again', () => {
    const parsed = parseUnifiedDiff('@@ -1 +1 @@\n+a\ndiff --git a/y b/y\n+++ b/y\n@@ -5 +5 @@\n-z')
    expect(parsed.lines.map(line => line.kind)).toEqual(['hunk', 'add', 'meta', 'meta', 'hunk', 'delete'])
    expect(parsed.lines.at(-1)!.oldNumber).toBe(5)
  })

  it('recognises a binary file and an empty diff', () => {
    expect(parseUnifiedDiff('diff --git a/p.png b/p.png\nBinary files a/p.png and b/p.png differ\n').binary).toBe(true)
    expect(parseUnifiedDiff('')).toEqual({ lines: [], added: 0, deleted: 0, binary: false })
    expect(parseUnifiedDiff('\n').lines).toEqual([{ kind: 'meta', text: '', oldNumber: null, newNumber: null }].slice(0, 0))
  })

  it('keeps markup in a line as text', () => {
    expect(parseUnifiedDiff('@@ -1 +1 @@\n+<img src=x onerror=alert(1)>').lines[1]!.text).toBe('<img src=x onerror=alert(1)>')
  })
})
