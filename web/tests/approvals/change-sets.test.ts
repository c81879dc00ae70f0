import { describe, expect, it } from 'vitest'
import { translateEnglish as t } from '../../i18n/translate'
import {
  applyBlockReason, applyEdit, applyOutcome, askForChangesText, changeFieldRows, changeTitle, changeWarnings, editKind,
  fieldLabel, fieldPathLabel, groupChanges, isPendingAfterApply, normaliseChanges, referenceDepth, referenceLabel, referenceMap,
  selectedEdits, toggleWithDependencies, valueText, type Change,
} from '../../app/utils/research/changeSets'

const spec: Change = { id: 's', ref: 'spec', target: { kind: 'specification' }, operation: 'add', path: '/', after: { title: 'Checkout' } }
const milestone: Change = { id: 'm', ref: 'ms', target: { kind: 'milestone' }, operation: 'add', path: '/', after: { title: 'Beta', specificationId: 'ref:spec' } }
const task: Change = { id: 't', target: { kind: 'task' }, operation: 'add', path: '/', after: { title: 'Pay', milestoneId: 'ref:ms' } }
const advice: Change = { id: 'a', target: { kind: 'insight' }, operation: 'recommend', reason: 'Think' }

describe('normaliseChanges', () => {
  const cases: Array<[string, unknown, Change[]]> = [
    ['a list keeps its objects', [spec, 3, null, 'x', advice], [spec, advice]],
    ['an object with a changes list', { changes: [spec, 'no'] }, [spec]],
    ['a single change', { id: 'x', after: 1 }, [{ id: 'x', after: 1 }]],
    ['a plain object gives one change per key', { title: 'A', status: 'done' }, [{ path: 'title', after: 'A' }, { path: 'status', after: 'done' }]],
    ['text gives nothing', 'changes', []],
    ['null gives nothing', null, []],
  ]
  it.each(cases)('%s', (_, value, expected) => expect(normaliseChanges(value)).toEqual(expected))
})

describe('toggleWithDependencies', () => {
  const cases: Array<[string, Change[], string[], string, string[]]> = [
    ['unselecting a specification drops the milestone and the task under it', [spec, milestone, task], ['s', 'm', 't'], 's', []],
    ['unselecting the milestone keeps its parent record', [spec, milestone, task], ['s', 'm', 't'], 'm', ['s']],
    // Listed before what they refer to: a single pass in list order would keep the task.
    ['dependents listed first still go', [task, milestone, spec], ['t', 'm', 's'], 's', []],
    ['selecting the task brings its milestone and specification, in list order', [spec, milestone, task], [], 't', ['s', 'm', 't']],
    ['selecting the milestone again brings its parent record back', [spec, milestone, task], ['t'], 'm', ['s', 'm', 't']],
    ['a change without references toggles alone', [spec, advice], ['s'], 'a', ['s', 'a']],
  ]
  it.each(cases)('%s', (_, changes, selected, id, expected) => expect(toggleWithDependencies(changes, selected, id)).toEqual(expected))

  it('survives references that loop', () => {
    const a: Change = { id: 'a', ref: 'a', operation: 'add', after: { specificationId: 'ref:b' } }
    const b: Change = { id: 'b', ref: 'b', operation: 'add', after: { milestoneId: 'ref:a' } }
    expect(toggleWithDependencies([a, b], [], 'a')).toEqual(['a', 'b'])
    expect(toggleWithDependencies([a, b], ['a', 'b'], 'a')).toEqual([])
  })
})

describe('references', () => {
  it('counts the hops of a chain and no change twice in a loop', () => {
    expect(referenceDepth(task, referenceMap([spec, milestone, task]))).toBe(2)
    expect(referenceDepth(spec, referenceMap([spec, milestone, task]))).toBe(0)
    const a: Change = { id: 'a', ref: 'a', after: { specificationId: 'ref:b' } }
    const b: Change = { id: 'b', ref: 'b', after: { specificationId: 'ref:a' } }
    expect(referenceDepth(a, referenceMap([a, b]))).toBe(1)
  })

  it('labels a reference by the title of the change it names', () => {
    const map = referenceMap([spec, milestone])
    expect(referenceLabel('ref:spec', map, t)).toBe('Checkout (new, in this proposal)')
    expect(referenceLabel('ref:gone', map, t)).toBe('gone (new, in this proposal)')
    expect(referenceLabel('spec-1', map, t)).toBeNull()
  })
})

