import { describe, expect, it } from 'vitest'
import {
  answerOptionValue, answerOptionsOf, appliedEntity, lineDifference, roadmapDecisionAnswers, genericApprovalValue, isInspectingStatus, mcpCallValue, noteChangeValue,
  notAppliedError, pendingToolCallOf, shellApprovalValue, toolPayload, untrustedContentValue, type PendingToolCall,
} from '../../app/utils/research/toolCallValues'
import { readToolCallDraft, removeToolCallDraft, toolCallDraftKey, writeToolCallDraft } from '../../app/utils/research/toolCallDrafts'

const call = (name: string, args: Record<string, unknown> = {}): PendingToolCall => ({ toolCallId: 'c1', name, args })

describe('reading a pending call', () => {
  const valid = { toolCallId: 'c1', name: 'research.createTask', args: { title: 'x' }, sessionId: 's1' }
  it.each([
    ['the data itself', valid, 'c1'],
    ['the data inside the data', { sessionId: 's1', data: valid }, 'c1'],
    ['args that are a list', { ...valid, args: [] }, null],
    ['a number as id', { ...valid, toolCallId: 7 }, null],
    ['no name', { toolCallId: 'c1', args: {} }, null],
    ['not an object', 'c1', null],
  ] as Array<[string, unknown, string | null]>)('from %s', (_, data, id) => {
    expect(pendingToolCallOf(data)?.toolCallId ?? null).toBe(id)
  })

  it.each([
    ['Inspecting createTask', true], ['Inspecting shell_execute', true], ['Inspecting readFile', false], ['createTask', false], [null, false],
  ])('"%s" asks for a refresh: %s', (message, refresh) => expect(isInspectingStatus(message)).toBe(refresh))
})

describe('values per card', () => {
  it('offers "Remember and approve" only with a project and patterns', () => {
    expect(shellApprovalValue('approve', null, [])).toEqual({ decision: 'approve' })
    expect(shellApprovalValue('remember_and_approve', null, ['npm *'])).toBeNull()
    expect(shellApprovalValue('remember_and_approve', 'p1', [])).toBeNull()
    expect(shellApprovalValue('remember_and_approve', 'p1', ['npm *'])).toEqual({ decision: 'remember_and_approve' })
    expect(shellApprovalValue('cancel', 'p1', [])).toEqual({ decision: 'cancel' })
  })

  it('sends flagged-content choices and MCP decisions', () => {
    expect(['trim', 'summarize', 'accept', 'skip', 'other'].map(untrustedContentValue)).toEqual([
      { decision: 'trim' }, { decision: 'summarize' }, { decision: 'accept' }, { decision: 'skip' }, null,
    ])
    expect(mcpCallValue('deny', '  use the local copy ')).toEqual({ decision: 'deny', reason: 'use the local copy' })
    expect(mcpCallValue('deny', '   ')).toEqual({ decision: 'deny' })
    expect(mcpCallValue('always')).toEqual({ decision: 'always' })
  })

  it('answers an option by its value, else its id', () => {
    expect(answerOptionValue({ id: 'a', value: { go: true } })).toEqual({ go: true })
    expect(answerOptionValue({ id: 'b' })).toBe('b')
    expect(answerOptionsOf({ options: '[{"id":"x","label":"X"},{"label":"no id"}]' })).toEqual([{ id: 'x', label: 'X' }])
    expect(answerOptionsOf({ options: 'not json' })).toEqual([])
  })

  const proposed = { title: 'Plan', content: 'Text' }
  it.each([
    ['nothing changed', proposed, { approved: true }],
    ['a blank title is not sent', { title: '  ', content: 'Text' }, { approved: true }],
    ['only the changed title', { title: 'Plan B', content: 'Text' }, { approved: true, edits: { title: 'Plan B' } }],
    ['both fields', { title: 'Plan B', content: 'More' }, { approved: true, edits: { title: 'Plan B', content: 'More' } }],
  ])('note change: %s', (_, edited, value) => expect(noteChangeValue(proposed, edited)).toEqual(value))

  it.each([
    ['createTask', '{"data":{"title":"T"}}', { approved: true, data: { title: 'T' } }],
    ['createTask', '{"title":"T"}', { approved: true, data: { title: 'T' } }],
    ['research.updateTask', '[{"id":"c"}]', { approved: true, changes: [{ id: 'c' }] }],
    ['deleteTask', '{"id":"t1"}', { approved: true, changes: { id: 't1' } }],
    ['linkEntities', 'not json', { approved: true }],
    ['createTask', '{"title":', null],
  ])('%s approving %s sends %j', (name, text, value) => expect(genericApprovalValue(name, text)).toEqual(value))
})

