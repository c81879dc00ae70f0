import { describe, expect, it } from 'vitest'
import { answerView, fenceFor, formatJsonWithComments, formattedJson } from '../../app/utils/research/task-outcome'
import { keyLabel, scanPlannerOutput } from '../../app/utils/research/planner-output'

const fenced = (body: string, mark = 'json') => `\`\`\`${mark}\n${body}\n\`\`\``

describe('assistant answers', () => {
  it('shows an executor outcome from a fenced JSON object', () => {
    const view = answerView(fenced(JSON.stringify({ status: 'completed', attemptedWork: ['Read the code'], summary: 'Done', extra: { a: 1 }, gaps: [] })))
    expect(view).toMatchObject({
      kind: 'outcome', executor: true, title: 'executor', badge: 'completed', tone: 'success', summary: 'Done',
      sections: [{ key: 'attemptedWork', value: ['Read the code'] }], details: { extra: { a: 1 } },
    })
  })

  it('shows the same object without attemptedWork as formatted JSON', () => {
    const view = answerView(fenced(JSON.stringify({ status: 'completed', summary: 'Done' })))
    expect(view).toEqual({ kind: 'json', markdown: fenced('{\n  "status": "completed",\n  "summary": "Done"\n}') })
  })

  it.each([
    ['FINDINGS', 'review', 'Findings', 'warning'],
    ['pass', 'review', 'passed', 'success'],
    ['fail', 'validation', 'failed', 'error'],
    ['needs_work', 'validation', 'Needs work', 'warning'],
  ])('titles the verdict %j as %s with the badge %j', (verdict, title, badge, tone) => {
    expect(answerView(JSON.stringify({ verdict, explanation: 'Checked', findings: [] }))).toMatchObject({ kind: 'outcome', title, badge, tone })
  })

  it('keeps an empty findings list so it can say none were reported', () => {
    const view = answerView(JSON.stringify({ verdict: 'pass', summary: 'ok', findings: [] }))
    expect(view).toMatchObject({ sections: [{ key: 'findings', value: [] }] })
  })

  it.each([
    ['', { kind: 'empty' }],
    ['   ', { kind: 'empty' }],
    ['{a: 1, b: [1, 2,]}', { kind: 'json', markdown: fenced('{\n  "a": 1,\n  "b": [\n    1,\n    2\n  ]\n}') }],
    ['Plain **prose** with {braces}', { kind: 'markdown', markdown: 'Plain **prose** with {braces}' }],
  ])('shows %j as %j', (content, view) => {
    expect(answerView(content)).toEqual(view)
  })

  it('formats the JSON blocks inside Markdown and keeps the text around them', () => {
    const view = answerView(`Before\n${fenced('{"a":1}')}\nAfter\n${fenced('not json')}`)
    expect(view).toEqual({ kind: 'markdown', markdown: `Before\n${fenced('{\n  "a": 1\n}')}\nAfter\n${fenced('not json')}` })
  })

  it('keeps comments when laying out commented JSON', () => {
    expect(formattedJson('{"a": 1, // first\n"b": [], /* empty */ "c": {"d": "x // not a comment"}}')).toBe(
      '{\n  "a": 1, // first\n  "b": [], /* empty */\n  "c": {\n    "d": "x // not a comment"\n  }\n}')
  })

  it('gives up on unbalanced commented text', () => {
    expect(formatJsonWithComments('{"a": [1, 2} // x')).toBeNull()
  })

  it.each([
    ['plain', '```'], ['one ` tick', '```'], ['three ``` inside', '````'], ['five ````` inside', '``````'],
  ])('fences %j with %j', (text, fence) => {
    expect(fenceFor(text)).toBe(fence)
  })
})

describe('planner output', () => {
  it('shows the text before an unfinished value and says it is still being generated', () => {
    expect(scanPlannerOutput('Here is my plan\n{"todos": [{"title": "a"')).toEqual([
      { kind: 'text', text: 'Here is my plan' }, { kind: 'notice', notice: 'streaming' },
    ])
  })

  it('replaces a broken value that looks like JSON with a notice', () => {
    expect(scanPlannerOutput('Plan: {"todos": [1,, 2]} and more')).toEqual([
      { kind: 'text', text: 'Plan:' }, { kind: 'notice', notice: 'unparsable' }, { kind: 'text', text: 'and more' },
    ])
  })

  it('reads fenced values and drops their fences', () => {
    expect(scanPlannerOutput('Output:\n```json\n{"title": "Ship"}\n```\nThen [one]\nend')).toEqual([
      { kind: 'text', text: 'Output:' }, { kind: 'value', value: { title: 'Ship' } }, { kind: 'text', text: 'Then [one]\nend' },
    ])
  })

  it.each([
    ['No values here at all'],
    ['A set {like this} and an unclosed { brace'],
    ['Numbers [one, two] in prose'],
  ])('finds nothing in %j', (text) => {
    expect(scanPlannerOutput(text)).toBeNull()
  })

  it.each([
    ['completionCondition', 'Completion condition'], ['evidence_requirements', 'Evidence requirements'], ['URLList', 'Urllist'],
  ])('labels the key %j as %j', (key, label) => {
    expect(keyLabel(key)).toBe(label)
  })
})