describe('warnings and refusals', () => {
  const rename1: Change = { id: 'r1', target: { kind: 'task', id: 'T1' }, operation: 'update', path: 'title', after: 'One' }
  const rename2: Change = { id: 'r2', target: { kind: 'task', id: 'T1' }, operation: 'update', path: 'title', after: 'Two' }
  const drop: Change = { id: 'd', target: { kind: 'task', id: 'X' }, operation: 'remove', path: '/' }
  const editDropped: Change = { id: 'e', target: { kind: 'milestone', id: 'M' }, entityId: 'X', operation: 'update', path: 'status', after: 'done' }
  const editDroppedTask: Change = { id: 'f', target: { kind: 'task', id: 'X' }, operation: 'update', path: 'status', after: 'done' }
  const newProject: Change = { id: 'p', target: { kind: 'project' }, operation: 'add', after: { name: 'New' } }
  const same = 'Another selected change sets the same field; only one can be kept.'

  it('warns about advice always and about clashes only among selected changes', () => {
    const changes = [rename1, rename2, drop, editDroppedTask, editDropped, advice]
    const warnings = changeWarnings(changes, ['r1', 'r2', 'd', 'f', 'e'], t)
    expect(warnings.get('r1')).toEqual([same])
    expect(warnings.get('r2')).toEqual([same])
    expect(warnings.get('f')).toEqual(['Another selected change removes this item.'])
    expect(warnings.get('e')).toBeUndefined()
    expect(warnings.get('a')).toEqual(['Advice only: nothing to apply.'])
    expect(changeWarnings(changes, ['r1'], t).get('r1')).toBeUndefined()
  })

  const cases: Array<[string, Change[], string[], boolean, string | null, string | null]> = [
    ['a selected new project', [newProject, rename1], ['p', 'r1'], true, null, 'A new project is created on its own card, not from a proposal. Ask for changes to get that card.'],
    ['no project', [rename1], ['r1'], false, null, 'This thread has no project yet. Ask the assistant to create the project first.'],
    ['nothing selected', [rename1], [], true, null, 'Select at least one change to apply.'],
    ['the same field twice', [rename1, rename2], ['r1', 'r2'], true, null, 'Two selected changes set the same field. Keep one of them.'],
    ['a JSON field that does not parse', [rename1], ['r1'], true, 'Objectives', 'Fix the JSON in Objectives.'],
    ['a valid selection', [newProject, rename1, rename2], ['r1'], true, null, null],
  ]
  it.each(cases)('refuses apply for %s', (_, changes, selected, hasProject, invalidJson, reason) => {
    expect(applyBlockReason(changes, selected, hasProject, t, invalidJson)).toBe(reason)
  })
})

describe('reading changes', () => {
  it.each([
    [spec, 'Specification · Checkout'],
    [{ target: { kind: 'task' }, operation: 'update', path: '/title' }, 'Task · title'],
    [{ target: { kind: 'insight' }, operation: 'add', path: '/', after: { title: '  ' } }, 'Suggestion'],
    [{ target: { kind: 'odd' }, operation: 'update', path: 'x' }, 'odd · x'],
  ] as Array<[Change, string]>)('titles %j as "%s"', (change, title) => expect(changeTitle(change, t)).toBe(title))

  it.each([
    ['gitUrl', 'Git address'], ['reviewDueAt', 'Review Due At'], ['done_when-now', 'Done when now'],
  ])('labels the field %s as "%s"', (key, label) => expect(fieldLabel(key, t)).toBe(label))

  it.each([
    ['content.objectives', 'Done when'], ['milestoneId', 'Milestone'], ['content.overview', 'Content · Overview'],
  ])('labels the path %s as "%s"', (path, label) => expect(fieldPathLabel(path, t)).toBe(label))

  it.each([[null, 'Not provided'], ['x', 'x'], [true, 'Yes'], [false, 'No'], [{ a: 1 }, '{\n  "a": 1\n}']])(
    'shows %j as %j', (value, text) => expect(valueText(value, t)).toBe(text))

  it('groups in first-seen order', () => {
    const groups = groupChanges([task, advice, { target: { kind: 'project' } }, spec], t)
    expect(groups.map(group => [group.label, group.changes.length])).toEqual([['Plan', 2], ['Suggestions', 1], ['Project', 1]])
  })
})

