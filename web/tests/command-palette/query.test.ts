import { describe, expect, it } from 'vitest'
import { parsePaletteQuery, searchTextOf, wordsMatch } from '../../app/utils/command-palette/query'
import { isPaletteShortcut, isSettingsShortcut } from '../../app/utils/command-palette/shortcuts'

describe('the forms of the search text', () => {
  it.each([
    ['?', { mode: 'shortcuts', text: '', projectWord: '' }, ''],
    ['  ?  ', { mode: 'shortcuts', text: '', projectWord: '' }, ''],
    ['? help', { mode: 'search', text: '? help', projectWord: '' }, '? help'],
    ['> new', { mode: 'commands', text: 'new', projectWord: '' }, ''],
    ['>', { mode: 'commands', text: '', projectWord: '' }, ''],
    ['@Alpha login bug', { mode: 'search', text: 'login bug', projectWord: 'alpha' }, 'login bug'],
    ['login @alpha bug', { mode: 'search', text: 'login bug', projectWord: 'alpha' }, 'login bug'],
    ['@alpha', { mode: 'search', text: '', projectWord: 'alpha' }, 'alpha'],
    ['mail@example.com', { mode: 'search', text: 'mail@example.com', projectWord: '' }, 'mail@example.com'],
    ['bugs severity >= 3 @core', { mode: 'search', text: 'bugs severity >= 3', projectWord: 'core' }, 'bugs severity >= 3'],
    ['  plain words ', { mode: 'search', text: 'plain words', projectWord: '' }, 'plain words'],
  ])('%s', (raw, query, searched) => {
    const parsed = parsePaletteQuery(raw)
    expect(parsed).toEqual(query)
    expect(searchTextOf(parsed)).toBe(searched)
  })

  it.each([
    ['open work', 'Open work', true],
    ['work OPEN', 'Open work', true],
    ['', 'Open work', true],
    ['open works', 'Open work', false],
  ])('"%s" matches "%s": %s', (query, text, matches) => {
    expect(wordsMatch(query, text)).toBe(matches)
  })
})

describe('the palette and settings keys', () => {
  const key = (over: Partial<KeyboardEvent>) => ({ key: '', code: '', metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...over })
  it.each([
    ['Control K', key({ key: 'k', code: 'KeyK', ctrlKey: true }), true, false],
    ['Command K', key({ key: 'k', code: 'KeyK', metaKey: true }), true, false],
    ['Control K on a Russian layout', key({ key: 'л', code: 'KeyK', ctrlKey: true }), true, false],
    ['Control Shift K', key({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }), false, false],
    ['K alone', key({ key: 'k', code: 'KeyK' }), false, false],
    ['Control comma', key({ key: ',', code: 'Comma', ctrlKey: true }), false, true],
    ['Control comma on a Russian layout', key({ key: 'б', code: 'Comma', ctrlKey: true }), false, true],
    ['Control Alt comma', key({ key: ',', code: 'Comma', ctrlKey: true, altKey: true }), false, false],
  ])('%s', (_case, event, palette, settings) => {
    expect([isPaletteShortcut(event), isSettingsShortcut(event)]).toEqual([palette, settings])
  })
})
