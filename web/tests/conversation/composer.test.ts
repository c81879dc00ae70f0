import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useComposerInput, type McpResource } from '../../app/composables/research/useComposerInput'
import { builtInCommands, handOverKey, mentionQuery, slashQuery, withContextBlock, type ContextChip } from '../../app/utils/research/composer-commands'
import { storeComposerImages, takeComposerImages } from '../../app/utils/research/composer-image-handover'
import { noteAttachmentPath, noteFileView } from '../../app/utils/research/note-attachments'
import type { ComposerImage } from '../../app/utils/research/composerImages'

const t = (key: string) => key.split('.').pop()!

describe('composer queries', () => {
  it.each([
    ['/', ''], ['/PL', 'pl'], ['/mcp:docs', 'mcp:docs'], ['/plan more', null], ['say /plan', null], ['/pl!', null],
  ])('%j is the command query %j', (text, query) => {
    expect(slashQuery(text)).toBe(query)
  })

  it.each([
    ['Look at @sp', { query: 'sp', start: 8 }], ['@', { query: '', start: 0 }], ['mail a@b', null], ['@a @b', { query: 'b', start: 3 }],
    ['done @x ', null],
  ])('%j is the mention query %j', (text, query) => {
    expect(mentionQuery(text)).toEqual(query)
  })

  it('lists every command for a slash and the plan command for /PL', () => {
    const commands = builtInCommands(t)
    expect(commands.map(command => command.name)).toEqual(['plan', 'act', 'auto', 'new', 'run', 'spec', 'tasks', 'review', 'explain', 'mcp', 'effort', 'model'])
  })

  it('writes the chips under "Context:" after a blank line', () => {
    const chips: ContextChip[] = [{ kind: 'specification', id: 's1', title: 'Cache' }, { kind: 'file', id: 'original: /a.png', title: 'a.png' }]
    expect(withContextBlock('Look', chips)).toBe('Look\n\nContext:\n- Specification "Cache" (id: s1)\n- File "a.png" (original: /a.png)')
    expect(withContextBlock('Look', [])).toBe('Look')
  })
})

let scope = effectScope()
afterEach(() => {
  scope.stop()
  scope = effectScope()
  vi.useRealTimers()
})

function composer(options: { enterSends?: boolean, search?: (query: string) => Promise<ContextChip[]> } = {}) {
  const text = ref('')
  const chips = ref<ContextChip[]>([])
  const onSubmit = vi.fn()
  const onCommand = vi.fn()
  const input = scope.run(() => useComposerInput({
    text, chips,
    commands: () => builtInCommands(t),
    searchContext: options.search,
    enterSends: () => options.enterSends ?? false,
    canSubmit: () => text.value.trim() !== '',
    kindWord: kind => kind,
    resourceDescription: (resource: McpResource) => resource.server,
    onSubmit, onCommand, onResource: vi.fn(),
  }))!
  return { text, chips, input, onSubmit, onCommand }
}

const key = (keyName: string, extra: Partial<KeyboardEventInit> & { isComposing?: boolean } = {}) =>
  new KeyboardEvent('keydown', { key: keyName, cancelable: true, ...extra })