describe('changeFieldRows', () => {
  const cases: Array<[string, Change, Array<[string, unknown, unknown]>]> = [
    ['an update keeps only differing keys', { operation: 'update', path: '/', before: { title: 'A', status: 'todo' }, after: { title: 'B', status: 'todo' } }, [['title', 'A', 'B']]],
    ['nested objects give one row per differing sub-key', { operation: 'update', path: '/', before: { content: { overview: 'o', scope: 's' } }, after: { content: { overview: 'o2', scope: 's' } } }, [['content.overview', 'o', 'o2']]],
    ['a prefix names the rows', { operation: 'add', path: 'content', after: { overview: 'x' } }, [['content.overview', undefined, 'x']]],
    ['empty objects stay one row', { operation: 'add', path: '/', after: { meta: {} } }, [['meta', undefined, {}]]],
    ['plain values give one row by path', { operation: 'update', path: '/title', before: 'A', after: 'B' }, [['title', 'A', 'B']]],
  ]
  it.each(cases)('%s', (_, change, rows) => {
    expect(changeFieldRows(change, t).map(row => [row.field, row.before, row.after])).toEqual(rows)
  })

  it('names a row without path by the kind label', () => {
    expect(changeFieldRows({ target: { kind: 'task' }, operation: 'update', before: 1, after: 2 }, t)[0]!.label).toBe('Task')
  })
})

describe('editing a field', () => {
  const change: Change = { id: 'c', operation: 'add', path: '/', after: { title: 'T', estimate: 3, steps: ['a'], specificationId: 'ref:spec' } }
  const rows = changeFieldRows(change, t)
  const rowOf = (field: string) => rows.find(row => row.field === field)!

  it('knows what each field edits as, and never the references', () => {
    expect(['title', 'estimate', 'steps', 'specificationId'].map(field => editKind(change, rowOf(field)))).toEqual(['text', 'number', 'lines', null])
    expect(editKind({ ...change, operation: 'remove' }, rowOf('title'))).toBeNull()
  })

  const cases: Array<[string, string, 'text' | 'number' | 'lines', string, unknown]> = [
    ['lines are trimmed and empty ones dropped', 'steps', 'lines', ' one \n\n two\r\n ', ['one', 'two']],
    ['a finite number is taken', 'estimate', 'number', '8', 8],
    ['a non-finite number keeps the old value', 'estimate', 'number', 'Infinity', 3],
    ['a blank number keeps the old value', 'estimate', 'number', '  ', 3],
    ['text is kept as typed', 'title', 'text', ' New ', ' New '],
  ]
  it.each(cases)('%s', (_, field, kind, text, value) => {
    expect((applyEdit(change, rowOf(field), kind, text) as Record<string, unknown>)[field]).toEqual(value)
  })

  it('creates the object of a sub-key that had none', () => {
    const nested: Change = { operation: 'update', path: '/', before: { content: { overview: 'o' } }, after: { title: 'x' } }
    expect(applyEdit(nested, { field: 'content.overview', label: '', before: 'o', after: undefined }, 'text', 'n')).toEqual({ title: 'x', content: { overview: 'n' } })
  })

  it('replaces a value that is not an object', () => {
    expect(applyEdit({ operation: 'update', path: 'title', after: 'A' }, { field: 'title', label: '', before: 'Z', after: 'A' }, 'text', 'B')).toBe('B')
  })
})

describe('applying and asking', () => {
  it('names the selected changes when asking for another version', () => {
    expect(askForChangesText('  smaller  ', [spec, milestone], ['s', 'm'], t)).toBe('smaller\n\n(About the proposed changes: Specification · Checkout; Milestone · Beta)')
    expect(askForChangesText('smaller', [spec], [], t)).toBe('smaller')
  })

  it('sends only the edits of selected changes', () => {
    expect(selectedEdits({ s: { title: 'X' }, m: { title: 'Y' } }, ['m'])).toEqual({ m: { title: 'Y' } })
  })

  it.each([
    [{ appliedChangeIds: ['a', 'b', 'c'], conflictedChangeIds: ['d', 'e'], pendingChangeIds: [] }, false],
    [{ appliedChangeIds: ['a'], pendingChangeIds: ['b'] }, true],
    [{ pendingChangeIds: 'b' }, false],
  ])('a result %j leaves the set pending: %s', (result, pending) => {
    expect(isPendingAfterApply(applyOutcome(result))).toBe(pending)
  })
})