describe('after a resolve', () => {
  it('reads the payload from args.args as object or JSON text', () => {
    expect(toolPayload(call('createTask', { args: { id: 'a' } }))).toEqual({ id: 'a' })
    expect(toolPayload(call('createTask', { args: '{"id":"b"}' }))).toEqual({ id: 'b' })
    expect(toolPayload(call('createTask', { args: '[1]', id: 'c' }))).toEqual({ args: '[1]', id: 'c' })
  })

  it.each([
    ['createTask', { args: { id: 't1' } }, { value: { entity: { id: 'e' } } }, { kind: 'task', id: 't1' }],
    ['updateMilestone', {}, { value: { entity: { id: 'm2' } } }, { kind: 'milestone', id: 'm2' }],
    ['linkEntities', { source: { id: 'i3' } }, {}, { kind: 'insight', id: 'i3' }],
    ['deleteProject', {}, {}, { kind: 'project' }],
    ['reorderTasks', { id: 'x' }, {}, null],
  ] as Array<[string, Record<string, unknown>, unknown, unknown]>)('%s reports %j', (name, args, answer, entity) => {
    expect(appliedEntity(call(name, args), answer)).toEqual(entity)
  })

  it.each([
    [{ value: { approved: true, applied: false, error: 'Folder exists' } }, { notApplied: true, error: 'Folder exists' }],
    [{ value: { approved: true, applied: false } }, { notApplied: true, error: null }],
    [{ value: { approved: true, applied: true } }, null],
    [{ value: { approved: false, applied: false } }, null],
  ])('answer %j is not applied: %j', (answer, outcome) => expect(notAppliedError(answer)).toEqual(outcome))
})

describe('approval drafts', () => {
  function memoryStorage() {
    const items = new Map<string, string>()
    return {
      items,
      getItem: (key: string) => items.get(key) ?? null,
      setItem: (key: string, value: string) => { items.set(key, value) },
      removeItem: (key: string) => { items.delete(key) },
    }
  }
  const key = toolCallDraftKey('s1', 'c1')
  const draft = { reviewView: 'json' as const, edited: '{"a":1}', formPayload: { a: 1 }, selected: ['x'] }

  it('keys the draft by thread and call, and reads back what was written', () => {
    const storage = memoryStorage()
    expect(key).toBe('research-tool-call-draft:s1:c1')
    writeToolCallDraft(storage, key, draft)
    expect(readToolCallDraft(storage, key)).toEqual(draft)
    removeToolCallDraft(storage, key)
    expect(readToolCallDraft(storage, key)).toBeNull()
  })

  it.each([
    ['another view', { ...draft, reviewView: 'table' }],
    ['a list as form', { ...draft, formPayload: [] }],
    ['selected numbers', { ...draft, selected: [1] }],
    ['missing text', { reviewView: 'form', formPayload: {}, selected: [] }],
  ])('ignores a draft with %s', (_, value) => {
    const storage = memoryStorage()
    storage.setItem(key, JSON.stringify(value))
    expect(readToolCallDraft(storage, key)).toBeNull()
  })

  it('ignores broken text and failing storage', () => {
    const storage = memoryStorage()
    storage.setItem(key, '{')
    expect(readToolCallDraft(storage, key)).toBeNull()
    const failing = { getItem: () => { throw new Error('blocked') }, setItem: () => { throw new Error('full') }, removeItem: () => { throw new Error('x') } }
    expect(readToolCallDraft(failing, key)).toBeNull()
    expect(() => writeToolCallDraft(failing, key, draft)).not.toThrow()
    expect(() => removeToolCallDraft(failing, key)).not.toThrow()
  })
})

describe('roadmap and skill cards', () => {
  it.each([
    [{ tool: 'skipTask' }, 'skipIt', 'keepIt'],
    [{ tool: 'addTasks' }, 'addThem', 'dontAdd'],
    [{ tool: 'controlRoadmap', arguments: { action: 'end' } }, 'endIt', 'keepGoing'],
    [{ tool: 'controlTaskRun', arguments: { action: 'stop' } }, 'stopIt', 'keepGoing'],
    [{ tool: 'controlTaskRun', arguments: { action: 'pause' } }, 'yes', 'no'],
    [{}, 'yes', 'no'],
  ])('%j answers %s / %s', (args, yes, no) => expect(roadmapDecisionAnswers(args)).toEqual({ yes, no }))

  it('shows added, removed and kept lines of a skill', () => {
    expect(lineDifference('a\nb\nc', 'a\nc\nd')).toEqual([
      { kind: 'same', text: 'a' }, { kind: 'removed', text: 'b' }, { kind: 'same', text: 'c' }, { kind: 'added', text: 'd' },
    ])
  })
})