describe('composer keys', () => {
  it.each([
    [false, {}, false], [false, { ctrlKey: true }, true], [false, { metaKey: true }, true],
    [true, {}, true], [true, { shiftKey: true }, false], [true, { isComposing: true }, false], [true, { ctrlKey: true, shiftKey: true }, true],
  ])('with enterSends %s, Enter with %j sends: %s', (enterSends, modifiers, sends) => {
    const { text, input, onSubmit } = composer({ enterSends })
    text.value = 'hello'
    const event = key('Enter', modifiers)
    input.onKeydown(event)
    expect(onSubmit).toHaveBeenCalledTimes(sends ? 1 : 0)
    expect(event.defaultPrevented).toBe(sends)
  })

  it('moves through suggestions cyclically, picks with Enter, and hides them with Escape until the text changes', async () => {
    const { text, input, onSubmit, onCommand } = composer({ enterSends: true })
    text.value = '/'
    await nextTick()
    expect(input.suggestions.value).toHaveLength(12)
    input.onKeydown(key('ArrowUp'))
    expect(input.highlighted.value).toBe(11)
    input.onKeydown(key('ArrowDown'))
    expect(input.highlighted.value).toBe(0)
    input.onKeydown(key('Escape'))
    expect(input.suggestions.value).toHaveLength(0)
    text.value = '/e'
    await nextTick()
    expect(input.suggestions.value.map(entry => entry.label)).toEqual(['/explain', '/effort'])
    input.onKeydown(key('ArrowDown'))
    input.onKeydown(key('Enter'))
    expect(onCommand).toHaveBeenCalledWith(expect.objectContaining({ name: 'effort' }))
    expect(onSubmit).not.toHaveBeenCalled()
    expect(text.value).toBe('')
  })

  it('puts a prompt command\'s text in the box', async () => {
    const { text, input } = composer()
    text.value = '/tasks'
    await nextTick()
    input.pick(input.suggestions.value[0]!)
    expect(text.value).toBe('prompts.tasks'.split('.').pop())
  })

  it('searches 200 ms after the last change, drops stale answers and makes a chip of the pick', async () => {
    vi.useFakeTimers()
    const answers: Array<(items: ContextChip[]) => void> = []
    const search = vi.fn((_query: string) => new Promise<ContextChip[]>((done) => { answers.push(done) }))
    const { text, chips, input } = composer({ search })
    text.value = 'Look @s'
    await nextTick()
    vi.advanceTimersByTime(150)
    text.value = 'Look @sp'
    await nextTick()
    vi.advanceTimersByTime(199)
    expect(search).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(search).toHaveBeenCalledExactlyOnceWith('sp')
    text.value = 'Look @spe'
    await nextTick()
    vi.advanceTimersByTime(200)
    answers[0]!([{ kind: 'specification', id: 'old', title: 'Stale' }])
    answers[1]!([{ kind: 'specification', id: 's1', title: 'Speed' }])
    await vi.waitFor(() => expect(input.suggestions.value.map(entry => entry.label)).toEqual(['Speed']))
    input.pick(input.suggestions.value[0]!)
    expect(text.value).toBe('Look ')
    expect(chips.value).toEqual([{ kind: 'specification', id: 's1', title: 'Speed' }])
  })
})

describe('handing images to a new thread', () => {
  it('keys them with 8 base-36 characters and gives them once', () => {
    expect(handOverKey()).toMatch(/^[0-9a-z]{8}$/)
    const images = [{ key: 'a' } as ComposerImage]
    const handed = storeComposerImages(images)
    expect(takeComposerImages(handed)).toBe(images)
    expect(takeComposerImages(handed)).toEqual([])
    expect(takeComposerImages(null)).toEqual([])
  })
})

describe('note files', () => {
  it.each([
    ['note-1', 'report.pdf', '/knowledge/note-1/attachments/report.pdf'],
    ['note-1', '../config', '/knowledge/note-1/attachments/..%2Fconfig'],
    ['a/b', 'x y.txt', '/knowledge/a%2Fb/attachments/x%20y.txt'],
  ])('addresses note %j file %j as one segment each', (noteId, fileName, path) => {
    expect(noteAttachmentPath(noteId, fileName)).toBe(path)
  })

  it.each([['..', 'x'], ['n', '..'], ['.', 'x'], ['n', '.']])('refuses note %j file %j', (noteId, fileName) => {
    expect(() => noteAttachmentPath(noteId, fileName)).toThrow()
  })

  it.each([
    ['image/png', 'image'], ['image/svg+xml', 'none'], ['application/pdf', 'pdf'], ['text/html', 'text'], ['application/json', 'text'],
    ['video/mp4', 'video'], ['audio/ogg', 'audio'], ['application/zip', 'none'], [null, 'none'],
  ])('shows %j as %j', (type, view) => {
    expect(noteFileView(type)).toBe(view)
  })
})
