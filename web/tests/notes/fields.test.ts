import { describe, expect, it } from 'vitest'
import {
  compareFieldValues, fieldDisplay, fieldInputValue, fieldSettingsSummary, firstMediaFile, hiddenInIdeas, isValidKey, keyFromLabel,
  kindLabelOf, noteKindIcon, noteKindOf, parseFieldInput, withoutEmptyFields,
} from '../../app/utils/notes/fields'
import type { NoteKind, NoteKindField } from '../../app/utils/notes/types'
import { t } from './translate'

const kinds: NoteKind[] = [{ name: 'character', label: 'Character', fields: [] }]

describe('note field helpers', () => {
  it.each([
    ['  Crème brûlée! ', 'creme_brulee'],
    ['2024 Plan', 'plan'],
    ['a'.repeat(30) + 'B'.repeat(30), 'a'.repeat(30) + 'b'.repeat(10)],
    ['__Hello  World__', 'hello_world'],
    ['123', ''],
  ])('keyFromLabel(%j) is %j', (label, key) => {
    expect(keyFromLabel(label)).toBe(key)
  })

  it.each([['born', true], ['Born', false], ['1a', false], ['a'.repeat(40), true], ['a'.repeat(41), false], ['a-b', false]])('isValidKey(%j) is %s', (key, valid) => {
    expect(isValidKey(key)).toBe(valid)
  })

  it.each([
    [{ kind: 'scene', category: 'general' }, 'scene'],
    [{ category: 'decision' }, 'decision'],
    [{}, 'general'],
  ])('the kind of %j is %s', (note, kind) => {
    expect(noteKindOf(note)).toBe(kind)
  })

  const number: NoteKindField = { key: 'n', label: 'N', type: 'number' }
  it.each([
    [number, '3,5', 3.5],
    [number, 'about 3', 'about 3'],
    [number, '  ', null],
    [{ ...number, type: 'year' } as NoteKindField, '1840', 1840],
    [{ ...number, type: 'text' } as NoteKindField, '  x ', 'x'],
    [{ ...number, type: 'link', many: true } as NoteKindField, [], null],
    [{ ...number, type: 'link', many: true } as NoteKindField, ['a'], ['a']],
  ])('parseFieldInput(%j, %j) is %j', (field, input, value) => {
    expect(parseFieldInput(field, input)).toEqual(value)
  })

  it.each([
    [{ key: 'l', label: 'L', type: 'link', many: true }, 'a', ['a']],
    [{ key: 'l', label: 'L', type: 'link', many: true }, null, []],
    [{ key: 't', label: 'T', type: 'text' }, ['a', 'b'], 'a, b'],
    [{ key: 't', label: 'T', type: 'number' }, 3, '3'],
    [{ key: 't', label: 'T', type: 'text' }, null, ''],
  ] as Array<[NoteKindField, never, unknown]>)('fieldInputValue(%j, %j) is %j', (field, value, input) => {
    expect(fieldInputValue(field, value)).toEqual(input)
  })

  const titles = { a: 'Ada', b: 'Bob' }
  it.each([
    [{ key: 'l', label: 'L', type: 'link' }, ['a', 'gone'], 'Ada, A note that is gone'],
    [{ key: 'm', label: 'M', type: 'media' }, ['x.png'], '1 file'],
    [{ key: 'm', label: 'M', type: 'media' }, ['x.png', 'y.png'], '2 files'],
    [null, ['a', 'b'], 'Ada, Bob'],
    [null, ['a', 'c'], 'a, c'],
    [null, true, 'Yes'],
    [null, 7, '7'],
    [{ key: 't', label: 'T', type: 'text' }, '', ''],
  ] as Array<[NoteKindField | null, unknown, string]>)('fieldDisplay(%j, %j) is %j', (field, value, text) => {
    expect(fieldDisplay(field, value, titles, t)).toBe(text)
  })

  it.each([
    [{ key: 'c', label: 'C', type: 'choice', options: ['a', 'b'], required: true }, 'a, b · required'],
    [{ key: 'l', label: 'L', type: 'link', to: 'character', many: true }, 'Character, many'],
    [{ key: 'l', label: 'L', type: 'link' }, 'any note'],
    [{ key: 'm', label: 'M', type: 'media', accept: 'image' }, 'images'],
    [{ key: 'm', label: 'M', type: 'media', many: true }, 'images and videos, many'],
  ] as Array<[NoteKindField, string]>)('fieldSettingsSummary(%j) is %j', (field, summary) => {
    expect(fieldSettingsSummary(field, kinds, t)).toBe(summary)
  })

  it('puts empty values last in both directions and compares texts naturally', () => {
    const values = ['item 10', null, 'Item 2', '', 'éclair']
    expect(values.slice().sort((a, b) => compareFieldValues(a, b, 1))).toEqual(['éclair', 'Item 2', 'item 10', null, ''])
    expect(values.slice().sort((a, b) => compareFieldValues(a, b, -1)).slice(0, 3)).toEqual(['item 10', 'Item 2', 'éclair'])
    expect(compareFieldValues(3, 10, -1)).toBeGreaterThan(0)
  })

  it('hides kinds of their own place in Ideas unless told otherwise', () => {
    expect(hiddenInIdeas({ place: 'tab' })).toBe(true)
    expect(hiddenInIdeas({ place: 'tab', hideInIdeas: false })).toBe(false)
    expect(hiddenInIdeas({})).toBe(false)
  })

  it('drops empty values, finds the first media file, labels kinds and checks icon names', () => {
    expect(withoutEmptyFields({ a: '', b: [], c: null, d: 0, e: 'x' })).toEqual({ d: 0, e: 'x' })
    const note = { fields: { pic: ['b.png', 'a.png'] }, attachments: [{ fileName: 'a.png', contentType: 'image/png', size: 1 }, { fileName: 'b.png', contentType: 'image/png', size: 1 }] }
    expect(firstMediaFile(note, 'pic')?.fileName).toBe('a.png')
    expect(kindLabelOf(kinds, 'character')).toBe('Character')
    expect(kindLabelOf(kinds, 'gone')).toBe('gone')
    expect(noteKindIcon({ icon: 'flask-conical' })).toBe('i-lucide-flask-conical')
    expect(noteKindIcon({ icon: 'Bad Icon' })).toBe('i-lucide-shapes')
    expect(noteKindIcon(null)).toBe('i-lucide-shapes')
  })
})
